/*
 * Checks how TimerManager ticks its registered entries, both on its own schedule and through
 * direct calls to Run. Entries pair a target with stop and removal marks and a tick count, and the
 * tests change those marks between or during ticks. Frames last 0.25 s here, so intervals turn
 * into exact frame numbers.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/Time.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"
#include "src/common/Const.h"
#include "src/startup/TimerManager.h"
#include "tests/support/TestWorld.h"

using namespace game;
using testing_support::TestWorld;

namespace {
class Ticker : public engine::MonoBehaviour, public ITimerBehaviour {
public:
    int ticks = 0;
    std::vector<int> frames;
    bool fail = false;
    std::function<void()> onTick;
    // The tick is counted before the callback and the throw, so a failing tick still shows up in
    // ticks.
    void TimerUpdate() override {
        ++ticks;
        frames.push_back(engine::Time::frameCount);
        if (onTick) onTick();
        if (fail) throw std::runtime_error("tick failed");
    }
};

struct Timers {
    // Must stay the first member: the manager's object is created after it and runs in this world.
    TestWorld world{0.25f};
    TimerManager* timers = engine::GameObject::Create("GameManager")->AddComponent<TimerManager>();
    Ticker* Target() { return engine::GameObject::Create("t")->AddComponent<Ticker>(); }
    std::shared_ptr<TimerInfo> Entry(Ticker* t) { return std::make_shared<TimerInfo>("Ticker", t); }
};
}  // namespace

TEST(TimerManager, TicksAtOnceThenEveryIntervalAndCountsTicks) {
    // Set before the manager exists, because it starts its timer by itself as soon as it is
    // enabled.
    Const::TimerInterval = 1;
    Timers s;
    Ticker* t = s.Target();
    auto e = s.Entry(t);
    s.timers->AddTimerEvent(e);
    s.timers->AddTimerEvent(e);
    EXPECT_EQ(s.timers->objects.size(), 1u) << "the same entry registers once";
    s.world.Frames(8);  // 2 s at 0.25 s a frame
    EXPECT_EQ(t->frames, (std::vector<int>{4, 8})) << "the first tick came at enable, with no entry yet";
    EXPECT_EQ(e->tick, 2);
    s.timers->StartTimer(0.5f);
    EXPECT_EQ(t->ticks, 3) << "a new start ticks at once";
    // Four frames are 1 s, which adds two ticks at 0.5 s to the immediate one: 3 + 2 = 5.
    s.world.Frames(4);
    EXPECT_EQ(t->ticks, 5) << "then every 0.5 s, replacing the old schedule";
    s.timers->SetInterval(5.0f);
    // Two frames are 0.5 s, so the sixth tick still follows the old interval; at 5 s none would be
    // due yet.
    s.world.Frames(2);
    EXPECT_EQ(t->ticks, 6) << "changing Interval alone leaves the schedule";
    s.timers->StopTimer();
    s.world.Frames(8);
    EXPECT_EQ(t->ticks, 6);
}

TEST(TimerManager, StopRemoveAndResumeMarks) {
    Timers s;
    Ticker* a = s.Target();
    Ticker* b = s.Target();
    auto ea = s.Entry(a), eb = s.Entry(b);
    s.timers->AddTimerEvent(ea);
    s.timers->AddTimerEvent(eb);
    s.timers->RemoveTimerEvent(ea);
    s.timers->ResumeTimerEvent(ea);
    s.timers->StopTimerEvent(eb);
    s.timers->ResumeTimerEvent(eb);
    // Run performs one tick directly, with no frame and no waiting for the interval.
    s.timers->Run();
    EXPECT_EQ(a->ticks, 1) << "marked then resumed before the tick: still ticked";
    EXPECT_EQ(b->ticks, 0) << "resuming clears the removal mark only; stopped stays stopped";
    s.timers->RemoveTimerEvent(ea);
    s.timers->Run();
    EXPECT_EQ(a->ticks, 1);
    EXPECT_EQ(s.timers->objects.size(), 1u) << "removed at the end of the tick";
    s.timers->StopTimerEvent(std::make_shared<TimerInfo>("unregistered", a));  // nothing happens
}

TEST(TimerManager, EntriesAddedDuringATickAndDestroyedOrFailingTargets) {
    Timers s;
    Ticker* a = s.Target();
    Ticker* late = s.Target();
    auto lateEntry = s.Entry(late);
    // This adds the entry again on every tick, which is harmless because an entry already
    // registered is not added twice.
    a->onTick = [&] { s.timers->AddTimerEvent(lateEntry); };
    s.timers->AddTimerEvent(s.Entry(a));
    s.timers->Run();
    EXPECT_EQ(late->ticks, 1) << "an entry added by a target is reached in the same tick";

    Ticker* gone = s.Target();
    auto goneEntry = s.Entry(gone);
    s.timers->AddTimerEvent(goneEntry);
    engine::DestroyImmediate(gone->gameObject());
    s.timers->Run();
    EXPECT_EQ(goneEntry->tick, 0) << "a destroyed target is skipped";

    a->fail = true;
    s.timers->RemoveTimerEvent(lateEntry);
    EXPECT_THROW(s.timers->Run(), std::runtime_error);
    EXPECT_EQ(late->ticks, 2) << "entries after the failing one are not ticked";
    // The three are the failing entry, the marked one and the one whose target was destroyed: a
    // skipped entry stays registered, and the exception leaves Run before marked entries are
    // removed.
    EXPECT_EQ(s.timers->objects.size(), 3u) << "and marked entries stay until the next tick";
}
