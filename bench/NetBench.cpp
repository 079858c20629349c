// The socket client's receive path beside baselines that only move the same bytes:
// cutting 64-byte frames out of 8 KiB reads against copying those reads, and 100,000
// messages from the development server delivered to a script's "Network.OnSocket"
// against a bare Asio client reading the same stream.
#include <benchmark/benchmark.h>

#include <asio.hpp>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <memory>
#include <vector>

#include "engine/core/Debug.h"
#include "engine/loop/Engine.h"
#include "engine/lua/LuaRuntime.h"
#include "engine/scene/GameObject.h"
#include "src/net/FrameReceiver.h"
#include "src/net/NetworkManager.h"
#include "src/net/SocketClient.h"
#include "src/script/LuaManager.h"
#include "src/common/Const.h"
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

// Ours: each frame is cut out of the read and its message id read, as the message step
// does before it copies the body into the message's buffer.
void BM_ReceiveCutFrames(benchmark::State& state) {
    const auto read = FramedReads();
    game::FrameReceiver receiver;
    PlainPolicy policy;
    for (auto _ : state) {
        uint32_t ids = 0;
        receiver.Feed(read.data(), read.size(), policy, [&](std::span<const uint8_t> body) {
            ids += static_cast<uint32_t>(body[0] | (body[1] << 8));
        });
        benchmark::DoNotOptimize(ids);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * read.size()));
}
BENCHMARK(BM_ReceiveCutFrames);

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
        spans.push_back({6, static_cast<uint32_t>(i * kBody), kBody});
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

// Baseline: the bare C API doing the same for each message: a userdata holding a copy of
// the body, whose metatable's ReadInt reads at its position, passed to the same function.
int BareReadInt(lua_State* L) {
    auto* p = static_cast<uint8_t*>(lua_touserdata(L, 1));
    int32_t v = 0;
    std::memcpy(&v, p + 2, 4);
    lua_pushinteger(L, v);
    return 1;
}

void BM_DeliverMessagesToScriptBareBaseline(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_dostring(L, kOnSocket);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, BareReadInt);
    lua_setfield(L, -2, "ReadInt");
    lua_setfield(L, -2, "__index");
    const int meta = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_getglobal(L, "Network");
    lua_getfield(L, -1, "OnSocket");
    const int fn = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    std::vector<uint8_t> bodies(static_cast<size_t>(kDelivered) * kBody, 0x11);
    for (auto _ : state) {
        for (int i = 0; i < kDelivered; ++i) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
            lua_pushinteger(L, 6);
            void* u = lua_newuserdatauv(L, kBody, 0);
            std::memcpy(u, bodies.data() + static_cast<size_t>(i) * kBody, kBody);
            lua_rawgeti(L, LUA_REGISTRYINDEX, meta);
            lua_setmetatable(L, -2);
            if (lua_pcall(L, 2, 0, 0) != LUA_OK) return state.SkipWithError(lua_tostring(L, -1));
        }
    }
    state.SetItemsProcessed(state.iterations() * kDelivered);
    lua_close(L);
}
BENCHMARK(BM_DeliverMessagesToScriptBareBaseline);

// ------------------------------------------- end to end on loopback

// The burst request, the first (plain) frame of a connection.
std::vector<uint8_t> BurstRequest() {
    std::vector<uint8_t> body(10);
    const int16_t id = gameserver::kBurst;
    const int32_t count = kMessages, size = kBody;
    std::memcpy(body.data(), &id, 2);
    std::memcpy(body.data() + 2, &count, 4);
    std::memcpy(body.data() + 6, &size, 4);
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

void BM_EndToEndScriptDelivery(benchmark::State& state) {
    gameserver::Options o;
    o.plainReplies = true;
    gameserver::GameServer server(o);
    std::string error;
    if (!server.Start(error)) return state.SkipWithError(error.c_str());
    Client client;
    game::Const::SocketAddress = "127.0.0.1";
    game::Const::SocketPort = server.port();
    auto request = BurstRequest();
    int64_t frames = 0;
    for (auto _ : state) {
        client.host->lua->DoString("received = 0 connected = 0");
        game::SocketClient::SendConnect();
        while (!client.Global("connected")) engine::Engine::Get().Tick();
        auto b = std::make_shared<game::ByteBuffer>();
        b->WriteBytesWithLength(std::span(request.data() + 2, request.size() - 2));
        game::SocketClient::SendMessage(b);
        while (client.Global("received") < kMessages) {
            engine::Engine::Get().Tick();
            ++frames;
        }
        game::SocketClient::Logout();
        engine::Engine::Get().Tick();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EndToEndScriptDelivery)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Baseline: a bare Asio client reads the same stream and does nothing with it.
void BM_EndToEndBareAsioBaseline(benchmark::State& state) {
    gameserver::Options o;
    o.plainReplies = true;
    gameserver::GameServer server(o);
    std::string error;
    if (!server.Start(error)) return state.SkipWithError(error.c_str());
    const auto request = BurstRequest();
    const size_t expected = static_cast<size_t>(kMessages) * (kBody + game::kFrameHeaderSize);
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
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_EndToEndBareAsioBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
