#include <gtest/gtest.h>

#include <iostream>

#include "engine/lua/LuaRuntime.h"
#include "src/script/LuaManager.h"
#include "tests/assets/AssetWorld.h"

using asset_testing::AssetWorld;
using asset_testing::Template;

namespace {
class ScriptAccess : public ::testing::Test {
protected:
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
    bool Run(const std::string& code) {
        const size_t before = w.world.console().Texts().size();
        bool ok = game::LuaManager::instance->lua->DoString(code, "=test");
        auto texts = w.world.console().Texts();
        for (size_t i = before; !ok && i < texts.size(); ++i) std::cerr << "script: " << texts[i] << "\n";
        return ok;
    }
    AssetWorld w;
};
}  // namespace

TEST_F(ScriptAccess, ScriptsDriveTheRegistry) {
    ASSERT_TRUE(Run(R"lua(
        local list = ResourceManager.m_AssetBundleNameList
        assert(list.Length == 3 and list[0] == "first", tostring(list.Length))
        assert(ResourceManager.m_AssetBundleManifest:GetAllAssetBundles().Length == 3)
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
    EXPECT_TRUE(w.Logged("LoadAB_NoDependencies is null path:[" + w.Streaming("c_tex") + "]"));
    for (int i = 0; i < 4; ++i) w.world.Frames(1);
    ASSERT_TRUE(Run(R"lua(
        assert(table.concat(reports, ",") == "first 1/3,_temp 2/3,third 3/3", table.concat(reports, ","))
        assert(arrived == "Hero", tostring(arrived))
    )lua"));
}

TEST_F(ScriptAccess, ScriptsDriveObjectPools) {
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
