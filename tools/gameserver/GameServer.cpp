/*
 * Serves the demo protocol over loopback TCP on a single asio thread, with switches that make it
 * misbehave for testing. The accept loop turns each socket into a Connection, whose reads feed a
 * FrameReceiver that passes complete bodies to OnFrame. Answers are built as a Body, framed and
 * perhaps coded by Frame, then queued so that one write is in flight per connection. Connections
 * live on the I/O thread, so they need no lock; the counters and the stop flag are atomic because
 * other threads touch them. Start opens the port before it launches the thread, and Stop posts the
 * closing work to that thread and joins it.
 */
#include "tools/gameserver/GameServer.h"

#include <asio.hpp>
#include <atomic>
#include <cstring>
#include <deque>
#include <iostream>
#include <list>
#include <span>
#include <thread>
#include <utility>

#include "engine/lua/NetCode.h"
#include "src/net/ByteBuffer.h"
#include "src/net/FrameReceiver.h"

namespace gameserver {
namespace {

// A body being written: the id, then the fields, in the client's own byte layouts.
class Body {
public:
    // The id has to be written first: OnFrame reads it as the first short of a body, and the burst
    // code relies on the fields starting at offset 2.
    explicit Body(int16_t id) { b_.WriteShort(id); }
    // The comma operator drops the buffer's own result and returns this object, so that fields can
    // be chained in wire order.
    Body& Int(int32_t v) { return b_.WriteInt(v), *this; }
    Body& UInt(uint32_t v) { return b_.WriteUInt(v), *this; }
    Body& String(const std::string& s) { return b_.WriteString(s), *this; }
    Body& Bytes(std::span<const uint8_t> b) { return b_.WriteBytesWithLength(b), *this; }
    const std::vector<uint8_t>& bytes() const { return b_.ToBytes(); }

private:
    game::ByteBuffer b_;
};

}  // namespace

struct Connection;

struct GameServer::Impl {
    explicit Impl(Options o) : options(o), acceptor(io), pushTimer(io) {}
    Options options;
    // Declared ahead of the acceptor and the timer because both are constructed from it; members
    // are destroyed in reverse, so it also outlives them.
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer pushTimer;
    // Touched on the I/O thread alone. A connection leaves the list when it closes, but pending
    // handlers hold their own shared_ptr, so the object may live a little longer than its entry
    // here.
    std::list<std::shared_ptr<Connection>> connections;
    std::thread thread;
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> understood{0};
    // Set once by Stop. Accept and push handlers look at it because a handler that was already due
    // can still run without an error after the stop.
    std::atomic<bool> stopped{false};
    int nextConnection = 1;

    void Accept();
    void SchedulePush();
    void Log(const std::string& line) const {
        if (options.verbose) std::cerr << "gameserver: " << line << std::endl;
    }
};

// One client. Every asynchronous operation captures a shared_ptr to it, so the buffers handed to
// asio stay valid until the handler has run, even if the connection was closed meanwhile.
struct Connection : std::enable_shared_from_this<Connection> {
    Connection(GameServer::Impl& s, asio::ip::tcp::socket sock, int number)
        : server(s), socket(std::move(sock)), id(number) {
        // The server sends with the client's receive key and reads with its send key.
        codec.SetKey(s.options.recvKey, s.options.sendKey);
    }

    GameServer::Impl& server;
    asio::ip::tcp::socket socket;
    int id;
    engine::lua::NetCode codec;
    game::FrameReceiver receiver;
    std::vector<uint8_t> readBuffer = std::vector<uint8_t>(8192);
    // The front element is the buffer being written. It must stay in place until its handler pops
    // it; appending to a deque leaves references to existing elements valid, so Queue may add more
    // during a write.
    std::deque<std::vector<uint8_t>> writes;
    bool closing = false;  // close once the queued writes are out
    bool closed = false;
    // Raised at the start of OnFrame, so it is 0 while the first frame comes in and 1 for the
    // second. Decoding therefore begins with frame 2, and Coding turns true while that same frame
    // is being handled.
    uint64_t received = 0;  // frames from this client
    bool loggedIn = false;
    std::string name;
    // Numbers the pushes of bursts and of the timer in one sequence; it is raised before use, so
    // the first push carries 1.
    uint32_t pushes = 0;
    int pendingBurst = 0;  // pushes owed once the client codes (--burst)

    // The client's first frame is plain, every later one coded.
    struct Policy {
        Connection& c;
        bool Decoding() const { return c.received >= 1; }
        uint16_t DecodeSize(int16_t header) const { return c.codec.DecodeSize(header); }
        void DecodeBody(uint8_t* dst, const uint8_t* src, size_t n) { c.codec.Decode(dst, src, n); }
    };
    // Replies are coded once the client has sent a coded frame, as its scripts then decode.
    bool Coding() const { return !server.options.plainReplies && received >= 2; }

    void Start() { Read(); }

    // Reads one chunk, handles it and starts the next read from the handler, so two reads never
    // share the buffer.
    void Read() {
        auto self = shared_from_this();
        socket.async_read_some(asio::buffer(readBuffer), [self](const asio::error_code& ec, size_t n) {
            // Closing the socket makes a pending read finish with an error; the check stops a
            // connection that is already shut from being logged and shut again.
            if (self->closed) return;
            if (ec) {
                self->server.Log("connection " + std::to_string(self->id) + " ended: " + ec.message());
                self->Shut();
                return;
            }
            Policy policy{*self};
            self->receiver.Feed(self->readBuffer.data(), n, policy,
                                [&](std::span<const uint8_t> body) { self->OnFrame(body); });
            // A frame in this chunk may have closed the connection, in which case no new read is
            // started and the last reference can go.
            if (!self->closed) self->Read();
        });
    }

    // Handles one body: counts it, applies the options that cut the connection, then answers by
    // message id. The order matters, since a frame that triggers a close or is stalled still
    // counts as received but not as understood.
    void OnFrame(std::span<const uint8_t> body) {
        // One chunk can hold several frames, so more may arrive after the connection was closed or
        // is finishing its last write; those are dropped uncounted.
        if (closed || closing) return;
        ++received;
        server.frames.fetch_add(1, std::memory_order_relaxed);
        const Options& o = server.options;
        // The frame that reaches the limit gets no answer: with a limit of 3, frames 1 and 2 are
        // handled and frame 3 closes. When both limits are reached at the same frame, this one
        // wins over the reset.
        if (o.closeAfter > 0 && received >= static_cast<uint64_t>(o.closeAfter)) {
            server.Log("connection " + std::to_string(id) + ": closing after " + std::to_string(received) + " frames");
            Shut();
            return;
        }
        if (o.resetAfter > 0 && received >= static_cast<uint64_t>(o.resetAfter)) {
            server.Log("connection " + std::to_string(id) + ": reset after " + std::to_string(received) + " frames");
            asio::error_code ignored;
            // Lingering with a zero timeout makes close send a reset instead of the normal end of
            // stream. Shut is not used here because its shutdown call would begin an orderly close
            // first.
            socket.set_option(asio::socket_base::linger(true, 0), ignored);
            closed = true;
            socket.close(ignored);
            server.connections.remove(shared_from_this());
            return;
        }
        if (o.stall) return;
        game::ByteBuffer r(std::vector<uint8_t>(body.begin(), body.end()));
        const int16_t msg = r.ReadShort();
        // The range test relies on the ids being contiguous from kLogin to kRaw. It also counts
        // kBattle and kPush, which have no case below and get no answer.
        if (msg >= kLogin && msg <= kRaw) server.understood.fetch_add(1, std::memory_order_relaxed);
        // The client turns decoding on when it handles the login answer, so nothing more is
        // sent until its next frame shows it has: then the battle is announced.
        if (received == 2 && loggedIn) {
            Send(Body(kBattle).Int(1).String(name + " vs the dragons"));
            if (pendingBurst > 0) SendBurst(std::exchange(pendingBurst, 0));
        }
        server.Log("connection " + std::to_string(id) + ": message " + std::to_string(msg) + ", " +
                   std::to_string(body.size()) + " bytes");
        switch (msg) {
            case kLogin: {
                name = r.ReadString();
                if (o.truncate) {
                    // A header announcing 10 bytes, 3 of them sent, then the end of the stream.
                    Queue({10, 0, kLogin, 0, 0});
                    // May be set after Queue, since asio does not run a write's handler inside the
                    // call that starts it. The handler of the last queued write sees the flag and
                    // shuts the connection.
                    closing = true;
                    return;
                }
                loggedIn = true;
                // As the client's first frame this leaves plain, because received is still 1; the
                // keys in it are named from the client's side.
                Send(Body(kLogin).Int(0).UInt(o.sendKey).UInt(o.recvKey).String("welcome " + name));
                // The client switches to decoding while its scripts handle the login answer, at
                // a moment the server cannot see: a frame sent before the client's first coded
                // frame may be read either way. So a coding connection sends the burst once that
                // frame is in, coded; a plain one (--plain-replies) at once.
                if (o.burst > 0 && o.plainReplies)
                    SendBurst(o.burst);
                else if (o.burst > 0)
                    pendingBurst = o.burst;
                break;
            }
            case kPing:
                Send(Body(kPing).Int(r.ReadInt()));
                break;
            case kChat:
                Send(Body(kChat).String(name + ": " + r.ReadString()));
                break;
            case kBurst: {
                // count frames of `size` body bytes, all in one write.
                const int32_t count = std::max(0, r.ReadInt());
                // At least 6 bytes, for the two of the id and the four of the index; at most what
                // a 16-bit length can announce.
                const int32_t size = std::clamp(r.ReadInt(), 6, 0xFFFF);
                std::vector<uint8_t> all;
                // Two more bytes per frame for the header: 3 frames of 100 body bytes reserve 306.
                // The casts come before the multiplication so that it is not done in 32 bits.
                all.reserve(static_cast<size_t>(count) * (static_cast<size_t>(size) + 2));
                // The 0 is a placeholder for the index. The resize then pads the 6 bytes with
                // zeros up to the requested size.
                std::vector<uint8_t> body = Body(kBurst).Int(0).bytes();
                body.resize(static_cast<size_t>(size));
                for (int32_t i = 0; i < count; ++i) {
                    // Writes the frame's index over the placeholder, just past the two id bytes,
                    // so the receiver can check count and order.
                    std::memcpy(body.data() + 2, &i, 4);
                    auto f = Frame(body);
                    all.insert(all.end(), f.begin(), f.end());
                }
                Queue(std::move(all));
                break;
            }
            case kEcho:
                Send(Body(kEcho).Bytes(r.ReadBytesWithLen(0xFFFF)));
                break;
            case kRaw: {
                // The bytes go out exactly as given: no header, no coding.
                Queue(r.ReadBytesWithLen(0xFFFF));
                break;
            }
            default:
                break;
        }
    }

    // The frame of a body as it goes on the wire (coded when the connection codes).
    std::vector<uint8_t> Frame(const std::vector<uint8_t>& body) {
        // Adds the header and, on a coding connection, encodes the whole frame in place, header
        // included. Whether to code is settled here and not when the bytes are written.
        std::vector<uint8_t> frame = game::BuildFrame(body);
        if (Coding()) codec.Encode(frame.data(), frame.data(), frame.size());
        return frame;
    }

    void Send(const Body& body) { Queue(Frame(body.bytes())); }

    // `count` pushes in one write.
    void SendBurst(int count) {
        std::vector<uint8_t> all;
        for (int i = 0; i < count; ++i) {
            auto f = Frame(Body(kPush).UInt(++pushes).String("burst").bytes());
            all.insert(all.end(), f.begin(), f.end());
        }
        Queue(std::move(all));
    }

    // Appends bytes that are already framed and starts a write if none is running. A non-empty
    // queue means a write is in flight, so idle must be read before anything is added; otherwise
    // two writes could overlap on the socket.
    void Queue(std::vector<uint8_t> bytes) {
        if (closed) return;
        const bool idle = writes.empty();
        // Each byte becomes an entry and thus a write of its own: a frame of 12 bytes takes 12
        // writes, one after the other.
        if (server.options.split) {
            for (uint8_t b : bytes) writes.push_back({b});
        } else if (!bytes.empty()) {
            writes.push_back(std::move(bytes));
        }
        if (idle && !writes.empty()) Write();
    }

    // Writes the front entry, then chains to the next from the handler. The asio buffer only
    // points at the entry, which is why it is popped after the write and not before.
    void Write() {
        if (writes.empty() || closed) return;
        auto self = shared_from_this();
        asio::async_write(socket, asio::buffer(writes.front()), [self](const asio::error_code& ec, size_t) {
            if (self->closed) return;
            if (ec) return self->Shut();
            self->writes.pop_front();
            if (!self->writes.empty())
                self->Write();
            else if (self->closing)
                self->Shut();
        });
    }

    // Can be called repeatedly; the first call does the work. Callers hold a reference of their
    // own, in a handler or a copy of the list, so leaving the list cannot destroy the object while
    // this runs.
    void Shut() {
        if (closed) return;
        closed = true;
        asio::error_code ignored;
        socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        server.connections.remove(shared_from_this());
    }

    void Push() {
        // Before its second frame the client may not be decoding yet, so a timed push is skipped,
        // not saved up.
        if (!loggedIn || closed || closing || received < 2) return;
        Send(Body(kPush).UInt(++pushes).String("server push"));
    }
};

void GameServer::Impl::Accept() {
    acceptor.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
        if (ec || stopped.load()) return;  // the acceptor was closed
        asio::error_code ignored;
        // Turns off the merging of small writes in the TCP stack, which would otherwise tend to
        // join the single bytes of the split option again.
        socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        auto c = std::make_shared<Connection>(*this, std::move(socket), nextConnection++);
        Log("connection " + std::to_string(c->id) + " accepted");
        connections.push_back(c);
        c->Start();
        // An accept serves one client, so the handler starts the next one.
        Accept();
    });
}

// The timer fires once, so each run sets the next. The interval counts from the end of one round
// of pushes; zero or less turns them off.
void GameServer::Impl::SchedulePush() {
    if (options.pushIntervalMs <= 0) return;
    pushTimer.expires_after(std::chrono::milliseconds(options.pushIntervalMs));
    pushTimer.async_wait([this](const asio::error_code& ec) {
        // A wait that had already expired when the server stopped runs without an error.
        if (ec || stopped.load()) return;
        auto all = connections;  // a push may end a connection
        for (auto& c : all) c->Push();
        SchedulePush();
    });
}

GameServer::GameServer(Options options) : impl_(std::make_unique<Impl>(options)) {}

GameServer::~GameServer() { Stop(); }

// Each step runs only if the ones before succeeded, so the error reported is that of the first
// failure. The address option must be set before bind to have an effect.
bool GameServer::Start(std::string& error) {
    asio::error_code ec;
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), impl_->options.port);
    impl_->acceptor.open(endpoint.protocol(), ec);
    if (!ec) impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) impl_->acceptor.bind(endpoint, ec);
    if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "gameserver: cannot listen on 127.0.0.1:" + std::to_string(impl_->options.port) + ": " + ec.message();
        return false;
    }
    // Both calls queue work before the thread exists: nothing else can touch the state yet, and
    // run would return at once if it found no work.
    impl_->Accept();
    impl_->SchedulePush();
    impl_->thread = std::thread([this] { impl_->io.run(); });
    return true;
}

// Asks the socket, not the options, because with port 0 the system picks the number. Returns 0
// when the acceptor is not open.
uint16_t GameServer::port() const {
    asio::error_code ec;
    auto ep = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

uint64_t GameServer::framesReceived() const { return impl_->frames.load(); }
uint64_t GameServer::messagesUnderstood() const { return impl_->understood.load(); }

// The first call does the work and later ones return at once. The closing is posted because the
// sockets and the list belong to the I/O thread; once they are closed, run has nothing left to
// wait for and the join ends. It must not be called from the I/O thread, which would then join
// itself.
void GameServer::Stop() {
    if (impl_->stopped.exchange(true)) return;
    asio::post(impl_->io, [this] {
        asio::error_code ignored;
        impl_->acceptor.close(ignored);
        impl_->pushTimer.cancel();
        auto all = impl_->connections;
        for (auto& c : all) c->Shut();
    });
    if (impl_->thread.joinable()) impl_->thread.join();
}

void GameServer::Wait() {
    if (impl_->thread.joinable()) impl_->thread.join();
}

// ParseOptions hands back this very text as the error for --help, and main compares the two to
// choose the stream and the exit code, so it must not vary between calls.
std::string Usage() {
    return "usage: gameserver [--port N] [--close-after N] [--reset-after N] [--truncate] [--split] [--stall] [--burst N]\n"
           "                  [--plain-replies] [--push-interval MS] [--keys SEND,RECV] [--verbose]\n"
           "Listens on 127.0.0.1 and prints \"port N\" once it does.\n"
           "  --port N            the port, 0 for any free one (default 0)\n"
           "  --close-after N     close a connection once it has sent N frames\n"
           "  --reset-after N     the same with a reset (RST) instead of an orderly close\n"
           "  --truncate          answer a login with a frame cut short, then close\n"
           "  --split             write every frame one byte at a time\n"
           "  --stall             read everything and answer nothing\n"
           "  --burst N           N pushes in one write: after the client's first coded frame (coded),\n"
           "                      or with --plain-replies right after the login answer\n"
           "  --plain-replies     never encode what the server sends\n"
           "  --push-interval MS  a push to every logged-in client this often (default 0: never)\n"
           "  --keys SEND,RECV    the client's send and receive keys handed out at login\n"
           "  --verbose           one line per connection and message on stderr\n";
}

// Stops at the first bad argument, leaving in out whatever was set before it. A repeated option
// overwrites the earlier value.
bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error) {
    // Reads the value after the option at i and moves i onto it, so the main loop goes on behind
    // the value.
    auto number = [&](size_t& i, long long lo, long long hi, long long& v) {
        if (i + 1 >= args.size()) {
            error = "gameserver: " + args[i] + " needs a value";
            return false;
        }
        const std::string& text = args[++i];
        try {
            size_t used = 0;
            // Base 0 takes the notation from the prefix: 16, 0x10 and 020 all give sixteen.
            v = std::stoll(text, &used, 0);
            // Trailing characters, as in 12ab, and values out of range are thrown into the same
            // handler as the parser's own errors, so all get one message.
            if (used != text.size() || v < lo || v > hi) throw std::out_of_range(text);
        } catch (const std::exception&) {
            // The index already stands on the value here, so the option's name is one back.
            error = "gameserver: " + args[i - 1] + " takes a number from " + std::to_string(lo) + " to " +
                    std::to_string(hi) + ", not '" + text + "'";
            return false;
        }
        return true;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        long long v = 0;
        if (a == "--help" || a == "-h") {
            error = Usage();
            return false;
        } else if (a == "--port") {
            if (!number(i, 0, 65535, v)) return false;
            out.port = static_cast<uint16_t>(v);
        } else if (a == "--close-after") {
            if (!number(i, 1, 1 << 30, v)) return false;
            out.closeAfter = static_cast<int>(v);
        } else if (a == "--reset-after") {
            if (!number(i, 1, 1 << 30, v)) return false;
            out.resetAfter = static_cast<int>(v);
        } else if (a == "--burst") {
            if (!number(i, 1, 1 << 24, v)) return false;
            out.burst = static_cast<int>(v);
        } else if (a == "--push-interval") {
            if (!number(i, 0, 1 << 30, v)) return false;
            out.pushIntervalMs = static_cast<int>(v);
        } else if (a == "--truncate") {
            out.truncate = true;
        } else if (a == "--split") {
            out.split = true;
        } else if (a == "--stall") {
            out.stall = true;
        } else if (a == "--plain-replies") {
            out.plainReplies = true;
        } else if (a == "--verbose") {
            out.verbose = true;
        } else if (a == "--keys") {
            // A missing value and one without a comma end in the same message. With 1,2 the send
            // key becomes 1 and the receive key 2.
            const std::string text = i + 1 < args.size() ? args[++i] : "";
            const size_t comma = text.find(',');
            try {
                if (comma == std::string::npos) throw std::invalid_argument(text);
                out.sendKey = static_cast<uint32_t>(std::stoul(text.substr(0, comma), nullptr, 0));
                out.recvKey = static_cast<uint32_t>(std::stoul(text.substr(comma + 1), nullptr, 0));
            } catch (const std::exception&) {
                error = "gameserver: --keys takes two numbers like 1,2, not '" + text + "'";
                return false;
            }
        } else {
            error = "gameserver: unknown option '" + a + "' (see --help)";
            return false;
        }
    }
    return true;
}

}  // namespace gameserver
