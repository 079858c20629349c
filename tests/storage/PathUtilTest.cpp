/*
 * Pins down the folder and file names that are built from the engine's root paths. The fixture
 * sets the roots to one-letter folders, so a result shows at once which root it was built on. One
 * test runs a table of platforms against each path function, the next covers the rule for the Lua
 * suffix, and the last swaps in a real folder because it needs files on disk. The engine's
 * settings are static, so they are reset before and after each test.
 */
#include "src/storage/PathUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/Application.h"
#include "tests/support/TempDir.h"

namespace {

using engine::Application;
using engine::RuntimePlatform;
using game::PathUtil;

class PathUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the assignments, which it would otherwise wipe out. It also restores the
        // settings that are not assigned here, such as the platform.
        Application::ResetForTests();
        Application::dataPath = "/d";
        Application::streamingAssetsPath = "/s";
        Application::persistentDataPath = "/p";
        Application::temporaryCachePath = "/t";
    }
    void TearDown() override { Application::ResetForTests(); }
};

// One row of the platform table: the two inputs, then the results that vary with them. Android's
// package path is the data path plus "!assets/" with no slash between, and both Linux rows share
// the Windows list and update names.
struct PlatformCase {
    RuntimePlatform platform;
    bool editor;
    const char* packagePath;
    // The prefix that turns a path into a file URL. Windows paths start with a drive letter and
    // not a slash, hence the third slash in its rows.
    const char* pathHead;
    const char* fileList;
    const char* updateName;
};

// The roots are fixed; only these results depend on the platform.
const std::vector<PlatformCase> kPlatforms = {
    {RuntimePlatform::Android, false, "/d!assets/", "file://", "android_files.txt", "update_android"},
    {RuntimePlatform::IPhonePlayer, false, "/d/Raw/", "file://", "ios_files.txt", "update_ios"},
    {RuntimePlatform::WindowsPlayer, false, "/d/StreamingAssets/", "file:///", "windows_files.txt",
     "update_windows"},
    {RuntimePlatform::WindowsEditor, true, "/d/StreamingAssets/", "file:///", "windows_files.txt",
     "update_windows"},
    {RuntimePlatform::OSXPlayer, false, "/d/StreamingAssets/", "file://", "osx_files.txt", "update_osx"},
    {RuntimePlatform::OSXEditor, true, "/d/StreamingAssets/", "file://", "osx_files.txt", "update_osx"},
    {RuntimePlatform::LinuxPlayer, false, "/d/StreamingAssets/", "file://", "windows_files.txt",
     "update_windows"},
    {RuntimePlatform::LinuxEditor, true, "/d/StreamingAssets/", "file://", "windows_files.txt",
     "update_windows"},
};

TEST_F(PathUtilTest, EveryOperationOnEveryPlatform) {
    for (const auto& c : kPlatforms) {
        // Adds the platform's number to a failure message, which would otherwise not tell which
        // row failed.
        SCOPED_TRACE(static_cast<int>(c.platform));
        Application::platform = c.platform;
        // In the editor the resource mode still reads 1, so the device layout applies.
        Application::isEditor = c.editor;
        EXPECT_EQ(PathUtil::PackagePath(), c.packagePath);
        EXPECT_EQ(PathUtil::platformPathHead(), c.pathHead);
        EXPECT_EQ(PathUtil::updateFileListName(), c.fileList);
        EXPECT_EQ(PathUtil::updateFileName(), c.updateName);

        // From here on the expected values are the same for each row; they stay in the loop to
        // prove that the platform has no influence on them.
        EXPECT_EQ(PathUtil::StreamingAssetsPath(), "/s/");
        EXPECT_EQ(PathUtil::LocalPath(), "/p/LocalResources/");
        EXPECT_EQ(PathUtil::AssetDataPath(), "Assets/PackAssets/Data/");
        // LocalPath ends with a slash and "/Data/" brings another, so the doubled slash is part of
        // the expected text. Code that compares paths as strings depends on it.
        EXPECT_EQ(PathUtil::LocalDataPath(), "/p/LocalResources//Data/");
        EXPECT_EQ(PathUtil::PackageDataPath(), "/s/Data/");
        EXPECT_EQ(PathUtil::LocalLuaPath(), "/p/LocalResources//Lua/");
        EXPECT_EQ(PathUtil::PackageLuaPath(), "/s/Lua/");
        // These four lie under the temporary cache root, while the four after them lie under the
        // persistent root.
        EXPECT_EQ(PathUtil::LogPath(), "/t/Log/");
        EXPECT_EQ(PathUtil::PatchDownloadPath(), "/t/Patch/");
        EXPECT_EQ(PathUtil::HeadPath(), "/t/Head/");
        EXPECT_EQ(PathUtil::GameCachePath(), "/t/GameCache/");
        EXPECT_EQ(PathUtil::ImagePath(), "/p/Image/");
        EXPECT_EQ(PathUtil::ConfigPath(), "/p/Config/");
        EXPECT_EQ(PathUtil::RecPath(), "/p/Recode/");
        EXPECT_EQ(PathUtil::VoicePath(), "/p/Voice/");
    }
}

TEST_F(PathUtilTest, LuaSuffixIsAddedUnlessPresentInAnyCase) {
    // A script name with its expected path in the local folder and in the package's Runtime
    // folder.
    struct LuaCase {
        const char* name;
        const char* local;
        const char* packageRuntime;
    };
    // Only a final ".lua" counts, in upper or lower case, and its spelling is kept. So "x.lua.txt"
    // gets a second suffix, and "lua" without a dot gets one too. Dots inside a name are not
    // turned into folders, and spaces are not trimmed.
    const std::vector<LuaCase> cases = {
        {"Main", "/p/LocalResources//Lua/Main.lua", "/s/Lua/Runtime/Main.lua"},
        {"Main.lua", "/p/LocalResources//Lua/Main.lua", "/s/Lua/Runtime/Main.lua"},
        {"Main.LUA", "/p/LocalResources//Lua/Main.LUA", "/s/Lua/Runtime/Main.LUA"},
        {"Main.Lua", "/p/LocalResources//Lua/Main.Lua", "/s/Lua/Runtime/Main.Lua"},
        {"ui.window.Bag", "/p/LocalResources//Lua/ui.window.Bag.lua", "/s/Lua/Runtime/ui.window.Bag.lua"},
        {"x.lua.txt", "/p/LocalResources//Lua/x.lua.txt.lua", "/s/Lua/Runtime/x.lua.txt.lua"},
        {"lua", "/p/LocalResources//Lua/lua.lua", "/s/Lua/Runtime/lua.lua"},
        {" Main ", "/p/LocalResources//Lua/ Main .lua", "/s/Lua/Runtime/ Main .lua"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathUtil::LocalLuaPath(c.name), c.local) << c.name;
        EXPECT_EQ(PathUtil::PackageToLuaPath(c.name), c.packageRuntime) << c.name;
    }
    // The two ToLua functions add the Runtime folder, while the plain ones place the script
    // directly under Lua.
    EXPECT_EQ(PathUtil::LocalToLuaPath("tolua"), "/p/LocalResources//Lua/Runtime/tolua.lua");
    EXPECT_EQ(PathUtil::PackageLuaPath("Main"), "/s/Lua/Main.lua");
}

TEST_F(PathUtilTest, LocalFileChecks) {
    testing_support::TempDir dir;
    // Replaces the "/p" of the fixture, as these checks ask the disk and do not just join strings.
    Application::persistentDataPath = dir.str();
    dir.Write("LocalResources/Data/app.txt", "A=1");
    // Written with the doubled slash that LocalLuaPath produces; on disk it is the same file as
    // with a single one.
    dir.Write("LocalResources//Lua/Main.lua", "print(1)");
    // The name is relative to the LocalResources folder, so it has to include "Data/".
    EXPECT_TRUE(PathUtil::localDataExists("Data/app.txt"));
    EXPECT_FALSE(PathUtil::localDataExists("Data/missing.txt"));
    EXPECT_FALSE(PathUtil::localDataExists("Data"));  // a directory is not a file
    EXPECT_FALSE(PathUtil::localLuaExists("Main"));
    EXPECT_FALSE(PathUtil::localLuaExists("Main.lua"));
}

}  // namespace
