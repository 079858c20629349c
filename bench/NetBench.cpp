// The socket client's receive path beside baselines: the receive step for 8 KiB reads of
// 64-byte frames against copying those reads; one read's messages delivered to a script
// against the bare C API delivering them; and 100,000 or 1,000,000 messages of a stream
// prepared before timing delivered to a script's "Network.OnSocket", against a bare Asio
// client only reading the same stream and against one that also delivers every message to
// the same function through the bare C API.
#include <benchmark/benchmark.h>

#include <asio.hpp>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <memory>
#include <thread>
#include <vector>

#include "engine/core/Debug.h"
#include "engine/loop/Engine.h"
#include "engine/lua/LuaRuntime.h"
#include "engine/scene/GameObject.h"
#include "src/common/Const.h"
#include "src/net/FrameReceiver.h"
#include "src/net/NetworkManager.h"
#include "src/net/SocketClient.h"
#include "src/script/LuaManager.h"
#include "tools/gameserver/GameServer.h"

namespace {

// ------------------------------------------- cutting frames out of reads

constexpr size_t kRead = 8192;
constexpr size_t kFrame = 64;

std::vector<uint8_t> FramedReads() {
    std::vector<uint8_t> read;
    std::vector<uint8_t> body(kFrame - game::kFrameHeaderSize, 0x5A);
    while (read.size() + kFrame <= kRead) {
        auto f = game::BuildFrame(body);
        read.insert(read.end(), f.begin(), f.end());
    }
    return read;
}

struct PlainPolicy {
    bool Decoding() const { return false; }
    uint16_t DecodeSize(int16_t h) const { return static_cast<uint16_t>(h); }
    void DecodeBody(uint8_t*, const uint8_t*, size_t) {}
};

// Ours: the socket client's receive step for one read: every frame cut out, its message id
// read, its body copied into the block of bodies handed to the network manager and its span
// recorded, exactly as the client's read completion does it.
void BM_ReceiveStep(benchmark::State& state) {
    const auto read = FramedReads();
    game::FrameReceiver receiver;
    PlainPolicy policy;
    std::vector<uint8_t> bodies;
    std::vector<game::NetworkManager::MessageSpan> spans;
    size_t messages = 0;
    for (auto _ : state) {
        bodies.reserve(read.size() + receiver.pending());
        receiver.Receive(read.data(), read.size(), policy, bodies, spans);
        messages = spans.size();
        benchmark::DoNotOptimize(bodies.data());
        benchmark::DoNotOptimize(spans.data());
        benchmark::ClobberMemory();
    }
    if (messages != read.size() / kFrame) state.SkipWithError("frames lost");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * read.size()));
}
BENCHMARK(BM_ReceiveStep);

// Baseline: the same bytes copied once, no framing. Both buffers are placed on their own pages,
// the destination 32 bytes in, so the copy runs at its best whatever the allocator does
// (source and destination at one offset within a page slow a copy down by half).
void BM_ReceiveCopyBaseline(benchmark::State& state) {
    const auto bytes = FramedReads();
    struct PageFree {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, PageFree> read(static_cast<uint8_t*>(std::aligned_alloc(4096, 3 * 4096)));
    std::unique_ptr<uint8_t, PageFree> out(static_cast<uint8_t*>(std::aligned_alloc(4096, 3 * 4096)));
    std::memcpy(read.get(), bytes.data(), bytes.size());
    for (auto _ : state) {
        std::memcpy(out.get() + 32, read.get(), bytes.size());
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReceiveCopyBaseline);

constexpr int kMessages = 100000;
constexpr int kBody = 64;

// ------------------------------------------- delivery to the script alone

constexpr int kDelivered = 124;  // the messages of one 8 KiB read
constexpr char kOnSocket[] = R"(
    received = 0
    last = 0
    Network = {}
    function Network.OnSocket(code, buffer)
      if code == 6 then
        last = buffer:ReadInt()
        received = received + 1
      elseif code == -101 then
        connected = 1
      end
    end)";

// Ours: the messages of one read queued as the socket client queues them, then one frame
// delivers them to "Network.OnSocket".
void BM_DeliverMessagesToScript(benchmark::State& state) {
    engine::Debug::SetEcho(false);
    engine::Engine::Create({engine::ClockMode::Simulated, 1.0f / 30.0f});
    auto* go = engine::GameObject::Create("GameManager");
    go->AddComponent<game::NetworkManager>();
    auto* host = go->AddComponent<game::LuaManager>();
    host->lua->DoString(kOnSocket);
    std::vector<uint8_t> bodies(static_cast<size_t>(kDelivered) * kBody, 0x11);
    std::vector<game::NetworkManager::MessageSpan> spans;
    for (int i = 0; i < kDelivered; ++i) {
        bodies[static_cast<size_t>(i) * kBody] = 6;
        bodies[static_cast<size_t>(i) * kBody + 1] = 0;
        spans.emplace_back(int16_t{6}, uint16_t{kBody}, static_cast<uint32_t>(i * kBody));
    }
    std::vector<uint8_t> readBodies;
    std::vector<game::NetworkManager::MessageSpan> readSpans;
    for (auto _ : state) {
        // Filled as the reading thread fills them: into the room handed back.
        readBodies.assign(bodies.begin(), bodies.end());
        readSpans.assign(spans.begin(), spans.end());
        game::NetworkManager::AddMessages(readBodies, readSpans);
        engine::Engine::Get().Tick();
    }
    state.SetItemsProcessed(state.iterations() * kDelivered);
    engine::Engine::Shutdown();
}
BENCHMARK(BM_DeliverMessagesToScript);

// The bare C API delivering messages to the same function: for each, a userdata holding a
// copy of the body, whose metatable's ReadInt reads it, passed to "Network.OnSocket" by a
// protected call of its own.
int BareReadInt(lua_State* L) {
    auto* p = static_cast<uint8_t*>(lua_touserdata(L, 1));
    int32_t v = 0;
    std::memcpy(&v, p + 2, 4);
    lua_pushinteger(L, v);
    return 1;
}

class BareScript {
public:
    BareScript() : L(luaL_newstate()) {
        luaL_openlibs(L);
        luaL_dostring(L, kOnSocket);
        lua_newtable(L);
        lua_newtable(L);
        lua_pushcfunction(L, BareReadInt);
        lua_setfield(L, -2, "ReadInt");
        lua_setfield(L, -2, "__index");
        meta_ = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_getglobal(L, "Network");
        lua_getfield(L, -1, "OnSocket");
        fn_ = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_pop(L, 1);
    }
    ~BareScript() { lua_close(L); }
    BareScript(const BareScript&) = delete;
    BareScript& operator=(const BareScript&) = delete;

    // Null, or the error the function raised.
    const char* Deliver(int16_t id, const uint8_t* body, size_t size) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fn_);
        lua_pushinteger(L, id);
        void* u = lua_newuserdatauv(L, size, 0);
        std::memcpy(u, body, size);
        lua_rawgeti(L, LUA_REGISTRYINDEX, meta_);
        lua_setmetatable(L, -2);
        return lua_pcall(L, 2, 0, 0) == LUA_OK ? nullptr : lua_tostring(L, -1);
    }
    int64_t Global(const char* name) {
        lua_getglobal(L, name);
        const int64_t v = lua_tointeger(L, -1);
        lua_pop(L, 1);
        return v;
    }

    lua_State* const L;

private:
    int meta_ = LUA_NOREF;
    int fn_ = LUA_NOREF;
};

// Baseline: the bare C API doing the same for each message.
void BM_DeliverMessagesToScriptBareBaseline(benchmark::State& state) {
    BareScript script;
    std::vector<uint8_t> bodies(static_cast<size_t>(kDelivered) * kBody, 0x11);
    for (auto _ : state) {
        for (int i = 0; i < kDelivered; ++i) {
            if (const char* error = script.Deliver(6, bodies.data() + static_cast<size_t>(i) * kBody, kBody))
                return state.SkipWithError(error);
        }
    }
    state.SetItemsProcessed(state.iterations() * kDelivered);
}
BENCHMARK(BM_DeliverMessagesToScriptBareBaseline);

// ------------------------------------------- end to end on loopback

// A server holding a stream of `messages` frames made before any timing starts (each body the
// burst's: id 6, the index, zero fill). For each connection it reads one request frame, writes
// the whole stream, and waits for the peer to close. Both clients below read the same bytes.
class PreparedStreamServer {
public:
    explicit PreparedStreamServer(int messages) : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        std::vector<uint8_t> body(kBody, 0);
        for (int i = 0; i < messages; ++i) {
            const int16_t id = 6;
            std::memcpy(body.data(), &id, 2);
            std::memcpy(body.data() + 2, &i, 4);
            auto f = game::BuildFrame(body);
            stream_.insert(stream_.end(), f.begin(), f.end());
        }
        thread_ = std::thread([this] { Serve(); });
    }
    ~PreparedStreamServer() {
        stop_ = true;
        asio::error_code ec;
        asio::ip::tcp::socket poke(io_);
        poke.connect(acceptor_.local_endpoint(), ec);  // wakes the accept
        poke.close(ec);
        thread_.join();
    }
    uint16_t port() const { return acceptor_.local_endpoint().port(); }
    size_t size() const { return stream_.size(); }

private:
    void Serve() {
        while (!stop_) {
            asio::ip::tcp::socket s(io_);
            asio::error_code ec;
            acceptor_.accept(s, ec);
            if (ec || stop_) continue;
            s.set_option(asio::ip::tcp::no_delay(true), ec);
            uint8_t header[2];
            if (asio::read(s, asio::buffer(header), ec) != 2) continue;
            std::vector<uint8_t> request(static_cast<size_t>(header[0] | (header[1] << 8)));
            asio::read(s, asio::buffer(request), ec);
            asio::write(s, asio::buffer(stream_), ec);
            uint8_t rest[256];
            while (!ec) s.read_some(asio::buffer(rest), ec);  // until the peer closes
        }
    }
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::vector<uint8_t> stream_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Any request frame: the prepared server answers each connection's first frame with its stream.
std::vector<uint8_t> Request() {
    std::vector<uint8_t> body(10, 0);
    const int16_t id = 6;
    std::memcpy(body.data(), &id, 2);
    return game::BuildFrame(body);
}

struct Client {
    Client() {
        engine::Debug::SetEcho(false);
        engine::Engine::Create({engine::ClockMode::Simulated, 1.0f / 30.0f});
        auto* go = engine::GameObject::Create("GameManager");
        go->AddComponent<game::SocketClient>();
        go->AddComponent<game::NetworkManager>();
        host = go->AddComponent<game::LuaManager>();
        host->lua->DoString(kOnSocket);
    }
    ~Client() { engine::Engine::Shutdown(); }
    int64_t Global(const char* name) {
        lua_State* L = host->lua->state();
        lua_getglobal(L, name);
        const int64_t v = lua_tointeger(L, -1);
        lua_pop(L, 1);
        return v;
    }
    game::LuaManager* host = nullptr;
};

// Ours: the stream delivered to a script's "Network.OnSocket" that reads one int per message,
// through the socket client and the network manager, one frame after another. Counters: the
// frames that delivered messages and those that found none yet (idle: waiting for bytes).
void BM_EndToEndScriptDelivery(benchmark::State& state) {
    const int messages = static_cast<int>(state.range(0));
    PreparedStreamServer server(messages);
    Client client;
    game::Const::SocketAddress = "127.0.0.1";
    game::Const::SocketPort = server.port();
    const auto request = Request();
    int64_t idle = 0;
    int64_t delivering = 0;
    for (auto _ : state) {
        client.host->lua->DoString("received = 0 connected = 0");
        game::SocketClient::SendConnect();
        while (!client.Global("connected")) engine::Engine::Get().Tick();
        auto b = std::make_shared<game::ByteBuffer>();
        b->WriteBytesWithLength(std::span(request.data() + 2, request.size() - 2));
        game::SocketClient::SendMessage(b);
        for (int64_t received = 0; received < messages;) {
            engine::Engine::Get().Tick();
            const int64_t before = received;
            received = client.Global("received");
            ++(received > before ? delivering : idle);
        }
        if (client.Global("last") != messages - 1) state.SkipWithError("messages lost");
        game::SocketClient::Logout();
        engine::Engine::Get().Tick();
    }
    state.SetItemsProcessed(state.iterations() * messages);
    const auto perIteration = [&](int64_t n) {
        return static_cast<double>(n) / static_cast<double>(state.iterations());
    };
    state.counters["idle_frames"] = perIteration(idle);
    state.counters["delivering_frames"] = perIteration(delivering);
}
BENCHMARK(BM_EndToEndScriptDelivery)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// Baseline: a bare Asio client reads the same prepared stream and does nothing with it.
void BM_EndToEndBareAsioBaseline(benchmark::State& state) {
    const int messages = static_cast<int>(state.range(0));
    PreparedStreamServer server(messages);
    const auto request = Request();
    const size_t expected = server.size();
    std::vector<uint8_t> buffer(8192);
    asio::io_context io;
    for (auto _ : state) {
        asio::ip::tcp::socket s(io);
        s.connect({asio::ip::make_address("127.0.0.1"), server.port()});
        s.set_option(asio::ip::tcp::no_delay(true));
        asio::write(s, asio::buffer(request));
        size_t got = 0;
        while (got < expected) got += s.read_some(asio::buffer(buffer));
        benchmark::DoNotOptimize(got);
    }
    state.SetItemsProcessed(state.iterations() * messages);
}
BENCHMARK(BM_EndToEndBareAsioBaseline)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// Baseline doing the same work on one thread as a good engineer would write it without the
// client: a bare Asio client reads the stream 8 KiB at a time, cuts the frames and hands each
// message to the same "Network.OnSocket" through the bare C API, as the delivery baseline does.
void BM_EndToEndBareAsioLuaBaseline(benchmark::State& state) {
    const int messages = static_cast<int>(state.range(0));
    PreparedStreamServer server(messages);
    const auto request = Request();
    const size_t expected = server.size();
    BareScript script;
    std::vector<uint8_t> buffer(kRead + game::kFrameHeaderSize + game::kMaxFrameBody);
    asio::io_context io;
    for (auto _ : state) {
        luaL_dostring(script.L, "received = 0");
        asio::ip::tcp::socket s(io);
        s.connect({asio::ip::make_address("127.0.0.1"), server.port()});
        s.set_option(asio::ip::tcp::no_delay(true));
        asio::write(s, asio::buffer(request));
        size_t got = 0;
        size_t kept = 0;  // the start of a frame the last read cut short
        while (got < expected) {
            const size_t n = s.read_some(asio::buffer(buffer.data() + kept, kRead));
            got += n;
            const size_t end = kept + n;
            size_t pos = 0;
            while (end - pos >= game::kFrameHeaderSize + 2) {
                const size_t size = buffer[pos] | (buffer[pos + 1] << 8);
                if (end - pos - game::kFrameHeaderSize < size) break;
                const uint8_t* body = buffer.data() + pos + game::kFrameHeaderSize;
                const auto id = static_cast<int16_t>(body[0] | (body[1] << 8));
                if (const char* error = script.Deliver(id, body, size)) return state.SkipWithError(error);
                pos += game::kFrameHeaderSize + size;
            }
            kept = end - pos;
            std::memmove(buffer.data(), buffer.data() + pos, kept);
        }
        if (script.Global("received") != messages || script.Global("last") != messages - 1)
            state.SkipWithError("messages lost");
    }
    state.SetItemsProcessed(state.iterations() * messages);
}
BENCHMARK(BM_EndToEndBareAsioLuaBaseline)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
