/*
 * Runs local notifications against a fixed wall clock and simulated frames, checking when entries
 * are delivered, cancelled, expired and kept across runs. The fixture pins the date source to a
 * constant, so time moves forward with the frames that the test world steps. Tests go through the
 * manager, whose listeners record titles in the fixture once Watch has been called, or call
 * LocalNotifications directly to plant entries. NewRun drops what memory holds, so that the next
 * call has to read the database file.
 */
#include <gtest/gtest.h>

#include "engine/core/DateTime.h"
#include "engine/platform/LocalNotificationManager.h"
#include "engine/platform/PlayerPrefs.h"
#include "engine/scene/GameObject.h"
#include "tests/support/TestWorld.h"

using namespace engine;
using testing_support::TestWorld;

namespace {

// Both constants are in microseconds. The LL suffix makes the product 64-bit; about 1.8e15 would
// not fit in a 32-bit int.
constexpr int64_t kStart = 1798000000LL * 1000000;  // the wall clock when the run begins
constexpr int64_t kSecond = 1000000;

class LocalNotificationsTest : public ::testing::Test {
protected:
    LocalNotificationsTest() : world(0.1f) {
        DateTime::SetSource([] { return kStart; });
        // Added but not initialised, so a test can queue entries or check the uninitialised state
        // before it calls Watch or Initialize.
        manager = GameObject::Create("Notifications")->AddComponent<LocalNotificationManager>();
    }
    // The source is shared by the whole process, so it is reset here or later tests would still
    // see the fixed time.
    ~LocalNotificationsTest() override { DateTime::SetSource(nullptr); }

    void Watch() {
        manager->Initialize({{"game_channel", "Default Game Channel", "Generic notifications"}});
        manager->AddDeliveredListener(
            [this](const PendingNotification& p) { delivered.push_back(p.Notification.title); });
        manager->AddExpiredListener(
            [this](const PendingNotification& p) { expired.push_back(p.Notification.title); });
    }
    // The time is an absolute moment, not a delay, and the group matches the channel that Watch
    // registers.
    static GameNotification At(const std::string& title, int64_t micros) {
        GameNotification n;
        n.title = title;
        n.body = title + " body";
        n.group = "game_channel";
        n.deliveryTime = micros;
        return n;
    }
    // A later run of the game: what memory held is gone, the database file stays.
    void NewRun() {
        // Both steps are needed: with the list still in memory, a test of stored entries would
        // pass without reading the file. The manager and the recorded titles are left as they are.
        PlayerPrefs::Close();
        LocalNotifications::ForgetForTests();
    }
    static std::vector<std::string> Titles(const std::vector<GameNotification>& list) {
        std::vector<std::string> out;
        for (const auto& n : list) out.push_back(n.title);
        return out;
    }

    TestWorld world;
    LocalNotificationManager* manager = nullptr;
    std::vector<std::string> delivered;
    std::vector<std::string> expired;
};

TEST_F(LocalNotificationsTest, TheClockFollowsTheSimulatedFrames) {
    EXPECT_EQ(LocalNotifications::Now(), kStart);
    world.Seconds(2.0f);
    // The tolerance of 1000 microseconds leaves room for rounding in the float frame times.
    EXPECT_NEAR(static_cast<double>(LocalNotifications::Now() - kStart), 2.0 * kSecond, 1000.0);
}

TEST_F(LocalNotificationsTest, NotificationsFireOnTheSimulatedClockInDeliveryOrder) {
    Watch();
    ASSERT_TRUE(manager->ScheduleNotification(At("late", kStart + 3 * kSecond)));
    ASSERT_TRUE(manager->ScheduleNotification(At("early", kStart + 1 * kSecond)));
    // Same due time as "early", so the two must keep the order in which they were scheduled, while
    // "late" moves last although it came first.
    ASSERT_TRUE(manager->ScheduleNotification(At("also early", kStart + 1 * kSecond)));
    EXPECT_EQ(Titles(LocalNotifications::Scheduled()),
              (std::vector<std::string>{"early", "also early", "late"}));

    // The checks fall at about 0.9, 1.1, 2.6 and 3.1 seconds, on either side of the due times 1
    // and 3.
    world.Seconds(0.9f);
    EXPECT_TRUE(delivered.empty());
    world.Seconds(0.2f);
    EXPECT_EQ(delivered, (std::vector<std::string>{"early", "also early"}));
    world.Seconds(1.5f);
    EXPECT_EQ(delivered.size(), 2u) << "nothing fires twice";
    world.Seconds(0.5f);
    EXPECT_EQ(delivered, (std::vector<std::string>{"early", "also early", "late"}));
    EXPECT_TRUE(expired.empty());
    EXPECT_TRUE(LocalNotifications::Scheduled().empty());
    EXPECT_EQ(Titles(LocalNotifications::Shown()), (std::vector<std::string>{"early", "also early", "late"}));

    manager->DismissAllNotifications();
    EXPECT_TRUE(LocalNotifications::Shown().empty());
}

TEST_F(LocalNotificationsTest, CancelledNotificationsNeverFire) {
    Watch();
    auto a = manager->ScheduleNotification(At("a", kStart + kSecond));
    // Due at the same moment as "a", so its absence later can only come from the cancel, not from
    // the clock.
    auto b = manager->ScheduleNotification(At("b", kStart + kSecond));
    auto c = manager->ScheduleNotification(At("c", kStart + 2 * kSecond));
    manager->CancelNotification(b->Id);
    EXPECT_FALSE(LocalNotifications::Cancel(b->Id)) << "already gone";
    world.Seconds(1.5f);
    EXPECT_EQ(delivered, std::vector<std::string>{"a"});
    EXPECT_FALSE(LocalNotifications::Cancel(a->Id)) << "a shown notification is dismissed, not cancelled";
    // At 1.5 seconds "c" is still waiting for 2 seconds and gets cancelled, while "a", already
    // shown, stays in the shown list.
    manager->CancelAllNotifications();
    world.Seconds(1.0f);
    EXPECT_EQ(delivered, std::vector<std::string>{"a"});
    EXPECT_EQ(Titles(LocalNotifications::Shown()), std::vector<std::string>{"a"});
}

TEST_F(LocalNotificationsTest, AnUninitialisedManagerNeitherSchedulesNorReports) {
    EXPECT_EQ(manager->ScheduleNotification(At("x", kStart)), nullptr);
    // This bypasses the manager. After 2 seconds the entry is a second overdue yet still
    // scheduled, and the count of 1 also shows that "x" was not queued.
    LocalNotifications::Schedule(At("from elsewhere", kStart + kSecond));
    world.Seconds(2.0f);
    EXPECT_EQ(LocalNotifications::Scheduled().size(), 1u) << "nobody watches, so nothing moves";
    EXPECT_TRUE(world.console().Contains("schedule before Initialize"));
}

TEST_F(LocalNotificationsTest, ScheduledEntriesOutlastTheRunWithEveryField) {
    GameNotification n = At("come back", kStart + 60 * kSecond);
    n.smallIcon = "n_small_icon";
    n.largeIcon = "n_large_icon";
    n.showTimestamp = true;
    n.reschedule = true;
    n.body = "your troops are ready, \"general\"";
    const int first = LocalNotifications::Schedule(n);
    const int second = LocalNotifications::Schedule(At("cancelled", kStart + 61 * kSecond));
    // Removes the highest id from the stored list. If the next id were taken from the surviving
    // entries, this one would come up again.
    LocalNotifications::Cancel(second);

    NewRun();
    const auto kept = LocalNotifications::Scheduled();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id, first);
    EXPECT_EQ(kept[0].title, n.title);
    EXPECT_EQ(kept[0].body, n.body);
    EXPECT_EQ(kept[0].group, "game_channel");
    EXPECT_EQ(kept[0].smallIcon, "n_small_icon");
    EXPECT_EQ(kept[0].largeIcon, "n_large_icon");
    EXPECT_TRUE(kept[0].showTimestamp);
    EXPECT_TRUE(kept[0].reschedule);
    EXPECT_EQ(kept[0].deliveryTime, n.deliveryTime);
    EXPECT_GT(LocalNotifications::Schedule(At("next", kStart)), second) << "ids are never handed out again";
}

TEST_F(LocalNotificationsTest, WhatCameDueWhileTheGameWasAwayExpiresAndShownOnesStay) {
    LocalNotifications::Schedule(At("while away", kStart - 10 * kSecond));
    LocalNotifications::Schedule(At("later", kStart + kSecond));
    LocalNotifications::Schedule(At("shown before", kStart - 20 * kSecond));
    // Passing a time before kStart plays an earlier run: the entry due at -20 seconds is shown,
    // the one due at -10 stays scheduled and is overdue when the next run starts.
    LocalNotifications::DeliverDue(kStart - 15 * kSecond);
    NewRun();
    Watch();
    world.Frames(1);
    EXPECT_EQ(expired, std::vector<std::string>{"while away"});
    EXPECT_TRUE(delivered.empty());
    world.Seconds(1.0f);
    EXPECT_EQ(delivered, std::vector<std::string>{"later"});
    EXPECT_EQ(Titles(LocalNotifications::Shown()),
              (std::vector<std::string>{"shown before", "while away", "later"}));

    NewRun();
    EXPECT_EQ(LocalNotifications::Shown().size(), 3u) << "the shown list is kept too";
}

TEST_F(LocalNotificationsTest, ARemovedListenerHearsNothingMore) {
    manager->Initialize({});
    int calls = 0;
    const int token = manager->AddDeliveredListener([&](const PendingNotification&) { ++calls; });
    manager->ScheduleNotification(At("one", kStart));
    world.Frames(1);
    manager->RemoveListener(token);
    // Due at once, like "one". Two shown entries against one call prove that the second was
    // delivered and only the listener was gone.
    manager->ScheduleNotification(At("two", LocalNotifications::Now()));
    world.Frames(1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(LocalNotifications::Shown().size(), 2u);
}

}  // namespace
