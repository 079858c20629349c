/*
 * Carries out queued requests on a TCP connection and turns what that connection reports into
 * events for NetworkManager. Update drains the request queue on the main thread: ConnectServer
 * swaps in a numbered Connection, WriteMessage frames and codes a body, Close ends it. The I/O
 * thread comes back through OnConnect and OnRead, which act only while their number is still that
 * of client, checked under mutex_. Failures meet in OnDisconnected, where the connection is taken
 * out of client, closed and reported in one locked step.
 */
#include "src/net/SocketClient.h"

#include <exception>

#include "engine/core/Debug.h"
#include "engine/reflect/Registry.h"
#include "src/net/IPv6SupportMidleware.h"
#include "src/net/NetworkManager.h"
#include "src/common/Const.h"
#include "src/storage/LogUtil.h"

namespace game {

struct SocketClient::Connection {
    uint64_t generation = 0;
    std::shared_ptr<engine::TcpConnection> tcp;
    engine::lua::NetCode codec;  // send side: main thread; receive side: I/O thread
    bool firstconnect = true;    // main thread only
    std::once_flag keyOnce;      // the keys go in once; a second caller waits for the first
    std::atomic<bool> firstkey{false};
};

struct SocketClient::DecodePolicy {
    Connection& c;
    bool Decoding() const { return Const::NetStatus.load(std::memory_order_relaxed) > 1; }
    // The first header to be decoded puts the keys in, unless an encoded send has done so already;
    // DecodeBody relies on that. The cast keeps the size unsigned: a result of -2 reads as 65534.
    uint16_t DecodeSize(int16_t header) {
        InstallKeys(c);
        return static_cast<uint16_t>(netcode_decode_size(c.codec, header));
    }
    void DecodeBody(uint8_t* dst, const uint8_t* src, size_t n) {
        netcode_getrecvkey(c.codec);
        netcode_decode(c.codec, dst, src, static_cast<int32_t>(n));
    }
};

// One queue for the whole process, without a lock, so requests and Update must stay on the main
// thread. It belongs to no instance: a request made before the client exists waits for its first
// Update.
std::deque<std::pair<NetActionType, std::shared_ptr<ByteBuffer>>>& SocketClient::_events() {
    static std::deque<std::pair<NetActionType, std::shared_ptr<ByteBuffer>>> events;
    return events;
}

SocketClient::SocketClient() : service_(std::make_unique<engine::TcpService>()) {}

SocketClient::~SocketClient() {
    // The I/O thread stops first, so no completion runs while members go away; sockets go
    // before the I/O context they belong to.
    service_->Stop();
    {
        std::lock_guard lock(mutex_);
        client.reset();
    }
    service_.reset();
}

void SocketClient::SendConnect() { _events().emplace_back(NetActionType::Connect, nullptr); }
void SocketClient::SendMessage(std::shared_ptr<ByteBuffer> buffer) {
    _events().emplace_back(NetActionType::Message, std::move(buffer));
}
void SocketClient::Logout() { _events().emplace_back(NetActionType::Logout, nullptr); }
void SocketClient::ClearRequests() { _events().clear(); }

void SocketClient::Update() {
    auto& events = _events();
    while (!events.empty()) {
        // Taken off the queue before it is carried out, so the loop holds no reference into the
        // deque, and a request queued meanwhile runs in this same call.
        auto [type, buffer] = std::move(events.front());
        events.pop_front();
        switch (type) {
            case NetActionType::Connect:
                LogUtil::WriteNet("Connect:" + Const::SocketAddress + " " + std::to_string(Const::SocketPort));
                ConnectServer(Const::SocketAddress, Const::SocketPort);
                break;
            case NetActionType::Message:
                if (buffer)
                    WriteMessage(buffer->ToBytes());
                else
                    WriteMessage({});
                break;
            case NetActionType::Logout:
                Close();
                LogUtil::WriteNet("Logout");
                break;
        }
        if (buffer) buffer->Close();
    }
}

// The caller shares ownership, so the connection stays valid after the lock is released even if
// another thread takes it out of client.
std::shared_ptr<SocketClient::Connection> SocketClient::Current() const {
    std::lock_guard lock(mutex_);
    return client;
}

bool SocketClient::IsConnected() const {
    auto c = Current();
    return c && c->tcp->Connected();
}

void SocketClient::ConnectServer(const std::string& host, int32_t port) {
    try {
        std::string newServerIp;
        engine::AddressFamily family = engine::AddressFamily::InterNetwork;
        IPv6SupportMidleware::getIPType(host, std::to_string(port), newServerIp, family);
        const std::string address = newServerIp.empty() ? host : newServerIp;
        // Checked before the cast to uint16_t below, which would turn 65536 into port 0. The throw
        // ends in the catch, so a bad address also closes the connection in use.
        if (port < 0 || port > 0xFFFF) throw std::out_of_range("port out of range: " + std::to_string(port));
        if (address.empty()) throw std::invalid_argument("no host to connect to");

        auto c = std::make_shared<Connection>();
        engine::TcpConnection::Options options;
        options.family = family;
        options.sendTimeoutMs = 60000;
        options.receiveTimeoutMs = 60000;
        options.noDelay = true;
        options.readSize = MAX_READ;
        std::shared_ptr<Connection> previous;
        {
            std::lock_guard lock(mutex_);
            c->generation = ++generation_;
            const uint64_t gen = c->generation;
            engine::TcpConnection::Handlers h;
            // The handlers hold the number and not the Connection: a shared pointer to it could
            // make a cycle through tcp and keep both alive.
            h.connected = [this, gen](const std::string& error) { OnConnect(gen, error); };
            h.received = [this, gen](const uint8_t* data, size_t n) { OnRead(gen, data, n); };
            h.readFailed = [this, gen](const std::string& error) {
                OnDisconnected(gen, Protocal::Exception, -2001, error);
            };
            h.writeFailed = [this, gen](const std::string& error) {
                OnDisconnected(gen, Protocal::Exception, -2002, error);
            };
            c->tcp = engine::TcpConnection::Create(*service_, options, std::move(h));
            // The previous connection is dropped without a word: its completions are stale now.
            previous = std::move(client);
            client = c;
        }
        if (previous) previous->tcp->Close();
        // Started only once client holds the new connection; a completion arriving earlier would
        // fail the generation check and be lost.
        c->tcp->Connect(address, static_cast<uint16_t>(port));
    } catch (const std::exception& e) {
        OnDisconnected(Protocal::ConnectFail, -1000, e.what());
    }
}

void SocketClient::OnConnect(uint64_t generation, const std::string& error) {
    if (!error.empty()) {
        OnDisconnected(generation, Protocal::ConnectFail, -1001, error);
        return;
    }
    // Held until the event is queued, so a Close on the main thread either comes first and
    // silences this, or queues its Disconnect after the Connect.
    std::lock_guard lock(mutex_);
    if (!client || client->generation != generation) return;
    Const::RecvKey = 0;
    Const::SendKey = 0;
    // Bytes left from an earlier connection would be read as the start of this one.
    memStream.Reset();
    NetworkManager::AddEvent(static_cast<int32_t>(Protocal::Connect), std::make_shared<ByteBuffer>());
}

void SocketClient::OnRead(uint64_t generation, const uint8_t* data, size_t count) {
    if (count < 1) {
        OnDisconnected(generation, Protocal::Disconnect, -2000, "bytesRead < 1");
        return;
    }
    // Carried out of the locked block, because OnDisconnected locks mutex_ itself and one thread
    // cannot take a std::mutex twice.
    std::string failure;
    {
        // Held while the messages are queued: a connection replaced meanwhile queues nothing more.
        std::lock_guard lock(mutex_);
        if (!client || client->generation != generation) return;
        try {
            DecodePolicy policy{*client};
            // The bodies of one read take at most the read and what was left of the last one;
            // a read that failed halfway left nothing for this one.
            receivedBodies_.reserve(count + memStream.pending());
            const size_t shortBodies = memStream.Receive(data, count, policy, receivedBodies_, received_);
            // A body shorter than 2 bytes has message id 0; the failed read is logged.
            for (size_t i = 0; i < shortBodies; ++i) LogEndOfStream();
            NetworkManager::AddMessages(receivedBodies_, received_);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    if (!failure.empty()) OnDisconnected(generation, Protocal::Exception, -2001, failure);
}

namespace {
std::function<void()>& InstallKeysHook() {
    static std::function<void()> hook;
    return hook;
}
}  // namespace

void SocketClient::SetInstallKeysHook(std::function<void()> hook) { InstallKeysHook() = std::move(hook); }

void SocketClient::InstallKeys(Connection& c) {
    // Runs at the first encoded send or the first decoded header, whichever comes first, and takes
    // the keys as Const holds them then; a later change there does not reach this connection.
    std::call_once(c.keyOnce, [&c] {
        if (InstallKeysHook()) InstallKeysHook()();
        netcode_setkey(c.codec, Const::SendKey.load(), Const::RecvKey.load());
        c.firstkey.store(true, std::memory_order_release);
    });
}

void SocketClient::WriteMessage(std::span<const uint8_t> body) {
    LogUtil::WriteNet("WriteMessage");
    std::shared_ptr<Connection> c = Current();
    // A body over 65535 bytes cannot be framed; sending it would put the stream out of step.
    if (body.size() <= kMaxFrameBody && c && c->tcp->Connected()) {
        std::vector<uint8_t> frame = BuildFrame(body);
        // The flag belongs to the connection, so after a reconnect the first frame is plain again.
        // From the second on the whole frame is coded, header included: a 5-byte body makes 7
        // bytes in and 7 out.
        if (c->firstconnect) {
            c->firstconnect = false;
            c->tcp->Write(std::move(frame));
        } else {
            InstallKeys(*c);
            std::vector<uint8_t> coded(frame.size());
            netcode_encode(c->codec, coded.data(), frame.data(), static_cast<int32_t>(frame.size()));
            c->tcp->Write(std::move(coded));
        }
        return;
    }
    LogUtil::WriteNet("WriteMessage Fail");
    OnDisconnected(Protocal::Exception, -2003, "WriteMessage Fail");
}

NetworkManager::Event SocketClient::ErrorEvent(Protocal protocal, int16_t error, const std::string& msg) {
    ByteBuffer payload;
    payload.WriteShort(error);
    payload.WriteString(msg);
    return {static_cast<int32_t>(protocal), std::make_shared<ByteBuffer>(std::vector<uint8_t>(payload.ToBytes()))};
}

// Moving out leaves client null, so a second caller finds nothing to close. Generations count from
// 1, which frees 0 to mean any: with 4 current, 3 gets null, while 4 or 0 gets the connection.
std::shared_ptr<SocketClient::Connection> SocketClient::TakeLocked(uint64_t generation) {
    if (!client || (generation != 0 && client->generation != generation)) return nullptr;
    return std::move(client);
}

std::vector<NetworkManager::Event> SocketClient::CloseTaken(std::shared_ptr<Connection> c) {
    std::vector<NetworkManager::Event> events;
    if (c) {
        if (c->tcp->Connected()) engine::Debug::Log("client.Close");
        c->tcp->Close();
        events.push_back(ErrorEvent(Protocal::Disconnect, -2005, "client.Close"));
    }
    // Cleared even when there was no connection to close.
    Const::RecvKey = 0;
    Const::SendKey = 0;
    return events;
}

// The close and the failure it follows are queued together, so the scripts get both in
// one frame; the check and the close are one step, so a connection closes once.
void SocketClient::OnDisconnected(uint64_t generation, Protocal protocal, int16_t error, const std::string& msg) {
    std::lock_guard lock(mutex_);
    // A stale completion stops here, before CloseTaken, which would otherwise clear the keys of
    // the connection that replaced it.
    std::shared_ptr<Connection> c = TakeLocked(generation);
    if (!c) return;
    auto events = CloseTaken(std::move(c));
    events.push_back(ErrorEvent(protocal, error, msg));
    NetworkManager::AddEvents(std::move(events));
}

// Unlike the overload above, this one reports even without a connection: a failed write then
// queues -103/-2003 alone, while with a connection -104/-2005 goes first.
void SocketClient::OnDisconnected(Protocal protocal, int16_t error, const std::string& msg) {
    std::lock_guard lock(mutex_);
    auto events = CloseTaken(TakeLocked(0));
    events.push_back(ErrorEvent(protocal, error, msg));
    NetworkManager::AddEvents(std::move(events));
}

void SocketClient::Close() {
    std::lock_guard lock(mutex_);
    NetworkManager::AddEvents(CloseTaken(TakeLocked(0)));
}

void SocketClient::OnDestroyed() {
    engine::Debug::Log("~socket OnDestroy");
    Close();
}

}  // namespace game

namespace game {
namespace {
engine::ClassRegistrar<SocketClient, engine::MonoBehaviour> reg("SocketClient", [](engine::ClassBuilder<SocketClient>& c) {
    c.staticField("instance", &SocketClient::instance);
});
}
}  // namespace game
