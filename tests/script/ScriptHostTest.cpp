/*
 * Tests the script side of the game, from unmasking script bytes and finding script files up to a
 * running LuaManager. A host test writes the files it needs into the world's folders, runs a Lua
 * chunk, lets time pass with world.Frames and reads the outcome from Lua globals or the captured
 * console. LuaManager::instance is the state the helpers share: it is made on first use, and after
 * its game object is destroyed the next chunk starts a new runtime. Results go into globals,
 * because a chunk's locals end with it.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <iostream>

#include "engine/core/AsyncOperation.h"
#include "engine/core/Time.h"
#include "engine/lua/LuaBindings.h"
#include "engine/scene/GameObject.h"
#include "src/script/LuaFun.h"
#include "src/script/LuaLoader.h"
#include "src/script/LuaManager.h"
#include "src/script/ScriptMask.h"
#include "src/storage/LogUtil.h"
#include "src/storage/PathUtil.h"
#include "tests/support/TestWorld.h"

using namespace game;
using testing_support::TestWorld;

namespace {
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The world is a member, so it exists before SetUp asks for the log path and is still there when
// TearDown closes the log.
class ScriptHost : public ::testing::Test {
protected:
    void SetUp() override { LogUtil::Create(PathUtil::LogPath()); }
    void TearDown() override { LogUtil::Close(); }

    // The name may carry a subfolder such as "Runtime/B.lua". Writing the same name twice replaces
    // the script, which the Main test relies on.
    void Package(const std::string& name, const std::string& code) {
        world.dir().Write("package/StreamingAssets/Lua/" + name, code);
    }
    void Local(const std::string& name, const std::string& code) {
        world.dir().Write("persistent/LocalResources/Lua/" + name, code);
    }
    // Returns whatever instance holds after AddComponent, so the component has to register itself
    // during that call. Tests that destroy the host count on this to get a new runtime.
    LuaManager* Host() {
        if (!LuaManager::instance) engine::GameObject::Create("host")->AddComponent<LuaManager>();
        return LuaManager::instance;
    }
    // Runs a chunk in the host's runtime; false when it failed (reported to the game log).
    bool Run(const std::string& code) {
        // Counted before Host() so that a failing first chunk also prints what the creation of the
        // host logged.
        const size_t before = world.console().Texts().size();
        // Lua takes a chunk name that starts with "=" as it stands, so messages from these chunks
        // point at "test:" and a line number.
        bool ok = Host()->lua->DoString(code, "=test");
        auto texts = world.console().Texts();
        for (size_t i = before; !ok && i < texts.size(); ++i) std::cerr << "script: " << texts[i] << "\n";
        return ok;
    }
    // Converts the value before popping it and leaves the stack as high as it was. Otherwise the
    // checks against kBaseTop would fail after a read. A global that was never set arrives as nil.
    engine::Value Global(const std::string& name) {
        lua_State* L = Host()->lua->state();
        lua_getglobal(L, name.c_str());
        engine::Value v = engine::lua::ToValue(L, -1);
        lua_pop(L, 1);
        return v;
    }
    bool Logged(const std::string& text) { return world.console().Contains(text); }

    TestWorld world;
};
}  // namespace

TEST(ScriptMask, DescramblingDropsTheMarkerAndEndsWithTwoLineFeeds) {
    struct Case {
        std::string in, out;
    };
    // Applying the mask twice gives the byte back, so this is the one-byte text that descrambles
    // to "a".
    const std::string a = std::string(1, static_cast<char>('a' ^ kScriptMask));
    // The two marker bytes go and two line feeds come, so the length stays the same: 2 + 3 bytes
    // in, "aaa" plus 2 out. The marker with nothing behind it still yields the two line feeds.
    const Case cases[] = {
        {std::string("\x04\x41", 2) + a + a + a, "aaa\n\n"},
        {std::string("\x04\x42xyz", 5), std::string("\x04\x42xyz", 5)},  // not the marker: unchanged
        {std::string("\x04", 1), std::string("\x04", 1)},                // too short: unchanged
        {"", ""},
        {std::string("\x04\x41", 2), "\n\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(DescrambleScript(Bytes(c.in))), c.out);
    // The source ends in a comment without a line feed. The round trip is therefore not an exact
    // inverse: the text returns with two line feeds more, which Lua reads as blank space.
    const std::string source = "print('hi')\n-- end";
    EXPECT_EQ(Text(DescrambleScript(ScrambleScript(Bytes(source)))), source + "\n\n") << "the packer's output reads back";
}

// A exists under both roots, so its result shows which one is preferred. B, C and D each exist in
// a single place and show that this place is searched at all.
TEST_F(ScriptHost, LoaderSearchesLocalThenRuntimeFolderThenPackage) {
    Package("A.lua", "return 'package'");
    Local("A.lua", "return 'local'");
    Package("Runtime/B.lua", "return 'package runtime'");
    Local("Runtime/C.lua", "return 'local runtime'");
    world.dir().Write("package/StreamingAssets/Lua/D.lua", Text(ScrambleScript(Bytes("return 'scrambled'"))));
    LuaLoader loader;
    EXPECT_EQ(Text(*loader.ReadFile("A")), "return 'local'") << "a downloaded script wins";
    EXPECT_EQ(Text(*loader.ReadFile("B")), "return 'package runtime'");
    // Asking with the extension finds the same kind of file as asking without it, so ".lua" is not
    // appended twice.
    EXPECT_EQ(Text(*loader.ReadFile("C.lua")), "return 'local runtime'");
    // The two extra line feeds show that the file went through descrambling and was not handed out
    // raw.
    EXPECT_EQ(Text(*loader.ReadFile("D")), "return 'scrambled'\n\n");
    // A script found nowhere gives an empty result rather than an exception, and the log names the
    // package path, the last place tried.
    EXPECT_FALSE(loader.ReadFile("Nowhere"));
    EXPECT_TRUE(Logged("Package-LuaReadFile null:" + PathUtil::PackageToLuaPath("Nowhere")));
}

TEST_F(ScriptHost, LibrariesAndModulesAreThereWithoutFiles) {
    // The expected numbers follow from the libraries: lpeg returns the position after the match,
    // so two matched characters give 3; 0xff and 0x0f share the low four bits, 15; tobit reads
    // 0xffffffff as a signed 32-bit number, -1. The global ok is set last, so it is true only if
    // no assert before it failed.
    ASSERT_TRUE(Run(R"(
        local safe = require "cjson.safe"
        local cjson = require "cjson"
        assert(safe.decode("{") == nil, "cjson.safe gives nil on bad text")
        assert(cjson.encode({1, 2}) == "[1,2]")
        assert(require("lpeg").match(require("lpeg").P("ab"), "abc") == 3)
        assert(require("socket.core") ~= nil)
        assert(bit.band(0xff, 0x0f) == 15 and bit.tobit(0xffffffff) == -1)
        assert(type(pb.encode) == "function")
        ok = true)"));
    EXPECT_TRUE(Global("ok").asBool());
}

// Covers three ways to fail: a module that does not compile, one that raises while it runs and one
// that does not exist. Each gives false to the caller, and the last chunk shows that the same
// runtime still works.
TEST_F(ScriptHost, RequireUsesTheGameLoaderAndErrorsReachTheGameLog) {
    Package("Mod.lua", "return {value = 42}");
    Package("Broken.lua", "this is not lua");
    Package("Raises.lua", "local function inner() error('went wrong') end\ninner()");
    ASSERT_TRUE(Run("v = require('Mod').value"));
    EXPECT_EQ(Global("v").asInt(), 42);
    EXPECT_FALSE(Run("require 'Broken'"));
    EXPECT_TRUE(Logged("Broken"));
    EXPECT_FALSE(Host()->DoFile("Raises.lua"));
    EXPECT_TRUE(Logged("went wrong"));
    EXPECT_TRUE(Logged("stack traceback:")) << "errors come with their traceback";
    EXPECT_FALSE(Run("require 'Missing'"));
    EXPECT_TRUE(Logged("no script 'Missing'"));
    EXPECT_TRUE(Run("alive = true")) << "the runtime goes on after errors";
}

// The host keeps the main stack's reserved slots, so calls made from native code while no
// script runs find their traceback handler and the handle cache there.
TEST_F(ScriptHost, CallsFromNativeCodeFindTheReservedSlotsOfTheMainStack) {
    lua_State* L = Host()->lua->state();
    // Nothing but the reserved slots may be on the stack here. The same check at the end shows
    // that the calls in between, failing ones included, left nothing behind.
    EXPECT_EQ(lua_gettop(L), engine::lua::LuaRuntime::kBaseTop);
    EXPECT_EQ(lua_type(L, engine::lua::LuaRuntime::kTracebackSlot), LUA_TFUNCTION);
    EXPECT_EQ(lua_type(L, engine::lua::LuaRuntime::kHandleCacheSlot), LUA_TTABLE);
    ASSERT_TRUE(Run("seen = {} function keep(o) seen[#seen + 1] = o end "
                    "function fails(n) local function deep() error('failed ' .. n) end deep() end"));
    lua_getglobal(L, "fails");
    engine::lua::LuaFunction fails(*Host()->lua, -1);
    lua_getglobal(L, "keep");
    engine::lua::LuaFunction keep(*Host()->lua, -1);
    // Building a LuaFunction leaves the Lua function on the stack, so both are popped here. The
    // two objects stay callable afterwards, so they do not depend on those stack positions.
    lua_pop(L, 2);
    // The error is raised one call deeper, in deep. Invoke turns it into false, and the text is
    // 'failed ' joined with the argument 7.
    EXPECT_FALSE(fails.Invoke(7));
    EXPECT_TRUE(Logged("failed 7"));
    EXPECT_TRUE(Logged("stack traceback:"));
    engine::Object* o = Host()->gameObject();
    EXPECT_TRUE(keep.Invoke(o));
    EXPECT_TRUE(keep.Invoke(o));
    // The second test uses rawequal because == could be answered by an __eq metamethod. Only
    // rawequal shows that both pushes gave the very same Lua value.
    EXPECT_TRUE(Run("same = seen[1] == seen[2] and rawequal(seen[1], seen[2])"));
    EXPECT_TRUE(Global("same").asBool()) << "one object, one handle";
    EXPECT_EQ(lua_gettop(L), engine::lua::LuaRuntime::kBaseTop);
}

TEST_F(ScriptHost, InitStartRunsMainAndWarnsWhenMainIsMissing) {
    Package("Main.lua", "order = {'file'}\nfunction Main() order[#order + 1] = 'Main' end");
    Host()->InitStart();
    // One entry comes from running the file and one from the call of Main, so 2 means that both
    // happened, once each.
    EXPECT_EQ(Global("order").asList().size(), 2u);
    EXPECT_NE(Host()->loop, nullptr) << "the looper runs";
    // Main is still defined from the first run. The warning can therefore appear only if StartMain
    // runs the file again, which sets Main to nil.
    Package("Main.lua", "Main = nil -- a Main.lua without Main");
    Host()->StartMain();
    EXPECT_TRUE(Logged("Lua function Main not exists"));
}

TEST_F(ScriptHost, EventTablesRunHandlersInOrderAndSurviveSelfRemoval) {
    Host()->StartLooper();
    // The locals are declared before the functions are assigned so that b can name itself in its
    // own body. Handlers added with an owner receive it as first argument; those added without one
    // start at dt, as the FixedUpdateBeat handler shows. The failing handler is added last to
    // UpdateBeat.
    ASSERT_TRUE(Run(R"(
        calls = {}
        local a, b, c
        a = function(self, dt, udt) calls[#calls + 1] = "a" end
        b = function(self, dt) calls[#calls + 1] = "b"; UpdateBeat:Remove(b, self) end
        c = function(self, dt) calls[#calls + 1] = "c:" .. string.format("%.3f", dt) end
        local owner = {}
        UpdateBeat:Add(a, owner)
        UpdateBeat:Add(b, owner)
        UpdateBeat:Add(c, owner)
        LateUpdateBeat:Add(function() calls[#calls + 1] = "late" end)
        FixedUpdateBeat:Add(function(dt) calls[#calls + 1] = "fixed:" .. string.format("%.2f", dt) end)
        UpdateBeat:Add(function() error("handler fails") end))"));
    world.Frames(2);
    std::vector<std::string> calls;
    // Kept in a named variable so that the list lives through the loop. Before C++23, a range-for
    // over Global("calls").asList() would drop the temporary Value before the first pass.
    const engine::Value list = Global("calls");
    for (const auto& v : list.asList()) calls.push_back(v.asString());
    // Frame 1: the looper starts; each frame after: fixed step(s), update, late.
    ASSERT_GE(calls.size(), 4u);
    // c stands right behind b. If the removal shifted the list under the running loop, c would
    // miss that frame and be counted once instead of twice.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "b"), 1) << "b removed itself; c still ran";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "c:0.033"), 2);
    // A frame of about 0.033 s does not hold a whole number of 0.02 s steps, so the count is
    // checked as a lower bound.
    EXPECT_GE(std::count(calls.begin(), calls.end(), "fixed:0.02"), 2);
    EXPECT_TRUE(Logged("UpdateBeat: ")) << "a failing handler is reported";
    EXPECT_TRUE(Logged("handler fails"));
}

TEST_F(ScriptHost, ScriptRoutinesWaitInEveryKindAndStop) {
    Host();
    // StartCoroutine runs the body at once up to its first wait, which is why the first marks
    // carry frame 0. The endless routine is stopped while it waits in its first step, so "tick"
    // must not turn up in the log.
    ASSERT_TRUE(Run(R"(
        log = {}
        local function mark(s) log[#log + 1] = s .. "@" .. Engine.Time.frameCount end
        flag = false
        inner = StartCoroutine(function()
          mark("inner1"); coroutine.step(); mark("inner2")
        end)
        StartCoroutine(function(a, b)
          mark("start " .. a .. b)
          coroutine.yield()
          mark("frame")
          coroutine.wait(0.1)
          mark("seconds")
          coroutine.yield(WaitForEndOfFrame())
          mark("eof")
          coroutine.yield(WaitForFixedUpdate())
          mark("fixed")
          coroutine.yield(WaitUntil(function() return flag end))
          mark("until")
          coroutine.yield(inner)
          mark("after inner")
        end, "x", "y")
        endless = StartCoroutine(function() while true do coroutine.step(); mark("tick") end end)
        StopCoroutine(endless))"));
    // After six frames the long routine is parked in WaitUntil, because flag is still false.
    // Setting it between frames 6 and 7 makes the expected "until@7".
    world.Frames(6);
    Run("flag = true");
    world.Frames(2);
    std::vector<std::string> log;
    const engine::Value list = Global("log");
    for (const auto& v : list.asList()) log.push_back(v.asString());
    // The wait of 0.1 s begins in frame 1 and takes three frames of about 0.033 s, so it ends in
    // frame 4. The end of that frame is still frame 4, and the next fixed step falls in frame 5.
    const std::vector<std::string> expected = {"inner1@0", "start xy@0", "inner2@1", "frame@1", "seconds@4",
                                               "eof@4", "fixed@5", "until@7", "after inner@8"};  // an ended routine: one frame
    EXPECT_EQ(log, expected);
}

TEST_F(ScriptHost, ScriptRoutinesWaitForAsynchronousOperations) {
    Host();
    // The scripts get handles from the raw pointers and no share in the ownership. That is why
    // dropped.reset() below really ends the operation while a routine is waiting for it.
    auto loading = std::make_shared<engine::AsyncOperation>();
    auto dropped = std::make_shared<engine::AsyncOperation>();
    lua_State* L = Host()->lua->state();
    engine::lua::PushObject(L, loading.get());
    lua_setglobal(L, "loading");
    engine::lua::PushObject(L, dropped.get());
    lua_setglobal(L, "dropped");
    ASSERT_TRUE(Run(R"(
        log = {}
        local function mark(s) log[#log + 1] = s .. "@" .. Engine.Time.frameCount end
        StartCoroutine(function()
          mark("wait " .. tostring(loading.isDone) .. " " .. loading.progress)
          coroutine.yield(loading)
          mark("loaded " .. tostring(loading.isDone) .. " " .. loading.progress)
        end)
        StartCoroutine(function()
          coroutine.yield(dropped)
          mark("dropped")
        end))"));
    world.Frames(2);
    loading->SetProgress(0.5f);
    ASSERT_TRUE(Run("half = loading.progress"));
    EXPECT_DOUBLE_EQ(Global("half").asNumber(), 0.5);
    loading->Complete();
    world.Frames(1);
    dropped.reset();  // gone before completing: the wait ends rather than hanging
    world.Frames(1);
    std::vector<std::string> log;
    const engine::Value list = Global("log");
    for (const auto& v : list.asList()) log.push_back(v.asString());
    // Completion comes after frame 2, so the routine resumes in frame 3 and sees progress 1.0
    // although 0.5 was the last value set. The reset comes after frame 3, so the other wait ends
    // in frame 4.
    const std::vector<std::string> expected = {"wait false 0.0@0", "loaded true 1.0@3", "dropped@4"};
    EXPECT_EQ(log, expected);
}

TEST_F(ScriptHost, RoutinesAndCallbacksEndWithTheRuntime) {
    ASSERT_TRUE(Run("StartCoroutine(function() while true do coroutine.step() end end)"));
    world.Frames(1);
    engine::DestroyImmediate(Host()->gameObject());
    // No frame runs between the destruction and this check, so the routines have to be gone by the
    // time DestroyImmediate returns.
    EXPECT_EQ(world.engine().routineCount(), 0u);
    EXPECT_TRUE(Logged("LuaManager.OnDestroy"));
    world.Frames(2);  // nothing left to run, nothing crashes
}

TEST_F(ScriptHost, CachedFunctionsBindAtFirstUseAndDropAClosedRuntime) {
    // The cache is static and outlives a test, so it is emptied here and again at the end.
    LuaFun::Destroy();
    EXPECT_EQ(LuaFun::gameWave(), nullptr) << "not defined yet";
    ASSERT_TRUE(Run("n = 0; GameControl = {GameWave = function() n = n + 1 end, Start = function() n = n + 10 end}"));
    ASSERT_NE(LuaFun::gameWave(), nullptr) << "resolved again at the next use";
    LuaFun::Call(LuaFun::gameStart());
    ASSERT_TRUE(Run("GameControl.Start = function() n = n + 100 end"));
    LuaFun::Call(LuaFun::gameStart());
    // Both calls reach the first Start, 10 + 10 = 20. Looking the function up again for the second
    // call would give 110.
    EXPECT_EQ(Global("n").asInt(), 20) << "the cache keeps the function it found first";
    auto stale = LuaFun::gameStart();

    // A new runtime: the cached reference of the closed one is skipped and looked up anew.
    engine::DestroyImmediate(Host()->gameObject());
    // The copy taken before the destruction outlives its runtime. Calling it must do nothing and
    // give nil, not touch the closed Lua state.
    EXPECT_FALSE(stale->callable());
    EXPECT_TRUE(stale->Call({}).isNil());
    ASSERT_TRUE(Run("n = 0; GameControl = {Start = function() n = n + 1 end}"));
    LuaFun::Call(LuaFun::gameStart());
    EXPECT_EQ(Global("n").asInt(), 1);
    LuaFun::Destroy();
}

TEST_F(ScriptHost, ScriptsReachTheStartupClasses) {
    // Assigning 0 to Const.ResourceMode reads back as 1, so the write does not simply store its
    // value. SetInt(3, 7) on an empty ShareData makes the array long enough for index 3, so its
    // Length is 4. The error text is passed as the assert's message, so a mismatch prints what was
    // really raised.
    ASSERT_TRUE(Run(R"(
        Global.AddValue("k", "v")
        assert(Global.GetValue("k") == "v" and Global.GetValue("none") == "")
        Const.ResourceMode = 0
        assert(Const.ResourceMode == 1)
        assert(Const.AppPrefix == Const.AppName .. "_")
        local ini = IniUtil.New()
        assert(ini:ReadValue("x", "default") == "default")
        assert(ini:OpenFromMemory("a=1\nb=2"))
        assert(ini:ReadValue("b", "") == "2")
        assert(PathUtil.LocalLuaPath("Main") == PathUtil.LocalLuaPath("Main.lua"))
        local ok, err = pcall(function() return TableUtil.New():GetValue(0, 0) end)
        assert(not ok and err:find("Invalid search request : recordLine:0 columNum:0"), err)
        local s = Engine.GameObject.New("s"):AddComponent("ShareData")
        s:SetInt(3, 7)
        assert(s.intValue.Length == 4 and s.intValue[3] == 7)
        assert(s:GetValue("none") == nil)
        done = true)"));
    EXPECT_TRUE(Global("done").asBool());
}

TEST_F(ScriptHost, BoundCallsAndHelpers) {
    ASSERT_TRUE(Run(R"(
        got = {}
        local d = Engine.GameObject.New("button"):AddComponent("LuaDelegateSelf")
        d.param = 7
        d:Execute()  -- nothing set yet: nothing happens
        d.execute = function(v) got[#got + 1] = v end
        d:Execute()
        LuaHelper.OnJsonCallFunc('{"a":1}', function(text) got[#got + 1] = text end)
        assert(LuaHelper.GetType("GameManager") == GameManager, "the class table itself")
        assert(LuaHelper.GetType("NoSuchClass") == nil))"));
    const engine::Value got = Global("got");
    // Exactly two entries, from three Execute and callback calls with a function set or passed and
    // one Execute before that: the early one must add nothing.
    ASSERT_EQ(got.asList().size(), 2u);
    EXPECT_EQ(got.asList()[0].asInt(), 7);
    EXPECT_EQ(got.asList()[1].asString(), "{\"a\":1}");
    EXPECT_TRUE(Logged("OnJsonCallback data:>>{\"a\":1} lenght:>>7"));
}

TEST_F(ScriptHost, EngineCoreFromScripts) {
    world.dir().Write("package/Scenes/other.json", R"({"name": "other", "roots": [{"name": "Fresh"}]})");
    // The globals, held among them, must survive into the second chunk. Without this call the
    // scene change would take the host's object along with the old scene.
    Host()->gameObject()->DontDestroyOnLoad();  // the runtime outlives the scene change
    ASSERT_TRUE(Run(R"(
        local go = Engine.GameObject.New("Panel")
        local child = Engine.GameObject.New("Label")
        child.transform:SetParent(go.transform, false)
        assert(go.transform:Find("Label").gameObject == child)
        child.transform.localPosition = Engine.Vector3.New(1, 2, 3)
        assert(child.transform.localPosition == Engine.Vector3.New(1, 2, 3))
        child:SetActive(false)
        assert(child.activeSelf == false and go.activeInHierarchy)
        Engine.Object.Destroy(child)
        Engine.Debug.Log("from script")
        Engine.PlayerPrefs.SetInt("coins", 12)
        assert(Engine.PlayerPrefs.GetInt("coins") == 12 and Engine.PlayerPrefs.GetInt("none", 5) == 5)
        assert(Engine.Time.frameCount == 0 and Engine.Screen.width > 0)
        assert(Engine.Input.GetKeyDown(Engine.KeyCode.Escape) == false)
        held = child
        Engine.SceneManager.LoadScene("other"))"));
    // Gives the destruction of child and the scene change a frame to take effect before the second
    // chunk looks at them.
    world.Frames(1);
    EXPECT_TRUE(world.console().Contains("from script"));
    // The Lua variable still holds a handle, but its object is gone. IsNull recognises that, and
    // reading a member raises a Lua error that pcall can catch.
    ASSERT_TRUE(Run(R"(
        assert(IsNull(held), "the destroyed child reads as null")
        local ok, err = pcall(function() return held.name end)
        assert(not ok and err:find("destroyed GameObject"), err)
        assert(Engine.SceneManager.GetActiveSceneName() == "other"))"));
}

TEST_F(ScriptHost, AComponentIsNamedAfterItsObject) {
    // The component has no name of its own: reading gives the object's name, and writing renames
    // the object.
    ASSERT_TRUE(Run(R"(
        local d = Engine.GameObject.New("Panel"):AddComponent("ShareData")
        assert(d.name == "Panel", tostring(d.name))
        d.name = "Renamed"
        assert(d.gameObject.name == "Renamed"))"));
}
