// Preferences scoped per account, the clock, device facts and the console.
#include <gtest/gtest.h>

#include "engine/core/DateTime.h"
#include "engine/platform/Application.h"
#include "engine/platform/PlayerPrefs.h"
#include "src/common/Const.h"
#include "src/utils/Utils.h"
#include "tests/support/TestWorld.h"

using engine::PlayerPrefs;
using game::Const;
using game::Utils;

namespace {
// Const and PlayerPrefs are static state shared by the whole test process, so the fixture sets the
// account before a test and clears it afterwards. TearDown runs before the members are destroyed,
// which means the preferences are closed while world still exists.
class UtilsPrefs : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes first so that values left by an earlier test cannot reach this one.
        Const::Reset();
        Const::AppPrefix = "x_";
        Const::userid = "42";
    }
    void TearDown() override {
        PlayerPrefs::Close();
        Const::Reset();
    }
    testing_support::TestWorld world;
};
}  // namespace

TEST_F(UtilsPrefs, KeysCarryThePrefixAndTheAccount) {
    // The key is the prefix, the account, an underscore and the name: "x_" + "42" + "_" + "music".
    EXPECT_EQ(Utils::GetKey("music"), "x_42_music");
    Utils::SetInt("music", 3);
    EXPECT_TRUE(PlayerPrefs::HasKey("x_42_music"));
    EXPECT_EQ(PlayerPrefs::GetInt("x_42_music"), 3);
    EXPECT_EQ(Utils::GetInt("music"), 3);
    EXPECT_TRUE(Utils::HasKey("music"));
    Utils::SetString("name", "Ann");
    EXPECT_EQ(Utils::GetString("name"), "Ann");

    // The key is built on each call, so changing userid is enough to switch accounts.
    Const::userid = "43";  // another account sees none of it
    EXPECT_FALSE(Utils::HasKey("music"));
    EXPECT_EQ(Utils::GetInt("music"), 0);
    EXPECT_EQ(Utils::GetString("name"), "");
    // This writes x_43_music and must leave the 3 under x_42_music alone.
    Utils::SetInt("music", 9);
    Const::userid = "42";
    EXPECT_EQ(Utils::GetInt("music"), 3);
}

TEST_F(UtilsPrefs, SetReplacesAValueOfAnotherKindAndRemoveDeletes) {
    Utils::SetInt("k", 1);
    Utils::SetString("k", "v");
    EXPECT_EQ(Utils::GetString("k"), "v");
    EXPECT_EQ(Utils::GetInt("k"), 0) << "the old integer is gone, not shadowed";
    Utils::SetInt("k", 5);
    EXPECT_EQ(Utils::GetInt("k"), 5);
    EXPECT_EQ(Utils::GetString("k"), "");
    Utils::RemoveData("k");
    EXPECT_FALSE(Utils::HasKey("k"));
    // Asking PlayerPrefs for the full key shows that the stored entry is gone, not merely hidden
    // by GetKey.
    EXPECT_FALSE(PlayerPrefs::HasKey("x_42_k"));
    Utils::RemoveData("never-set");  // nothing to delete is fine
}

TEST(UtilsDevice, ClockAndFacts) {
    testing_support::TestWorld world;
    const int64_t micros = 1709214307123456;  // 2024-02-29 13:45:07.123456 UTC
    // The fixed clock makes exact results possible. The lambda holds its own copy of micros.
    engine::DateTime::SetSource([=] { return micros; });
    engine::DateTime::SetZoneOffsetForTests(19800);  // +05:30
    // Epoch milliseconds are not shifted by the zone offset: micros / 1000 is 1709214307123, whose
    // last three digits are the millisecond part.
    EXPECT_EQ(Utils::GetTime(), 1709214307123);
    EXPECT_EQ(Utils::GetMillisecond(), 123);
    // The clock source and the zone offset are static, so they are handed back before other tests
    // run.
    engine::DateTime::SetSource({});
    engine::DateTime::SetZoneOffsetForTests(INT32_MIN);

    using engine::NetworkReachability;
    const std::tuple<NetworkReachability, bool, bool> nets[] = {
        {NetworkReachability::NotReachable, false, false},
        {NetworkReachability::ReachableViaCarrierDataNetwork, true, false},
        {NetworkReachability::ReachableViaLocalAreaNetwork, true, true},
    };
    // Carrier data counts as available without being Wi-Fi, which is the one case where the two
    // answers differ.
    for (const auto& [reach, available, wifi] : nets) {
        engine::Application::internetReachability = reach;
        EXPECT_EQ(Utils::NetAvailable(), available);
        EXPECT_EQ(Utils::IsWifi(), wifi);
    }
    engine::SystemInfo::systemMemorySize = 1536;
    EXPECT_EQ(Utils::MemSize(), 1536);
    Utils::Vibrate();
    EXPECT_EQ(engine::Handheld::vibrations, 1);

    Utils::Log("plain");
    Utils::LogWarning("careful");
    Utils::LogError("broken");
    const auto lines = world.console().Lines();
    // The assertion guards the indexing below. It also requires that none of the calls above
    // logged a line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].type, engine::LogType::Log);
    EXPECT_EQ(lines[1].type, engine::LogType::Warning);
    EXPECT_EQ(lines[2].type, engine::LogType::Error);
    EXPECT_EQ(lines[2].text, "broken");
}

TEST(UtilsDevice, SceneTestsFollowTheActiveScene) {
    testing_support::TestWorld world;
    // The scene files must exist before LoadSceneNow asks for them. Each holds a name and an empty
    // root list.
    for (const char* name : {"login", "main", "fight", "other"})
        world.dir().Write(std::string("package/Scenes/") + name + ".json",
                          std::string(R"({"name": ")") + name + R"(", "roots": []})");
    struct Case {
        const char* scene;
        bool login, main, fight;
    };
    for (const Case& c : {Case{"login", true, false, false}, Case{"main", false, true, false},
                          Case{"fight", false, false, true}, Case{"other", false, false, false}}) {
        // If a load failed, the checks below would describe the scene of the previous pass, so the
        // test stops here.
        ASSERT_TRUE(world.engine().LoadSceneNow(c.scene));
        EXPECT_EQ(Utils::isLogin(), c.login) << c.scene;
        EXPECT_EQ(Utils::isMain(), c.main) << c.scene;
        EXPECT_EQ(Utils::isFight(), c.fight) << c.scene;
    }
}
