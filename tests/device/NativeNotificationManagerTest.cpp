/*
 * Local notifications are scheduled, delivered and cancelled against a simulated clock that starts
 * at a fixed instant. The component under test passes its work to the engine's manager beside it,
 * and the tests read the outcome from the static lists of channels, scheduled and shown
 * notifications. Time moves only when a test advances the world, so a delivery can be checked just
 * before and just after it is due. Two ways of assembling the objects are covered besides the
 * normal one: a missing manager and a scene template. The last test drives the same calls from
 * Lua.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include "engine/core/DateTime.h"
#include "engine/platform/LocalNotificationManager.h"
#include "engine/scene/GameObject.h"
#include "src/device/NativeNotificationManager.h"
#include "src/script/LuaManager.h"
#include "src/storage/LogUtil.h"
#include "src/storage/PathUtil.h"
#include "tests/support/TestWorld.h"

using namespace game;
using engine::GameNotification;
using engine::LocalNotifications;
using testing_support::TestWorld;

namespace {

// Times are in microseconds: seconds multiplied by 1000000. SendNotification takes seconds
// instead, so tests divide by 1e6 before calling it.
constexpr int64_t kStart = 1798000000LL * 1000000;
constexpr int64_t kSecond = 1000000;

class Notifications : public ::testing::Test {
protected:
    Notifications() : world(0.5f) {
        // A fixed start makes the expected delivery times exact.
        engine::DateTime::SetSource([] { return kStart; });
    }
    // The clock source is static, so it is taken out again to keep the fixed time away from other
    // tests.
    ~Notifications() override { engine::DateTime::SetSource(nullptr); }
    void SetUp() override { LogUtil::Create(PathUtil::LogPath()); }
    void TearDown() override { LogUtil::Close(); }

    // The object of the scene template: the engine's manager and ours, which points at it.
    NativeNotificationManager* Start() {
        auto* go = engine::GameObject::Create("NativeNotificationManager");
        // The object stays inactive while it is put together. Enabling does the start-up work, so
        // it must not happen before `manager` is set; otherwise the fallback for a missing manager
        // would come into play.
        go->SetActive(false);
        platform = go->AddComponent<engine::LocalNotificationManager>();
        auto* native = go->AddComponent<NativeNotificationManager>();
        native->manager = platform;
        go->SetActive(true);
        return native;
    }
    static GameNotification At(const std::string& title, int64_t micros) {
        GameNotification n;
        n.title = title;
        n.deliveryTime = micros;
        return n;
    }
    // Creates the script manager on first use, so a test calls this before it uses
    // LuaManager::instance or LuaText.
    lua_State* Lua() {
        if (!LuaManager::instance) engine::GameObject::Create("host")->AddComponent<LuaManager>();
        return LuaManager::instance->lua->state();
    }
    // Evaluates a Lua expression and returns it as text by way of the global `result`. The text is
    // copied before the pop, because Lua guarantees the pointer only while the value is on the
    // stack. Lua() must have been called earlier in the test.
    std::string LuaText(const std::string& expression) {
        LuaManager::instance->lua->DoString("result = tostring(" + expression + ")", "=test");
        lua_getglobal(Lua(), "result");
        std::string out = lua_tostring(Lua(), -1) ? lua_tostring(Lua(), -1) : "";
        lua_pop(Lua(), 1);
        return out;
    }

    TestWorld world;
    engine::LocalNotificationManager* platform = nullptr;
};

TEST_F(Notifications, TheFirstEnableFilesTheChannelAndClearsWhatAnEarlierRunLeft) {
    // Both kinds of leftovers are prepared: one due in 100 seconds, which stays scheduled, and one
    // already a second late, which DeliverDue moves to the shown list. The first enable has to
    // clear both.
    LocalNotifications::Schedule(At("old scheduled", kStart + 100 * kSecond));
    LocalNotifications::Schedule(At("old shown", kStart - kSecond));
    LocalNotifications::DeliverDue(kStart);
    NativeNotificationManager* native = Start();
    EXPECT_EQ(NativeNotificationManager::instance, native);
    EXPECT_TRUE(platform->Initialized());
    EXPECT_TRUE(LocalNotifications::Scheduled().empty());
    EXPECT_TRUE(LocalNotifications::Shown().empty());
    const auto channels = LocalNotifications::Channels();
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].id, "game_channel");
    EXPECT_EQ(channels[0].name, "Default Game Channel");
    EXPECT_EQ(channels[0].description, "Generic notifications");

    // A later enable is not a start: what is scheduled stays.
    native->Message("t", "b", 30, false, 0);
    // Switching off and on runs the enable step again, and the message just scheduled must survive
    // it.
    native->set_enabled(false);
    native->set_enabled(true);
    EXPECT_EQ(LocalNotifications::Scheduled().size(), 1u);
}

TEST_F(Notifications, MessageSchedulesDelaySecondsFromNowOnlyForAPositiveDelay) {
    NativeNotificationManager* native = Start();
    struct Case {
        int delay;
        bool scheduled;
    };
    // Zero and negative delays schedule nothing and log nothing; 1 is the smallest delay that
    // counts. Only 3600 is above 100, so only that row asks for the daily repeat.
    const Case cases[] = {{-5, false}, {0, false}, {1, true}, {3600, true}};
    for (const auto& c : cases) {
        // Emptied for each case, so that list[0] below is the notification of this case and not an
        // earlier one.
        LocalNotifications::CancelAll();
        world.console().Clear();
        native->Message("Troops", "ready", c.delay, c.delay > 100, 7);
        const auto list = LocalNotifications::Scheduled();
        ASSERT_EQ(list.size(), c.scheduled ? 1u : 0u) << c.delay;
        EXPECT_EQ(world.console().Contains("Troops,ready," + std::to_string(c.delay)), c.scheduled)
            << c.delay;
        if (!c.scheduled) continue;
        const GameNotification& n = list[0];
        // The delay is in seconds and the delivery time in microseconds: a delay of 1 adds 1000000
        // to the current time.
        EXPECT_EQ(n.deliveryTime, LocalNotifications::Now() + c.delay * kSecond);
        EXPECT_EQ(n.group, "game_channel");
        EXPECT_EQ(n.smallIcon, "n_small_icon");
        EXPECT_EQ(n.largeIcon, "n_large_icon");
        EXPECT_TRUE(n.showTimestamp);
        EXPECT_EQ(n.reschedule, c.delay > 100) << "the daily repeat flag is the reschedule flag";
    }
}

TEST_F(Notifications, AMessageFiresOnTheSimulatedClock) {
    NativeNotificationManager* native = Start();
    native->Message("Harvest", "the fields are ripe", 5, false, 0);
    // The message is due after 5 seconds. At 4.5 it must still be waiting, and one second later,
    // at 5.5, it must have been shown.
    world.Seconds(4.5f);
    EXPECT_TRUE(LocalNotifications::Shown().empty());
    world.Seconds(1.0f);
    ASSERT_EQ(LocalNotifications::Shown().size(), 1u);
    EXPECT_EQ(LocalNotifications::Shown()[0].title, "Harvest");
}

TEST_F(Notifications, SendNotificationFilesAnEmptyChannelUnderTheGameChannel) {
    NativeNotificationManager* native = Start();
    // Whole seconds of this size, here 1798000010, fit a double exactly, so the delivery time can
    // be compared for equality after the conversion back.
    const double at = static_cast<double>(kStart + 10 * kSecond) / 1e6;
    auto a = native->SendNotification("a", "x", at, true, "", "s", "l");
    auto b = native->SendNotification("b", "y", at, false, "events", "s", "l");
    // Both results are dereferenced below, so the test stops here if either is missing.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Notification.group, "game_channel");
    EXPECT_EQ(b->Notification.group, "events");
    EXPECT_TRUE(a->Reschedule);
    EXPECT_FALSE(b->Reschedule);
    EXPECT_EQ(a->Notification.deliveryTime, kStart + 10 * kSecond);
    EXPECT_NE(a->Id, b->Id);
}

TEST_F(Notifications, CancellingOneLeavesTheOthersAndCancellingAllClearsEverything) {
    NativeNotificationManager* native = Start();
    const double soon = static_cast<double>(kStart + kSecond) / 1e6;
    // Only "a" falls due within the 1.5 seconds that pass; "b" and "c" are due 100 seconds later.
    // Once "b" is cancelled, exactly one is shown and one is left waiting.
    auto a = native->SendNotification("a", "", soon, false, "", "", "");
    auto b = native->SendNotification("b", "", soon + 100, false, "", "", "");
    auto c = native->SendNotification("c", "", soon + 100, false, "", "", "");
    native->CancelPendingNotificationItem(b);
    // A null item is accepted and cancels nothing.
    native->CancelPendingNotificationItem(nullptr);
    world.Seconds(1.5f);
    ASSERT_EQ(LocalNotifications::Shown().size(), 1u);
    ASSERT_EQ(LocalNotifications::Scheduled().size(), 1u);
    EXPECT_EQ(LocalNotifications::Scheduled()[0].id, c->Id);

    // The first pass uses CancelPendingNotificationAll and the second uses Clean; both must empty
    // the two lists and log the same line. Each pass schedules "d" first, so there is something to
    // cancel the second time as well.
    for (int clean = 0; clean < 2; ++clean) {
        native->SendNotification("d", "", soon + 200, false, "", "", "");
        world.console().Clear();
        if (clean)
            native->Clean();
        else
            native->CancelPendingNotificationAll();
        EXPECT_TRUE(LocalNotifications::Scheduled().empty());
        EXPECT_TRUE(LocalNotifications::Shown().empty());
        EXPECT_TRUE(world.console().Contains("CancelAllNotifications"));
    }
}

TEST_F(Notifications, AnUnsetManagerFallsBackToOneOnTheSameObject) {
    // Here the component is added to an active object with no manager set. It must end up with an
    // initialized manager on its own object, and the message below shows that this one really
    // delivers.
    auto* native = engine::GameObject::Create("Bare")->AddComponent<NativeNotificationManager>();
    ASSERT_TRUE(native->manager);
    EXPECT_EQ(native->manager->gameObject(), native->gameObject());
    EXPECT_TRUE(native->manager->Initialized());
    native->Message("t", "b", 1, false, 0);
    world.Seconds(1.5f);
    EXPECT_EQ(LocalNotifications::Shown().size(), 1u);
}

TEST_F(Notifications, TheSceneTemplateSetsTheManagerBesideIt) {
    // Left in place before the scene loads, to show that enabling from a template clears old
    // notifications too.
    LocalNotifications::Schedule(At("left over", kStart + 100 * kSecond));
    world.engine().SetSceneSource([](const std::string&, std::string& json, std::string&) {
        // The reference names the object by its path from the root and, after the #, the component
        // on it. The engine's manager stands beside the component that points at it, as in
        // Start().
        json = R"({"name": "game", "roots": [{"name": "GameManager", "children": [
            {"name": "PhotoManager", "components": [{"type": "PhotoManager"}]},
            {"name": "NativeNotificationManager", "components": [
                {"type": "LocalNotificationManager"},
                {"type": "NativeNotificationManager",
                 "fields": {"manager": {"ref": "GameManager/NativeNotificationManager#LocalNotificationManager"}}}]}]}]})";
        return true;
    });
    ASSERT_TRUE(world.engine().LoadSceneNow("game"));
    NativeNotificationManager* native = NativeNotificationManager::instance;
    ASSERT_TRUE(native);
    ASSERT_TRUE(native->manager);
    EXPECT_EQ(native->manager->gameObject(), native->gameObject());
    // A fourth component would mean that the fallback had added a second manager although the
    // template supplies one.
    EXPECT_EQ(native->gameObject()->components().size(), 3u)
        << "the transform and the two managers; none added";
    EXPECT_FALSE(world.console().Contains("no notification manager is set"));
    EXPECT_TRUE(LocalNotifications::Scheduled().empty());
    native->Message("From the scene", "", 2, false, 0);
    world.Seconds(2.5f);
    EXPECT_EQ(LocalNotifications::Shown().size(), 1u);
}

TEST_F(Notifications, TheScriptsScheduleAndCancelThroughTheInstance) {
    Start();
    // Called for its side effect: it creates the script manager that the next lines use directly.
    Lua();
    // The delivery time is given in seconds, as os.time() returns it. `pending` is a global so
    // that a later chunk can hand the same item back for cancelling.
    ASSERT_TRUE(
        LuaManager::instance->lua->DoString("local m = NativeNotificationManager.instance\n"
                                            "m:Message('Come back', 'now', 60, false, 1)\n"
                                            "pending = m:SendNotification('Later', 'body', os.time() + 120, "
                                            "true, '', 'n_small_icon', 'n_large_icon')\n"
                                            "pendingId = pending.Id\n"
                                            "channel = NativeNotificationManager.ChannelId\n",
                                            "=test"));
    EXPECT_EQ(LuaText("channel"), "game_channel");
    EXPECT_EQ(LuaText("pending.Reschedule"), "true");
    EXPECT_EQ(LuaText("pending.Group"), "game_channel");
    EXPECT_EQ(LocalNotifications::Scheduled().size(), 2u);
    ASSERT_TRUE(LuaManager::instance->lua->DoString(
        "NativeNotificationManager.instance:CancelPendingNotificationItem(pending)", "=test"));
    // Only the item handed back is gone; the one scheduled through Message stays until Clean().
    ASSERT_EQ(LocalNotifications::Scheduled().size(), 1u);
    EXPECT_EQ(LocalNotifications::Scheduled()[0].title, "Come back");
    ASSERT_TRUE(LuaManager::instance->lua->DoString("NativeNotificationManager.instance:Clean()", "=test"));
    EXPECT_TRUE(LocalNotifications::Scheduled().empty());
}

}  // namespace
