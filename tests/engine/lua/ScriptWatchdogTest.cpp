/*
 * Runs endless Lua loops against the time limit and the interrupt call, and checks that they end
 * in an error while the runtime stays usable. The fixture puts a LuaManager into a test world; the
 * tests load script text with DoString, call its globals through LuaManager as native code does,
 * and read the reports from the world's console. The limit is static state of ScriptWatchdog, so
 * set-up lowers it to 0.2 s and tear-down restores the default.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <chrono>
#include <csignal>
#include <thread>

#include "engine/lua/LuaRuntime.h"
#include "engine/lua/ScriptWatchdog.h"
#include "engine/scene/GameObject.h"
#include "src/script/LuaManager.h"
#include "src/storage/LogUtil.h"
#include "src/storage/PathUtil.h"
#include "tests/support/TestWorld.h"

using namespace game;
using engine::lua::ScriptWatchdog;
using testing_support::TestWorld;

namespace {
class Watchdog : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "ThreadSanitizer holds signals back from code it does not instrument (the Lua runtime)";
#endif
        LogUtil::Create(PathUtil::LogPath());
        ScriptWatchdog::SetLimit(0.2);
        engine::GameObject::Create("host")->AddComponent<LuaManager>();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp skipped the test; no log was opened and no
        // limit changed then, so there is nothing to undo.
        if (IsSkipped()) return;
        ScriptWatchdog::SetLimit(ScriptWatchdog::kDefaultLimitSeconds);
        LogUtil::Close();
    }
    engine::lua::LuaRuntime& Lua() { return *LuaManager::instance->lua; }
    // Calls a global function the way the native side calls the scripts; false when it raised.
    bool Call(const std::string& name) {
        // A name that yields no function also returns false, so the tests that expect false check
        // the console count as well.
        auto fn = LuaManager::instance->GetFunction(name);
        return fn && fn->Invoke(1);
    }
    int Count(const std::string& text) {
        int n = 0;
        // Counts console texts, not occurrences: a text that holds the phrase twice adds one.
        for (const auto& t : world.console().Texts()) n += t.find(text) != std::string::npos;
        return n;
    }
    bool GlobalTrue(const char* name) {
        lua_State* L = Lua().state();
        lua_getglobal(L, name);
        // An unset global is nil and reads as false, so a script that never reached its assignment
        // fails the check.
        const bool on = lua_toboolean(L, -1);
        lua_pop(L, 1);
        return on;
    }
    // Constructed before SetUp and destroyed after TearDown, so the world exists whenever the host
    // object is created or used.
    TestWorld world;
};
}  // namespace

TEST_F(Watchdog, ARunawayCallIsInterruptedWithItsTracebackAndTheRuntimeGoesOn) {
    ASSERT_TRUE(Lua().DoString(R"(
        GameControl = {}
        local function spin() while true do end end
        function GameControl.Start() spin() end
        function GameControl.GameLogic() logic = true end)",
                               "=GameControl"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Call("GameControl.Start"));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lower bound shows that the loop got its full period; the upper one is loose to leave
    // room for slow machines.
    EXPECT_GE(took, 0.2);
    EXPECT_LT(took, 5.0);
    ASSERT_EQ(Count("script ran longer than 0.2 s"), 1);
    for (const auto& t : world.console().Texts())
        if (t.find("script ran longer than") != std::string::npos) {
            EXPECT_NE(t.find("stack traceback"), std::string::npos) << t;
            EXPECT_NE(t.find("spin"), std::string::npos) << "the traceback names the looping function: " << t;
        }
    EXPECT_TRUE(Call("GameControl.GameLogic")) << "the next call runs with a fresh clock";
    EXPECT_TRUE(GlobalTrue("logic"));
}

TEST_F(Watchdog, ARunawayPerFrameHandlerIsReportedAndTheFramesGoOn) {
    LuaManager::instance->StartLooper();
    ASSERT_TRUE(Lua().DoString(R"(
        ticks = 0
        UpdateBeat:Add(function() while true do end end)
        UpdateBeat:Add(function() ticks = ticks + 1 end))",
                               "=handlers"));
    world.Frames(3);
    // Asks for at least one report, not one per frame, so the check does not depend on whether a
    // failing handler stays registered.
    EXPECT_GE(Count("UpdateBeat: "), 1);
    EXPECT_GE(Count("script ran longer than 0.2 s"), 1);
    lua_State* L = Lua().state();
    lua_getglobal(L, "ticks");
    EXPECT_GE(lua_tointeger(L, -1), 2) << "the handler after the runaway one still runs, frame after frame";
    lua_pop(L, 1);
}

TEST_F(Watchdog, RunawayRoutinesAndCoroutinesAreInterruptedToo) {
    // coroutine.step() suspends the routine before its loop, so DoString can return and the loop
    // starts only when a frame resumes it.
    ASSERT_TRUE(Lua().DoString(R"(
        StartCoroutine(function() coroutine.step(); while true do end end)
        GameControl = {}
        function GameControl.Wrapped()
          local f = coroutine.wrap(function() while true do end end)
          f()
        end)",
                               "=routines"));
    world.Frames(2);
    // Two frames give exactly one report: the error ended the routine, and the second frame does
    // not run it again.
    EXPECT_EQ(Count("script ran longer than 0.2 s"), 1) << "the routine resumed by the engine";
    EXPECT_FALSE(Call("GameControl.Wrapped"));
    EXPECT_EQ(Count("script ran longer than 0.2 s"), 2) << "a coroutine the script resumes itself";
}

TEST_F(Watchdog, AScriptThatCatchesTheErrorGetsAnotherFullPeriod) {
    // The first loop is interrupted inside pcall, which swallows the error and lets the script set
    // caught. The second loop then runs until the limit strikes again, this time with no pcall
    // around it, so only that error is reported and the count is 1.
    ASSERT_TRUE(Lua().DoString(R"(
        GameControl = {}
        function GameControl.Start()
          local ok, err = pcall(function() while true do end end)
          caught = not ok and tostring(err):find("script ran longer than 0.2 s") ~= nil
          while true do end
        end)",
                               "=catching"));
    EXPECT_FALSE(Call("GameControl.Start"));
    EXPECT_TRUE(GlobalTrue("caught"));
    EXPECT_EQ(Count("script ran longer than 0.2 s"), 1)
        << "the second interruption reaches the native caller";
}

TEST_F(Watchdog, AnInterruptStopsOnlyTheScriptRunningThen) {
    ScriptWatchdog::SetLimit(0);  // no time limit: only the interrupt stops the loop
    ASSERT_TRUE(Lua().DoString(R"(
        GameControl = {}
        function GameControl.Start() while true do end end
        function GameControl.Busy() local n = 0 for i = 1, 200000 do n = n + i end done = n > 0 end)",
                               "=interrupt"));
    ScriptWatchdog::Interrupt(SIGTERM);  // nothing runs: no effect on the next call
    // Busy sets done only after 200000 loop steps, which gives an interrupt left over from the
    // idle call time to show itself.
    EXPECT_TRUE(Call("GameControl.Busy"));
    EXPECT_TRUE(GlobalTrue("done"));
    // Signal handlers call Interrupt; another thread stands in for the signal here.
    std::thread signaller([] {
        while (!ScriptWatchdog::Running()) std::this_thread::yield();
        // Waiting for Running() matters: an interrupt sent while no script runs has no effect, and
        // with the limit at 0 the loop would then never end. The pause lets the script get well
        // into its loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ScriptWatchdog::Interrupt(SIGINT);
    });
    EXPECT_FALSE(Call("GameControl.Start"));
    signaller.join();
    EXPECT_EQ(Count("script interrupted by SIGINT"), 1);
    EXPECT_FALSE(ScriptWatchdog::Running());
}

TEST_F(Watchdog, WrappedCoroutinesKeepTheirResultsAndErrors) {
    ASSERT_TRUE(Lua().DoString(R"(
        local gen = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end)
        first, second = gen(1), gen(5)
        local ok, err = pcall(coroutine.wrap(function() error("inner") end))
        message = err
        resumed = select(2, coroutine.resume(coroutine.create(function() return "r" end)))
        local bad
        badOk, bad = pcall(coroutine.resume, 42)
        badMessage = bad)",
                               "=wrapped"));
    lua_State* L = Lua().state();
    auto global = [&](const char* name) {
        lua_getglobal(L, name);
        // luaL_tolstring pushes the text on top of the value, so two slots are popped, after the
        // text has been copied into v. It also turns booleans into "true" or "false".
        std::string v = luaL_tolstring(L, -1, nullptr);
        lua_pop(L, 2);
        return v;
    };
    // gen(1) yields 1 + 1 = 2; gen(5) resumes with b = 5 and returns 5 * 2 = 10.
    EXPECT_EQ(global("first"), "2");
    EXPECT_EQ(global("second"), "10");
    EXPECT_NE(global("message").find("inner"), std::string::npos) << global("message");
    EXPECT_EQ(global("resumed"), "r");
    // coroutine.resume raises an error for an argument that is not a coroutine instead of
    // returning false, so it is the pcall that reports the failure.
    EXPECT_EQ(global("badOk"), "false");
    EXPECT_NE(global("badMessage").find("coroutine expected"), std::string::npos) << global("badMessage");
}
