/*
 * Lua chunks run inside a simulated asset world, to check what scripts see of the resource
 * registry, the object pools and the toolbox functions. The fixture lays out bundles, manifest and
 * name map first and adds the script manager last, so scripts start against a finished world. A
 * Lua assert that fails makes the chunk fail, which the surrounding ASSERT_TRUE turns into a test
 * failure. Globals set by one chunk are still there for the next chunk of the same test, and that
 * is how results arriving later are read back. Log lines and engine objects are checked from the
 * C++ side.
 */
#include <gtest/gtest.h>

#include <iostream>

#include "engine/lua/LuaRuntime.h"
#include "src/script/LuaManager.h"
#include "tests/support/AssetWorld.h"

using asset_testing::AssetWorld;
using asset_testing::Template;

namespace {
class ScriptAccess : public ::testing::Test {
protected:
    // The names are uneven on purpose: "_temp" is in the manifest without a bundle behind it, and
    // "c_mesh" has a bundle but is not in the manifest. The manifest's three names are the 3 that
    // the tests expect as list length and as progress total.
    void SetUp() override {
        w.Bundle("c_mesh", {});
        w.Bundle("first", {{"Hero.prefab", Template("Hero")}});
        w.Bundle("third", {{"Note.txt", "third"}});
        w.Manifest({"first", "_temp", "third"});
        w.Map("resmap_prefab.txt", {{"Hero", "first", "Hero"}});
        ASSERT_TRUE(w.Ready());
        w.world.engine().activeScene();
        w.Host()->gameObject()->AddComponent<game::LuaManager>();
    }
    bool Run(const std::string& code) { return w.RunScript(code); }
    AssetWorld w;
};
}  // namespace

TEST_F(ScriptAccess, ScriptsDriveTheRegistry) {
    // The expected reference count of 3 depends on the calls made before it, so adding or moving a
    // load that touches "first" can change it. `reports` and `arrived` are globals because they
    // are filled by callbacks and read by the second chunk.
    ASSERT_TRUE(Run(R"lua(
        local list = ResourceManager.m_AssetBundleNameList
        assert(list.Length == 3 and list[0] == "first", tostring(list.Length))
        assert(ResourceManager.m_AssetBundleManifest:GetAllAssetBundles().Length == 3)
        assert(ResourceManager.m_Dependencies ~= nil and ResourceManager.instance ~= nil)
        reports = {}
        function LoginModOnLoadAssetBundleProc(name, i, n) reports[#reports + 1] = name .. " " .. i .. "/" .. n end
        ResourceManager.LoadAllAssetBundle()
        local hero = ResourceManager.LoadPrefab("Hero")
        assert(hero.name == "Hero")
        local info = ResourceManager.GetLoadedAssetBundle("first")
        assert(info.m_ReferencedCount == 3, tostring(info.m_ReferencedCount))
        assert(ResourceManager.LoadFile("Note", "third", "") .text == "third")
        assert(ResourceManager.LoadPrefab("Nobody") == nil)
        ResourceManager.instance:LoadPrefabAsyn("Hero", function(go) arrived = go.name end)
        ResourceManager.dump()
    )lua"));
    EXPECT_TRUE(w.Logged("<LoadPrefab> Nobody is not found"));
    EXPECT_FALSE(w.Logged("LoadAssetBundle abname:_temp"))
        << "names starting with _ are reported, not opened";
    // No bundle called "c_tex" was laid out in SetUp, unlike "c_mesh", so this message with its
    // full path is expected.
    EXPECT_TRUE(w.Logged("LoadAB_NoDependencies is null path:[" + w.Streaming("c_tex") + "]"));
    // Loading with progress reports and the asynchronous prefab load finish over later frames, so
    // the world has to advance before the results are read.
    for (int i = 0; i < 4; ++i) w.world.Frames(1);
    // Progress counts from 1 up to the manifest length, and "_temp" still takes its turn as 2/3
    // although it is not opened.
    ASSERT_TRUE(Run(R"lua(
        assert(table.concat(reports, ",") == "first 1/3,_temp 2/3,third 3/3", table.concat(reports, ","))
        assert(arrived == "Hero", tostring(arrived))
    )lua"));
}

TEST_F(ScriptAccess, ScriptsDriveObjectPools) {
    // The template must be loaded before the pool is created from it. What comes out of the pool
    // is an active clone, hence "Hero(Clone)"; releasing it switches it off, and an unknown pool
    // name gives nil instead of an error.
    ASSERT_TRUE(Run(R"lua(
        local pools = Engine.GameObject.New("Pools"):AddComponent("ObjectPoolManager")
        local tpl = ResourceManager.LoadPrefab("Hero")
        local pool = pools:CreatePool("heroes", 2, tpl)
        assert(pools:GetPool("heroes") == pool)
        local a = pools:Get("heroes")
        assert(a.activeSelf and a.name == "Hero(Clone)")
        pools:Release("heroes", a)
        assert(not a.activeSelf)
        assert(pools:Get("nobody") == nil)
    )lua"));
}

// The scripts' toolbox reaches open bundles, frees what nothing holds and calls scripts by name.
TEST_F(ScriptAccess, UtilsLoadsTemplatesFreesUnusedAssetsAndCallsScriptsByName) {
    // Utils.LoadAsset gives nil both for an unknown asset in an open bundle and for a bundle that
    // was not opened. With two arguments Sum gets nil for c and returns 1 + 2 + 0 = 3; with three
    // it returns 6. A dotted name such as "Game.Name" is followed through the table. `note` stays
    // global so that it keeps the text asset in use after this chunk ends.
    ASSERT_TRUE(Run(R"lua(
        ResourceManager.LoadAssetBundle("first")
        ResourceManager.LoadAssetBundle("third")
        assert(Utils.LoadAsset("first", "Hero").name == "Hero")
        assert(Utils.LoadAsset("first", "Nobody") == nil)
        assert(Utils.LoadAsset("closed", "Hero") == nil)
        note = ResourceManager.LoadFile("Note", "third", "")
        assert(note.text == "third")
        function Sum(a, b, c) return a + b + (c or 0) end
        Game = {Name = function(prefix) return prefix .. "!" end}
        assert(Utils.ExcuteLuaFunction("Sum", 1, 2) == 3)
        assert(Utils.ExcuteLuaFunction("Sum", 1, 2, 3) == 6)
        assert(Utils.ExcuteLuaFunction("Game.Name", "hi") == "hi!")
        assert(Utils.ExcuteLuaFunction("Missing.Function") == nil)
    )lua"));
    EXPECT_TRUE(w.Logged("Lua function Missing.Function not exists"));
    engine::AssetBundle* third = engine::AssetBundle::FindLoaded("third");
    ASSERT_NE(third, nullptr);
    engine::Object* loaded = third->LoadAsset("Note", engine::AssetType::TextAsset);
    ASSERT_NE(loaded, nullptr);
    // Watched without holding it: a weak handle would count as a user.
    std::weak_ptr<engine::detail::ObjectAnchor> text = loaded->anchor();

    // Held by a script: kept. Let go and collected: the next clear destroys it.
    ASSERT_TRUE(Run("Utils.ClearMemory()"));
    EXPECT_FALSE(text.expired()) << "a script still holds the text asset";
    // Setting `note` to nil only drops the Lua reference. The handle behind it goes when the
    // collector runs, so collectgarbage() has to come before ClearMemory(). From here on the raw
    // pointer `loaded` must not be used.
    ASSERT_TRUE(Run("note = nil collectgarbage() Utils.ClearMemory()"));
    EXPECT_TRUE(text.expired()) << "nothing held it any more";
    ASSERT_TRUE(Run(R"lua(
        assert(ResourceManager.LoadFile("Note", "third", "").text == "third", "it loads again on demand")
        assert(Utils.LoadAsset("first", "Hero").name == "Hero", "templates stay")
    )lua"));
}
