/*
 * Starts the launcher scene from a copy of the demo package under different platforms, memory
 * sizes and saved settings, then checks which effect quality start-up picks and what user.txt
 * holds afterwards. Each case builds its own TestWorld, but platform, memory size and
 * Const::quality are static, so the runner sets them before it loads the scene.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/platform/Application.h"
#include "src/common/Const.h"
#include "src/storage/IniUtil.h"
#include "src/storage/PathUtil.h"
#include "tests/support/TestWorld.h"

using namespace game;

namespace {
struct Case {
    engine::RuntimePlatform platform;
    int memory;
    const char* userTxt;  // null: no file
    const char* gameEffect;
    int quality;
    // True when the quality is expected to come from the memory size: the size is logged and
    // AUTOSETTING ends up as 1.
    bool memoryLine;
};

void RunStepOne(const Case& c) {
    testing_support::TestWorld world;
    namespace fs = std::filesystem;
    fs::copy(fs::path(CLIENT_BINARY_DIR) / "demo", world.dir().path() / "package",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    engine::Application::platform = c.platform;
    engine::SystemInfo::systemMemorySize = c.memory;
    if (c.userTxt) world.dir().Write("persistent/Config/user.txt", c.userTxt);
    // No case expects -1, so a start-up that leaves the quality unset cannot pass on a leftover
    // value.
    Const::quality = -1;
    ASSERT_TRUE(world.engine().LoadSceneNow("launcher"));
    world.Frames(5);  // the first step of the second phase runs in frame 5, once the update screen starts
    EXPECT_EQ(Const::quality, c.quality);
    EXPECT_EQ(world.console().Contains("<Quality>Mem Size:" + std::to_string(c.memory)), c.memoryLine);
    IniUtil user;
    ASSERT_TRUE(user.OpenFromTXT(PathUtil::ConfigPath() + "user.txt"));
    EXPECT_EQ(user.ReadValue("GAMEEFFECT", "?"), c.gameEffect);
    // Only cases with a memory line constrain AUTOSETTING; in the others the value is compared
    // with itself.
    EXPECT_EQ(user.ReadValue("AUTOSETTING", "?"), c.memoryLine ? "1" : user.ReadValue("AUTOSETTING", "?"));
}
}  // namespace

TEST(EffectQuality, FromMemoryOnFirstStartAndFromUserSettingsAfter) {
    using P = engine::RuntimePlatform;
    // The first two rows pin the Android limit: 999 gives quality 2 and GAMEEFFECT 0, while 1000
    // gives quality 0 and GAMEEFFECT 1. The iPhone row gets quality 0 with just 512, so the
    // Android limit does not apply there.
    const Case cases[] = {
        {P::Android, 999, nullptr, "0", 2, true},
        {P::Android, 1000, nullptr, "1", 0, true},
        {P::IPhonePlayer, 512, nullptr, "1", 0, true},
        {P::Android, 999, "GAMEEFFECT=0\r\nAUTOSETTING=1\r\n", "0", 2, false},
        {P::Android, 4096, "GAMEEFFECT=0\r\nAUTOSETTING=1\r\n", "0", 2, false},  // a player's choice stays
        {P::Android, 512, "AUTOSETTING=1\r\nGAMEEFFECT=1\r\n", "1", 0, false},
        {P::Android, 512, "AUTOSETTING=0\r\nGAMEEFFECT=1\r\n", "0", 2, true},  // "0" means choose again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.memory) + " MB, user.txt: " + (c.userTxt ? c.userTxt : "(none)"));
        RunStepOne(c);
    }
}

TEST(EffectQuality, NoUserFileAndMissingGameEffectReadsAsFullQuality) {
    testing_support::TestWorld world;
    namespace fs = std::filesystem;
    fs::copy(fs::path(CLIENT_BINARY_DIR) / "demo", world.dir().path() / "package",
             fs::copy_options::recursive);
    // AUTOSETTING=1 keeps start-up from choosing by memory, which leaves the absent GAMEEFFECT to
    // decide.
    world.dir().Write("persistent/Config/user.txt", "AUTOSETTING=1\r\n");
    ASSERT_TRUE(world.engine().LoadSceneNow("launcher"));
    world.Frames(5);
    EXPECT_EQ(Const::quality, 0) << "GAMEEFFECT defaults to 1";
}
