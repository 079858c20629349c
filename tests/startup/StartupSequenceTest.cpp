/*
 * Runs the real launcher scene from a copy of the demo package and checks start-up from the first
 * log line to shutdown. Most tests share a fixture that installs the package and loads the scene;
 * the failure tests build their own world so they can damage the package first. Time advances only
 * when a test runs frames, so the frame number of a console line shows which start-up step wrote
 * it. Many tests rely on the same timetable: the registry is ready in frame 4, the script manager
 * arrives in frame 11 and the scripts start in frame 15.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <lua.hpp>
#include <zip.h>

#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/platform/Application.h"
#include "src/script/LuaManager.h"
#include "src/common/Const.h"
#include "src/startup/GameManager.h"
#include "src/common/Global.h"
#include "src/startup/TimerManager.h"
#include "src/storage/LogUtil.h"
#include "src/storage/PathUtil.h"
#include "tests/support/TestWorld.h"

using namespace game;
using testing_support::TestWorld;

namespace {
// Copies the built demo package (scenes, settings, scrambled scripts) into the test world.
void InstallDemoPackage(const TestWorld& world) {
    namespace fs = std::filesystem;
    // Each world gets its own copy, so a test can delete or rewrite package files without touching
    // the built demo.
    fs::copy(fs::path(CLIENT_BINARY_DIR) / "demo", world.dir().path() / "package",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

struct Line {
    int frame;
    std::string text;
};

// Runs frame by frame and tags every console line with the frame that wrote it.
std::vector<Line> RunTagged(TestWorld& world, int frames) {
    std::vector<Line> out;
    // Lines already on the console are skipped, so just those written during these frames are
    // returned.
    size_t seen = world.console().Texts().size();
    for (int i = 0; i < frames; ++i) {
        world.Frames(1);
        auto texts = world.console().Texts();
        for (size_t k = seen; k < texts.size(); ++k) out.push_back({world.frame(), texts[k]});
        seen = texts.size();
    }
    return out;
}

// Gives the frame of the first exact match, or -1 when the line was not written, which the tests
// also use to prove that a step did not run.
int FrameOf(const std::vector<Line>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l.text == text) return l.frame;
    return -1;
}

// Reads the game log back as bare messages. The file is opened in binary mode, so the carriage
// return of each CRLF is still there and is cut off by hand. The first ten characters, the prefix
// in front of a message, are dropped; a line of ten characters or fewer is kept whole.
std::vector<std::string> GameLogMessages() {
    std::ifstream in(LogUtil::GamePath(), std::ios::binary);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line.size() > 10 ? line.substr(10) : line);
    }
    return out;
}

class StartupSequence : public ::testing::Test {
protected:
    void SetUp() override {
        InstallDemoPackage(world);
        // The package has to be in place before this, since the launcher scene is loaded from it.
        ASSERT_TRUE(world.engine().LoadSceneNow("launcher"));
    }
    // The demo scripts write "[script] ..." lines for every call they get.
    std::vector<std::string> ScriptLines(size_t from = 0) {
        std::vector<std::string> out;
        auto texts = world.console().Texts();
        for (size_t i = from; i < texts.size(); ++i)
            if (texts[i].rfind("[script] ", 0) == 0) out.push_back(texts[i].substr(9));
        return out;
    }
    // Taken before an action and passed to ScriptLines later, this position limits the result to
    // lines written in between.
    size_t Mark() { return world.console().Texts().size(); }
    TestWorld world;
};
}  // namespace

TEST_F(StartupSequence, LogLinesAppearInTheirFramesInOrder) {
    auto lines = RunTagged(world, 17);
    const std::string config = PathUtil::ConfigPath();
    // (frame, line) in the order written.
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "------------------ Launcher Start ------------------"},
        {1, "StreamingAssetsPath:" + PathUtil::StreamingAssetsPath()},
        {1, "LogPath:" + PathUtil::LogPath()},
        {2, "------------------ Game Log Start ------------------"},
        {2, "StreamingAssetsPath:" + PathUtil::StreamingAssetsPath()},
        {2, "PackagePath:" + PathUtil::PackagePath()},
        {2, "LocalPath:" + PathUtil::LocalPath()},
        {2, "ConfigPath:" + config},
        {2, "Add ResourceManager"},
        // The manifest's bundle opens in frame 3 and its asset arrives in frame 4: the
        // registry is ready and the update screen is placed; it starts the next frame.
        {4, "LoadDependencies:abname[ui/update] dep[common]"},
        {4, "LoadAssetBundle abname:common"},
        {4, "LoadAssetBundle abname:ui/update"},
        {4, "Add UpdateManager"},
        {5, "<Quality>Start Set Effect Quality!"},
        {5, "<Quality>Mem Size:4096"},
        {5, "<Quality>Auto quality High!"},
        {6, config + "resver.txt Not Found"},
        {7, "Add TimerManager"},
        {8, "Add SocketClient"},
        {9, "Add NetworkManager"},
        {10, "Add AudioManager"},
        {11, "Add LuaManager"},
        {12, "Add ScenceManager"},
        {13, "Add VoiceManager"},
        {14, "[script] Main"},
        {14, "LuaManager.instance.InitStart()"},
        {14, "[script] Include.lua loaded"},
        {14, "LuaInited"},
        {15, "[script] GameControl.Start"},
        {15, "[script] GameControl.GameLogic 1"},
    };
    // Walks both lists forward, so the expected lines must appear in this order while other lines
    // may stand between them. The search never goes back: the second StreamingAssetsPath line is
    // found after the game log's start marker, not at its first appearance in frame 1.
    size_t pos = 0;
    for (const auto& [frame, text] : expected) {
        while (pos < lines.size() && lines[pos].text != text) ++pos;
        ASSERT_LT(pos, lines.size()) << "missing or out of order: " << text;
        EXPECT_EQ(lines[pos].frame, frame) << text;
    }
    EXPECT_EQ(FrameOf(lines, "app.txt Not Found!!!"), -1) << "the demo ships app.txt";
    EXPECT_EQ(Global::GetValue("DEFAULT_LANGUAGE"), "en");
    ASSERT_NE(GameManager::instance, nullptr);
    EXPECT_TRUE(GameManager::instance->m_bLuaInit);
    EXPECT_EQ(engine::Application::targetFrameRate, 30);
    EXPECT_TRUE(engine::Application::runInBackground);
    EXPECT_EQ(engine::Screen::sleepTimeout, engine::SleepTimeout::NeverSleep);
}

TEST_F(StartupSequence, GameLogicRepeatsEverySixtySecondsOfGameTime) {
    // The first GameLogic call comes in frame 15, and the 60 s count from there. After 59.5 s
    // there is no second call, at 60.5 s there has been one, and at 120.5 s the third has come.
    world.Frames(15);
    const size_t start = Mark();
    world.Seconds(59.5f);
    EXPECT_EQ(ScriptLines(start), (std::vector<std::string>{"one second after start, 30 frames"}))
        << "the script's own routine and per-frame handler run meanwhile";
    world.Seconds(1.0f);
    EXPECT_EQ(ScriptLines(start).back(), "GameControl.GameLogic 2");
    world.Seconds(60.0f);
    EXPECT_EQ(ScriptLines(start).back(), "GameControl.GameLogic 3");
}

TEST_F(StartupSequence, BackKeyAndShakeCallTheScriptsOnceTheHostExists) {
    // Frame 3 is well before the script manager is added in frame 11.
    world.Frames(3);
    engine::Input::TapKey(engine::KeyCode::Escape);
    engine::Input::SetAcceleration({0, 1.0f, 0});
    world.Frames(1);
    EXPECT_TRUE(ScriptLines().empty()) << "no script host yet: both calls are skipped";
    // Back to rest, then on to frame 17, so the scripts are running and the next reading is
    // compared with zero.
    engine::Input::SetAcceleration({0, 0, 0});
    world.Frames(13);
    size_t start = Mark();
    // The first of the two frames sees a rise of 0.95 and calls the script; the second sees no
    // change and stays quiet.
    engine::Input::SetAcceleration({0, 0.95f, 0});
    world.Frames(2);
    EXPECT_EQ(ScriptLines(start), (std::vector<std::string>{"GameControl.GameWave"}))
        << "a sustained value is no jolt the next frame";
    // The fall from 0.95 to 0.05 must not count, or the total after the next rise would be three
    // instead of two.
    engine::Input::SetAcceleration({0, 0.05f, 0});
    world.Frames(1);
    engine::Input::SetAcceleration({0, 0.96f, 0});
    world.Frames(1);
    EXPECT_EQ(ScriptLines(start).size(), 2u) << "a rise of 0.91 g is a jolt again";
    engine::Input::TapKey(engine::KeyCode::Escape);
    world.Frames(1);
    EXPECT_EQ(ScriptLines(start).back(), "GameControl.OnAskQuit: quitting");
    EXPECT_TRUE(engine::Application::QuitRequested()) << "the demo script quits through the engine binding";
}

TEST_F(StartupSequence, PauseBeforeStartOnlySetsTheFlagAndAfterStartCallsScripts) {
    // Frame 5 is before the script manager exists, so the pause can only be recorded in the flag.
    world.Frames(5);
    world.engine().SendApplicationPause(true);
    EXPECT_TRUE(GameManager::isInBackground);
    EXPECT_TRUE(ScriptLines().empty());
    // This reaches frame 18, after the scripts have started in frame 15. The mark is taken only
    // then, so the expected list holds just the call for the resume.
    world.Frames(13);
    const size_t start = Mark();
    world.engine().SendApplicationPause(false);
    EXPECT_FALSE(GameManager::isInBackground);
    EXPECT_EQ(ScriptLines(start), (std::vector<std::string>{"GameControl.OnApplicationPause false"}));
}

TEST_F(StartupSequence, TearDownRunsShutdownAndEndsTheLogsWithTheirMarkers) {
    // The scripts start in frame 15, so stopping after 16 leaves them one frame of their own, the
    // "1 frames" in their shutdown line.
    world.Frames(16);
    world.engine().TearDown();
    auto game = GameLogMessages();
    ASSERT_GE(game.size(), 3u);
    // The script's own shutdown line, then the manager's, then the other managers' (the
    // registry closes its bundles, the network manager stops), the host's close last.
    EXPECT_NE(std::find(game.begin(), game.end(), "[script] GameControl.OnDestroy after 1 frames"), game.end());
    // The end marker is not the last line of the file: managers destroyed after the game manager
    // still write to the same log, and their order is checked line by line.
    auto end = std::find(game.begin(), game.end(), "------------------ Game Log End ------------------");
    ASSERT_NE(end, game.end());
    EXPECT_EQ(*(end - 1), "GameControl.OnDestroy");
    EXPECT_EQ(std::vector<std::string>(end + 1, game.end()),
              (std::vector<std::string>{"ResourceManager.OnDestroy", "UnloadAssetBundleImmediately:common",
                                        "UnloadAssetBundleImmediately:ui/update",
                                        "UnloadAssetBundleImmediately:scene/demo", "NetworkManager.OnDestroy",
                                        "LuaManager.OnDestroy"}));
    std::ifstream net(LogUtil::NetPath(), std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(net)), std::istreambuf_iterator<char>());
    // The closing bracket and the CRLF are part of the search, so the marker must follow the
    // prefix directly and fill the rest of its line.
    EXPECT_NE(all.find("]------------------ Net Log Start ------------------\r\n"), std::string::npos);
    EXPECT_NE(all.rfind("]------------------ Net Log End ------------------\r\n"), std::string::npos);
    EXPECT_EQ(GameManager::instance, nullptr);
}

TEST_F(StartupSequence, LauncherAndGameShareOneLogPair) {
    // Three frames cover both writers: the launcher logs in frame 1 and the game in frame 2.
    world.Frames(3);
    namespace fs = std::filesystem;
    int logs = 0;
    for (const auto& e : fs::directory_iterator(PathUtil::LogPath())) logs += e.is_regular_file();
    EXPECT_EQ(logs, 2);
    auto game = GameLogMessages();
    // The launcher's line is still first, so the game adds to the open log instead of starting it
    // afresh.
    EXPECT_EQ(game.front(), "------------------ Launcher Start ------------------");
}

TEST(StartupWithoutTexts, LocalizationFailureStopsPhaseOne) {
    TestWorld world;
    InstallDemoPackage(world);
    std::filesystem::remove(world.dir().path() / "package/StreamingAssets/Data/localization_country.txt");
    ASSERT_TRUE(world.engine().LoadSceneNow("launcher"));
    // Five frames are enough to notice a start-up that carries on, because a complete one logs the
    // quality line in frame 5.
    auto lines = RunTagged(world, 5);
    EXPECT_EQ(FrameOf(lines, "Localization Init Failed"), 4) << "once the registry is ready";
    EXPECT_EQ(FrameOf(lines, "Add UIManager"), -1) << "start-up goes no further";
    EXPECT_EQ(FrameOf(lines, "<Quality>Start Set Effect Quality!"), -1);
}

namespace {
// A timer target that counts its ticks.
class CountingTarget : public engine::Object, public ITimerBehaviour {
public:
    void TimerUpdate() override { ++ticks; }
    int ticks = 0;
};
}  // namespace

// Guards against a clock that loses precision. Near day 30, at 2,592,000 s, neighbouring float
// values are 0.25 s apart, so adding a frame of about a thirtieth of a second to a float would not
// move it at all. Repeating calls, timers and script waits therefore have to be measured on the
// double clock, and the float time may only be derived from it.
TEST_F(StartupSequence, ThirtyDaysInTheClockStillTicksEveryMinuteEverySecondAndEveryScriptWait) {
    // The clock starts ten minutes before day 30; the frames run through the real loop from there.
    constexpr double kStart = 30 * 86400.0 - 600;
    // Set before the first frame, so everything start-up schedules is already timed from the late
    // clock.
    engine::Time::StartAt(kStart);
    world.Frames(15);
    ASSERT_EQ(ScriptLines().back(), "GameControl.GameLogic 1");
    CountingTarget target;
    // Frame 15 has passed, so both the timer manager (frame 7) and the script manager (frame 11)
    // exist.
    TimerManager::instance->AddTimerEvent(std::make_shared<TimerInfo>("counting", &target));
    ASSERT_TRUE(LuaManager::instance->lua->DoString(
        "waits = 0 StartCoroutine(function() while true do coroutine.wait(60) waits = waits + 1 end end)"));
    // Twenty minutes from ten minutes before day 30 put the crossing in the middle. That makes
    // 1200 timer ticks, 20 script waits and 20 further GameLogic calls after the first, hence 21.
    world.Seconds(20 * 60.0f);
    EXPECT_EQ(ScriptLines().back(), "GameControl.GameLogic 21") << "one call every 60 s across day 30";
    EXPECT_NEAR(target.ticks, 20 * 60, 2) << "the timers tick every second";
    lua_State* L = LuaManager::instance->lua->state();
    lua_getglobal(L, "waits");
    EXPECT_EQ(lua_tointeger(L, -1), 20) << "script waits end";
    // Takes the value pushed by lua_getglobal off again, so the shared Lua stack is left as it
    // was.
    lua_pop(L, 1);
    EXPECT_GT(engine::Time::timeAsDouble, kStart + 20 * 60 - 1);
    EXPECT_NEAR(engine::Time::time, kStart + 20 * 60, 1.0) << "the scripts' float time follows the clock";
}

TEST(StartupWithoutTexts, TheFailureLineNamesTheMissingTable) {
    TestWorld world;
    InstallDemoPackage(world);
    // A different table is missing than in the earlier localization test. The general failure line
    // is the same, and a second line in the same frame names the file.
    std::filesystem::remove(world.dir().path() / "package/StreamingAssets/Data/localization_language.txt");
    ASSERT_TRUE(world.engine().LoadSceneNow("launcher"));
    auto lines = RunTagged(world, 5);
    EXPECT_EQ(FrameOf(lines, "Localization Init Failed"), 4);
    EXPECT_EQ(FrameOf(lines, "Start-up stops: Data/localization_language.txt is missing or unreadable"), 4);
}

TEST(StartupWithABrokenUpdateScreen, AnUpdateTemplateWithoutItsComponentSaysSo) {
    TestWorld world;
    InstallDemoPackage(world);
    // The bundle's template, without the update component.
    const std::string bundle = (world.dir().path() / "package/StreamingAssets/ui/update").string();
    int error = 0;
    zip_t* archive = zip_open(bundle.c_str(), 0, &error);
    ASSERT_NE(archive, nullptr);
    // The zip source refers to this text without copying it, and libzip reads it only in
    // zip_close, so the string has to live until then.
    static const std::string doc = R"({"name": "UpdateManager", "transform": {"type": "RectTransform"}})";
    zip_source_t* source = zip_source_buffer(archive, doc.data(), doc.size(), 0);
    ASSERT_GE(zip_file_add(archive, "UpdateManager.prefab", source, ZIP_FL_OVERWRITE), 0);
    // The archive on disk changes only here, so the scene must be loaded after the close.
    ASSERT_EQ(zip_close(archive), 0);
    ASSERT_TRUE(world.engine().LoadSceneNow("launcher"));
    auto lines = RunTagged(world, 8);
    // The template is still placed and logged in frame 4; the missing component is noticed right
    // after, in the same frame. Running eight frames shows that the quality step of frame 5 does
    // not follow.
    EXPECT_EQ(FrameOf(lines, "Add UpdateManager"), 4);
    EXPECT_EQ(FrameOf(lines, "Start-up stops: the template UpdateManager has no UpdateManager component"), 4);
    EXPECT_EQ(FrameOf(lines, "<Quality>Start Set Effect Quality!"), -1);
}
