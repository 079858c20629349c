// View switching between the city, the world map and the fight, driven from the scripts
// with real templates in a real bundle.
#include <gtest/gtest.h>

#include <iostream>

#include "engine/lua/LuaRuntime.h"
#include "src/script/LuaManager.h"
#include "src/startup/ScenceManager.h"
#include "tests/support/AssetWorld.h"

using asset_testing::AssetWorld;
using asset_testing::Template;
using game::ScenceManager;

namespace {
// Prepares a world whose single bundle holds one template for the city and one for the world map,
// then adds the script manager and the view manager to the host. The tests switch views through
// scripts and check the objects from C++.
class ScenceSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        // The roots are named City and Map, unlike their files, so the instances appear in the
        // scene as City(Clone) and Map(Clone).
        w.Bundle("views", {{"City_Pre_Main.prefab", Template("City")}, {"WorldMap.prefab", Template("Map")}});
        w.Manifest({"views"});
        w.Map("resmap_prefab.txt",
              {{"City_Pre_Main", "views", "City_Pre_Main"}, {"WorldMap", "views", "WorldMap"}});
        // The bundle, manifest and name map have to be written before this call, and the managers
        // are added only once it has succeeded.
        ASSERT_TRUE(w.Ready());
        w.Host()->gameObject()->AddComponent<game::LuaManager>();
        w.Host()->gameObject()->AddComponent<ScenceManager>();
    }
    bool Run(const std::string& code) { return w.RunScript(code); }
    // Counts exact matches over the whole console, so expected numbers are totals since the world
    // was created.
    int Count(const std::string& line) {
        int n = 0;
        for (const auto& t : w.world.console().Texts()) n += t == line;
        return n;
    }
    AssetWorld w;
};
}  // namespace

TEST_F(ScenceSwitch, CityOnceWorldMapAnewFightHidesTheCity) {
    ScenceManager* views = ScenceManager::instance;
    ASSERT_NE(views, nullptr);
    // No frame runs between this script and the checks after it, so the city object must exist as
    // soon as Change returns. A failed assert in the script makes Run return false.
    ASSERT_TRUE(Run(R"(
        assert(ScenceManager.instance ~= nil)
        ScenceManager.instance:Change("city")
        assert(ScenceManager.instance.cityScence == nil, "no city view component before the city view exists")
    )"));
    engine::GameObject* city = views->cityObject();
    ASSERT_NE(city, nullptr);
    EXPECT_EQ(city->name(), "City(Clone)");
    EXPECT_TRUE(city->activeSelf());
    EXPECT_EQ(Count("<CityLoad> Loading Start!"), 1);
    EXPECT_EQ(Count("<CityLoad> CityMain Inited!"), 1);

    ASSERT_TRUE(Run("ScenceManager.instance:Change('worldmap')"));
    engine::GameObject* first = views->worldMapObject();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(city->activeSelf());
    ASSERT_TRUE(Run("ScenceManager.instance:Change('worldmap')"));
    // Give the replaced map a frame to leave the scene before looking it up by name.
    w.world.Frames(1);
    EXPECT_NE(views->worldMapObject(), nullptr);
    EXPECT_NE(views->worldMapObject(), first) << "a second switch makes a new map";
    EXPECT_EQ(engine::GameObject::Find("Map(Clone)"), views->worldMapObject()) << "and the first one is gone";

    ASSERT_TRUE(Run("ScenceManager.instance:Change('city')"));
    w.world.Frames(1);
    EXPECT_EQ(views->worldMapObject(), nullptr);
    EXPECT_EQ(views->cityObject(), city);
    EXPECT_TRUE(city->activeSelf());
    EXPECT_EQ(Count("<CityLoad> Loading Start!"), 1) << "the hidden city is shown again, not loaded";

    // Going to the fight drops the map but only keeps the city hidden; its object stays for the
    // next switch.
    ASSERT_TRUE(Run("ScenceManager.instance:Change('worldmap'); ScenceManager.instance:Change('fight')"));
    w.world.Frames(1);
    EXPECT_EQ(views->worldMapObject(), nullptr);
    EXPECT_FALSE(city->activeSelf());

    ASSERT_TRUE(Run("ScenceManager.instance:Change('market')"));
    EXPECT_FALSE(city->activeSelf()) << "another name changes nothing";
    EXPECT_FALSE(Run("ScenceManager.instance.cityScence = nil")) << "the views are read-only";
}

TEST(ScenceSwitchMissing, AMissingCityTemplateLeavesNoCityAndReportsNoSuccess) {
    AssetWorld w;
    // The bundle is empty and no name map is written, so the city name leads to no template. The
    // start line is still logged, because it comes before the load, while the success line must
    // stay out.
    w.Bundle("views", {});
    w.Manifest({"views"});
    ASSERT_TRUE(w.Ready());
    auto* views = w.Host()->gameObject()->AddComponent<ScenceManager>();
    views->Change("city");
    EXPECT_EQ(views->cityObject(), nullptr);
    EXPECT_TRUE(w.Logged("<CityLoad> Loading Start!"));
    EXPECT_TRUE(w.Logged("<LoadPrefab> City_Pre_Main is not found"));
    EXPECT_FALSE(w.Logged("<CityLoad> CityMain Inited!"));
}
