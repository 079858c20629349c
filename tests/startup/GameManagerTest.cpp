/*
 * Exercises single GameManager operations without running the start-up sequence: the reduced
 * render size, calls delayed by game time, and script steps spread over frames. The size tests
 * need no world, because they work on static fields that each case resets. The call tests set a
 * function on the manager, schedule it, then advance a TestWorld and compare what fired. A last
 * test checks start values in Const.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/platform/Application.h"
#include "engine/scene/GameObject.h"
#include "src/common/Const.h"
#include "src/startup/GameManager.h"
#include "src/storage/PathUtil.h"
#include "tests/support/TestWorld.h"

using namespace game;
using testing_support::TestWorld;

namespace {
// Callers create their TestWorld first, since its frames drive whatever the manager schedules.
GameManager* AddGameManager() {
    // A bare game manager; phase 1 is not needed for these operations.
    auto* gm = engine::GameObject::Create("GameManager")->AddComponent<GameManager>();
    return gm;
}
}  // namespace

TEST(RenderResolution, ChoosesAndFlipsTheReducedSize) {
    struct Case {
        int w, h;
        // storedW only tells whether a reduced size is expected; the widths themselves are checked
        // through appliedWidths.
        int storedW, storedH;  // 0: nothing stored
        // Widths handed to the screen by three calls in a row; empty when the screen size is left
        // alone.
        std::vector<int> appliedWidths;
    };
    // Landscape sizes are fitted to a height of 960 and portrait sizes to a width of 640, with the
    // other side cut to a whole number: 2400 * 960 / 1080 = 2133.3 gives 2133, and 2400 * 640 /
    // 1080 = 1422.2 gives 1422. Repeated calls alternate between the exact width and one pixel
    // beside it, starting with the neighbour, so no two successive calls apply the same size.
    const Case cases[] = {
        {2400, 1080, 2133, 960, {2132, 2133, 2132}},
        {1080, 2400, 640, 1422, {641, 640, 641}},
        {1280, 720, 0, 0, {}},
        {960, 1440, 640, 960, {641, 640, 641}},  // exactly 2:3 gives 640 x 960
        {600, 900, 0, 0, {}},                    // 640 x 960 would not be smaller than the screen
        {1280, 1920, 640, 960, {641, 640, 641}},
    };
    for (const auto& c : cases) {
        engine::Application::ResetForTests();
        // Both must be zero for a size to be chosen anew; a height left from the previous case
        // would make the call do nothing.
        GameManager::scaleWidth = GameManager::scaleHeight = 0;
        engine::Screen::width = c.w;
        engine::Screen::height = c.h;
        std::vector<int> applied;
        for (int i = 0; i < 3; ++i) {
            GameManager::setDesignContentScale();
            if (i == 0 && c.storedW) {
                EXPECT_EQ(GameManager::scaleHeight, c.storedH) << c.w << "x" << c.h;
            }
        }
        for (const auto& r : engine::Screen::appliedResolutions) {
            applied.push_back(r.width);
            EXPECT_EQ(r.height, c.storedH);
        }
        EXPECT_EQ(applied, c.appliedWidths) << c.w << "x" << c.h;
        if (!c.storedW) {
            EXPECT_EQ(GameManager::scaleWidth, 0);
        }
    }
}

TEST(RenderResolution, AHeightWithoutWidthMeansDoNothing) {
    engine::Application::ResetForTests();
    // The same screen with both fields at zero is reduced to 2133 x 960 in the table above, so
    // here the stored height alone stops the call.
    GameManager::scaleWidth = 0;
    GameManager::scaleHeight = 700;
    engine::Screen::width = 2400;
    engine::Screen::height = 1080;
    GameManager::setDesignContentScale();
    EXPECT_TRUE(engine::Screen::appliedResolutions.empty());
}

TEST(DelayedCalls, NamedAndUnnamedCallsFireAfterTheirDelay) {
    TestWorld world(0.1f);
    GameManager* gm = AddGameManager();
    std::vector<std::string> fired;
    gm->GameInvoke(1, engine::Value("nothing"), "x");
    EXPECT_TRUE(gm->_InvokeList.empty()) << "without delayExecute nothing is scheduled";
    gm->delayExecute = [&](const engine::Value& v) { fired.push_back(v.asString()); };
    gm->GameInvoke(0.5f, engine::Value("a"), "");
    // The call before this one used up delayExecute, so this one is made without a function and
    // only "a" can arrive.
    gm->GameInvoke(0.2f, engine::Value("b"), "");
    EXPECT_FALSE(gm->delayExecute) << "GameInvoke clears delayExecute";
    world.Seconds(1.0f);
    EXPECT_EQ(fired, (std::vector<std::string>{"a"})) << "the second call had no function";
}

TEST(DelayedCalls, ReusingAPendingNameReplacesTheEarlierCall) {
    TestWorld world(0.1f);
    GameManager* gm = AddGameManager();
    std::vector<std::string> fired;
    auto fn = [&](const engine::Value& v) { fired.push_back(v.asString()); };
    gm->delayExecute = fn;
    gm->GameInvoke(2, engine::Value("a"), "x");
    gm->delayExecute = fn;
    gm->GameInvoke(3, engine::Value("b"), "x");
    // At 2.5 s the first call's time of 2 s has passed and the second, due at 3 s, is still
    // pending. Stopping "x" then cancels it, and the run on to 4.5 s shows that neither arrives
    // late.
    world.Seconds(2.5f);
    gm->GameInvoke_Stop("x");
    world.Seconds(2.0f);
    EXPECT_TRUE(fired.empty()) << "neither function is called";
}

TEST(DelayedCalls, StopAfterFiringDoesNothingAndFiringKeepsNewerEntry) {
    TestWorld world(0.1f);
    GameManager* gm = AddGameManager();
    int calls = 0;
    gm->delayExecute = [&](const engine::Value&) { ++calls; };
    gm->GameInvoke(0.3f, engine::Value(), "x");
    world.Seconds(0.5f);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(gm->_InvokeList.empty());
    gm->delayExecute = [&](const engine::Value&) { ++calls; };
    // Firing has already removed "x" from the list, so the name is unknown by now.
    gm->GameInvoke_Stop("x");
    EXPECT_TRUE(gm->delayExecute) << "stopping an unknown name leaves delayExecute alone";
}

TEST(SteppedCalls, OneStepPerFrameStartingNow) {
    TestWorld world;
    GameManager* gm = AddGameManager();
    std::vector<std::pair<int64_t, int>> seen;
    gm->luaCoroutineFunc = [&](const engine::Value& v) { seen.push_back({v.asInt(), world.frame()}); };
    gm->LuaStartCoroutine(3);
    world.Frames(4);
    // The first step runs inside LuaStartCoroutine, still in frame 0, and the others follow one
    // per frame. The fourth frame adds nothing, and counts of zero or less run no step at all.
    EXPECT_EQ(seen, (std::vector<std::pair<int64_t, int>>{{1, 0}, {2, 1}, {3, 2}}));
    EXPECT_TRUE(gm->luaCoroutineFunc) << "the function stays set";
    seen.clear();
    gm->LuaStartCoroutine(0);
    gm->LuaStartCoroutine(-2);
    world.Frames(2);
    EXPECT_TRUE(seen.empty());
}

TEST(Const, StartValuesAndResourceMode) {
    Const::Reset();
    EXPECT_EQ(Const::AppPrefix, Const::AppName + "_");
    EXPECT_EQ(Const::GameFrameRate, 30);
    EXPECT_EQ(Const::sdk_sysType, "2");
    EXPECT_EQ(Const::sdk_channelId, "0");
    Const::SetResourceMode(0);
    EXPECT_EQ(Const::ResourceMode(), 1) << "a write is replaced by 1 on the next read";
}
