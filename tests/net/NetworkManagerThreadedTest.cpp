/*
 * Runs NetworkManager and the Lua scripts together on the frame loop, fed by a local server or by
 * events queued by hand. An event enters the manager's static queue, the manager passes it to
 * Network.OnSocket during a frame, and the recorder script appends it to the Lua table `got`,
 * which the tests query through Int and Text. The tests look at the order of events, at script
 * errors that must not stop delivery, at events waiting while there is no manager, and at what
 * HttpGet writes to the console.
 */
#include <lua.hpp>

#include "engine/lua/LuaBindings.h"
#include "src/script/LuaManager.h"
#include "tests/net/NetFixture.h"
#include "tests/support/HttpTestServer.h"

using namespace game;

namespace {
// The scripts' side: every event goes into `got` with the frame it came in.
const char* kRecorder = R"(
got = {}
Network = {}
function Network.OnSocket(code, buffer)
  local e = {code = code, frame = Engine.Time.frameCount}
  if code == 1 then
    e.result = buffer:ReadInt()
    Const.SendKey, Const.RecvKey, Const.NetStatus = buffer:ReadUInt(), buffer:ReadUInt(), 2
  elseif code == 6 then
    e.n = buffer:ReadInt()
  elseif code <= -102 and code >= -104 then
    e.err, e.msg = buffer:ReadShort(), buffer:ReadString()
  end
  got[#got + 1] = e
end
function send(id, fill)
  local b = ByteBuffer.New()
  b:WriteShort(id)
  if fill then fill(b) end
  NetworkManager.instance:SendMessage(b)
end
)";

// Adds NetworkManager and LuaManager to the game object that already carries the socket client,
// then loads the recorder, so `got` starts empty in each test.
class NetworkManagerThreaded : public net_testing::NetTest {
protected:
    void SetUp() override {
        // The base set-up empties the static event queue, so no event of an earlier test reaches
        // the new manager.
        NetTest::SetUp();
        takeEvents = false;
        manager = client->gameObject()->AddComponent<NetworkManager>();
        host = client->gameObject()->AddComponent<LuaManager>();
        ASSERT_TRUE(host->lua->DoString(kRecorder, "=recorder"));
    }
    // ASSERT_TRUE leaves only this helper, so after a failing chunk the calling test goes on.
    void Run(const std::string& code) { ASSERT_TRUE(host->lua->DoString(code, "=test")) << code; }
    // Evaluates a Lua expression by putting "return" before it, then pops the one result so the
    // stack keeps its height. A value that is not a number, nil included, comes back as 0, and so
    // does a boolean, which is why callers write `x and 1 or 0`.
    int64_t Int(const std::string& expr) {
        lua_State* L = host->lua->state();
        luaL_dostring(L, ("return " + expr).c_str());
        const int64_t v = lua_tointeger(L, -1);
        lua_pop(L, 1);
        return v;
    }
    // Copies the string by its length before popping it: zero bytes survive, and Lua may collect
    // the original afterwards. nil gives an empty string.
    std::string Text(const std::string& expr) {
        lua_State* L = host->lua->state();
        luaL_dostring(L, ("return " + expr).c_str());
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        std::string v = s ? std::string(s, n) : "";
        lua_pop(L, 1);
        return v;
    }
    // Waits for at least n, since one frame may deliver several events at once.
    bool UntilGot(int64_t n) {
        return Until([&] { return Int("#got") >= n; });
    }

    NetworkManager* manager = nullptr;
    LuaManager* host = nullptr;
};
}  // namespace

TEST_F(NetworkManagerThreaded, MessagesReachTheScriptsOnTheMainThreadInArrivalOrder) {
    Serve();
    Run("NetworkManager.instance:SendConnect()");
    ASSERT_TRUE(UntilGot(1));
    EXPECT_EQ(Int("got[1].code"), -101);
    // On the reply, the recorder stores both keys and sets NetStatus to 2, so the burst below
    // arrives with decoding turned on.
    Run("send(1, function(b) b:WriteString('lua') end)");
    ASSERT_TRUE(UntilGot(2));
    EXPECT_EQ(Int("got[2].result"), 0);
    Run("send(6, function(b) b:WriteInt(2000) b:WriteInt(64) end)");
    ASSERT_TRUE(UntilGot(2 + 1 + 2000));  // the battle announcement, then the burst
    // Only events with code 6 are counted, so the announcement does not disturb the check. Their
    // numbers must run 0, 1, 2 up to 1999, which exposes a lost, repeated or swapped message.
    Run(R"(
      order_ok = true
      local n = 0
      for _, e in ipairs(got) do
        if e.code == 6 then
          if e.n ~= n then order_ok = false end
          n = n + 1
        end
      end
      burst_count = n)");
    EXPECT_EQ(Int("burst_count"), 2000);
    EXPECT_EQ(Int("order_ok and 1 or 0"), 1);
}

// The messages of one read and single events keep their order; a script error on one
// message is reported and the rest are still delivered, with the stack left as it was.
TEST_F(NetworkManagerThreaded, ARunOfMessagesSurvivesAScriptErrorAndKeepsItsPlaceAmongEvents) {
    // The wrapper records first and raises afterwards, so message 2 still appears in `got` and the
    // failure comes from a handler that has done its work.
    Run(R"(
      local record = Network.OnSocket
      function Network.OnSocket(code, buffer)
        record(code, buffer)
        if code == 6 and got[#got].n == 2 then error("message two") end
      end)");
    std::vector<uint8_t> bodies;
    std::vector<NetworkManager::MessageSpan> spans;
    for (int32_t n = 1; n <= 4; ++n) {
        ByteBuffer b;
        b.WriteShort(6);
        b.WriteInt(n);
        // A span holds id, size and offset, and the offset is taken before the body is appended.
        // Each body has 6 bytes, 2 for the id and 4 for the number, so the offsets are 0, 6, 12
        // and 18, and the short body follows at 24.
        spans.push_back({6, static_cast<uint16_t>(b.Len()), static_cast<uint32_t>(bodies.size())});
        bodies.insert(bodies.end(), b.ToBytes().begin(), b.ToBytes().end());
    }
    spans.push_back({9, 1, static_cast<uint32_t>(bodies.size())});  // too short for its id
    bodies.push_back(9);
    NetworkManager::AddEvent(-101, std::make_shared<ByteBuffer>());
    NetworkManager::AddMessages(bodies, spans);
    NetworkManager::AddEvent(77, nullptr);
    const int top = lua_gettop(host->lua->state());
    world.console().Clear();
    world.Frames(1);
    EXPECT_EQ(lua_gettop(host->lua->state()), top);
    // One event, four messages, the one-byte body and the last event make seven, delivered within
    // a single frame.
    ASSERT_EQ(Int("#got"), 7);
    EXPECT_EQ(Int("got[1].code"), -101);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(Int("got[" + std::to_string(n + 1) + "].n"), n);
    EXPECT_EQ(Int("got[6].code"), 9);
    EXPECT_EQ(Int("got[7].code"), 77);
    EXPECT_TRUE(world.console().Contains("message two"));
    EXPECT_EQ(NetworkManager::PendingEvents(), 0u);
}

// Reads queued one after another go out together, in order, around the events between them,
// from where a native taker left the first; errors at a read's first and last messages stop
// nothing.
TEST_F(NetworkManagerThreaded, ReadsQueuedBackToBackKeepTheirOrderFromWhereTheFirstWasTaken) {
    Run(R"(
      local record = Network.OnSocket
      function Network.OnSocket(code, buffer)
        record(code, buffer)
        if code == 6 and (got[#got].n == 3 or got[#got].n == 6) then error("message " .. got[#got].n) end
      end)");
    // Queues one read: the numbers become six-byte bodies in one block, passed on in a single
    // AddMessages call.
    auto queueRead = [](std::initializer_list<int32_t> ns) {
        std::vector<uint8_t> bodies;
        std::vector<NetworkManager::MessageSpan> spans;
        for (int32_t n : ns) {
            ByteBuffer b;
            b.WriteShort(6);
            b.WriteInt(n);
            spans.push_back({6, static_cast<uint16_t>(b.Len()), static_cast<uint32_t>(bodies.size())});
            bodies.insert(bodies.end(), b.ToBytes().begin(), b.ToBytes().end());
        }
        NetworkManager::AddMessages(bodies, spans);
    };
    queueRead({1, 2});
    queueRead({3, 4});
    NetworkManager::AddEvent(77, nullptr);
    queueRead({5, 6});
    NetworkManager::Event first;
    // Takes just message 1 out of the first read. Message 2 stays in the queue, and the manager
    // has to carry on from there.
    ASSERT_TRUE(NetworkManager::TakeEvent(first));
    EXPECT_EQ(first.first, 6);
    EXPECT_EQ(first.second->ReadInt(), 1);
    const int top = lua_gettop(host->lua->state());
    world.console().Clear();
    world.Frames(1);
    EXPECT_EQ(lua_gettop(host->lua->state()), top);
    ASSERT_EQ(Int("#got"), 6);
    // The 0 marks the place of event 77 between the reads. The script raises at 3, the first
    // message of its read, and at 6, the last of its read.
    const int32_t want[] = {2, 3, 4, 0, 5, 6};
    for (int i = 0; i < 6; ++i) {
        const std::string e = "got[" + std::to_string(i + 1) + "]";
        if (want[i] == 0) {
            EXPECT_EQ(Int(e + ".code"), 77);
        } else {
            EXPECT_EQ(Int(e + ".n"), want[i]) << i;
        }
    }
    EXPECT_TRUE(world.console().Contains("message 3"));
    EXPECT_TRUE(world.console().Contains("message 6"));
    EXPECT_EQ(NetworkManager::PendingEvents(), 0u);
}

TEST_F(NetworkManagerThreaded, AFailureOfALiveConnectionIsTwoEventsInOneFrame) {
    gameserver::Options o;
    // With this set to 1, the one message sent below is enough to end the connection.
    o.closeAfter = 1;
    Serve(o);
    Run("NetworkManager.instance:SendConnect()");
    ASSERT_TRUE(UntilGot(1));
    Run("send(1)");
    ASSERT_TRUE(UntilGot(3));
    // The -2005 event must come before the -2000 one. Both use code -104, for which the recorder
    // reads an error number and a text.
    EXPECT_EQ(Int("got[2].code"), -104);
    EXPECT_EQ(Int("got[2].err"), -2005);
    EXPECT_EQ(Text("got[2].msg"), "client.Close");
    EXPECT_EQ(Int("got[3].code"), -104);
    EXPECT_EQ(Int("got[3].err"), -2000);
    EXPECT_EQ(Text("got[3].msg"), "bytesRead < 1");
    EXPECT_EQ(Int("got[2].frame"), Int("got[3].frame"));
}

TEST_F(NetworkManagerThreaded, ScriptsMayQueueEventsAndSendNetKeyChangesNoKey) {
    Run("Const.SendKey = 5 Const.RecvKey = 6");
    Run("NetworkManager.instance:SendNetKey(1, 2)");
    EXPECT_EQ(Const::SendKey.load(), 5u);
    EXPECT_EQ(Const::RecvKey.load(), 6u);
    // The -104 event carries an empty buffer. The recorder's reads give 0 and an empty text
    // instead of raising, so the event is still recorded.
    Run("local b = ByteBuffer.New() b:WriteShort(-2005) b:WriteString('made up') "
        "NetworkManager.AddEvent(-104, ByteBuffer.New()) NetworkManager.AddEvent(77, b)");
    world.Frames(1);
    EXPECT_EQ(Int("#got"), 2);
    EXPECT_EQ(Int("got[1].code"), -104);
    EXPECT_EQ(Int("got[2].code"), 77);
}

TEST_F(NetworkManagerThreaded, EventsQueuedWithoutAManagerWaitForTheNextOne) {
    // The queue is static and outlives the manager, so the event added next stays pending until
    // another manager exists. `manager` must not be used after this.
    engine::DestroyImmediate(manager);
    NetworkManager::AddEvent(12, std::make_shared<ByteBuffer>(std::vector<uint8_t>{}));
    world.Frames(2);
    EXPECT_EQ(Int("#got"), 0);
    EXPECT_EQ(NetworkManager::PendingEvents(), 1u);
    client->gameObject()->AddComponent<NetworkManager>();
    world.Frames(1);
    EXPECT_EQ(Int("#got"), 1);
    EXPECT_EQ(Int("got[1].code"), 12);
}

TEST_F(NetworkManagerThreaded, AFloatReadPastTheEndIsAScriptError) {
    // `ok` and `err` are globals on purpose: a local would be gone when Text runs its own chunk.
    Run("local b = ByteBuffer.New() b:WriteShort(1) ok, err = pcall(function() return "
        "ByteBuffer.New():ReadFloat() end)");
    EXPECT_EQ(Text("tostring(ok)"), "false");
    EXPECT_NE(Text("err").find(ByteBuffer::kEndOfStream), std::string::npos);
    Run("w = ByteBuffer.New() w:WriteFloat(1.0) w:WriteString('') bytes = w:ToBytes()");
    // The float's four bytes, high byte first, are followed by the zero count of the empty string.
    // The explicit 6 is needed because the literal contains zero bytes.
    EXPECT_EQ(Text("bytes"), std::string("\x3F\x80\x00\x00\x00\x00", 6));
    EXPECT_EQ(Int("w:Len()"), 6);
}

TEST_F(NetworkManagerThreaded, HttpGetToAnUnreachableAddressWritesOneErrorLine) {
    const size_t before = world.console().Texts().size();
    manager->HttpGet("http://127.0.0.1:1/nothing");
    ASSERT_TRUE(Until([&] { return world.console().Texts().size() > before; }));
    // Until returns at the first new line; the extra frames give a second one time to appear,
    // which would break the count below.
    Settle(100);
    EXPECT_EQ(world.console().Texts().size(), before + 1);
    EXPECT_EQ(Int("#got"), 0);
}

TEST_F(NetworkManagerThreaded, HttpGetThatSucceedsLogsNothing) {
    testing_support::HttpTestServer http;
    http.Get("/ok",
             [](const httplib::Request&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
    const size_t before = world.console().Texts().size();
    Run("NetworkManager.instance:HttpGet('" + http.url("/ok") + "')");
    // Without this wait the console could be silent merely because the request had not arrived
    // yet.
    ASSERT_TRUE(http.WaitForRequests(1));
    Settle(100);
    EXPECT_EQ(world.console().Texts().size(), before);
}
