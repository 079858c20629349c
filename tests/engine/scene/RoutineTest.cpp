/*
 * Steps a TestWorld frame by frame and compares what ran, and in which frame, with an exact list.
 * Routines and hooks report through Mark, which stamps each entry with Time::frameCount, and the
 * tests read the entries back through Take. The expected stamps rely on each new world starting at
 * frame 0 and on the fixed step given to it, so changing a step or a Frames count shifts the
 * numbers after it. The last test applies the same stepping to work posted from a second thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/core/AsyncOperation.h"
#include "engine/core/Dispatcher.h"
#include "engine/core/Time.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"
#include "tests/support/TestWorld.h"

using namespace engine;
using testing_support::TestWorld;

namespace {
std::vector<std::string> g_log;
// An entry reads text@frame, so "step2@1" means step2 ran during frame 1.
void Mark(const std::string& s) { g_log.push_back(s + "@" + std::to_string(Time::frameCount)); }

class Host : public MonoBehaviour {
public:
    int ticks = 0;
    void Tick() { Mark("Tick"); ++ticks; }
    void LateUpdate() override {
        if (markLate) Mark("Late");
    }
    bool markLate = false;
};
// Invoke finds a method by its registered name, so without this entry "Tick" would be as unknown
// as "NoSuchMethod".
ClassRegistrar<Host, MonoBehaviour> regHost("Host", [](ClassBuilder<Host>& c) { c.method("Tick", &Host::Tick); });

// Marks n steps and then "end" one frame after the last: Steps(2) started in frame 0 gives
// step1@0, step2@1, end@2.
Routine Steps(int n) {
    for (int i = 1; i <= n; ++i) {
        Mark("step" + std::to_string(i));
        co_yield WaitNextFrame{};
    }
    Mark("end");
}

Routine Inner() {
    Mark("inner1");
    co_yield WaitNextFrame{};
    Mark("inner2");
}

Routine Outer() {
    Mark("outer1");
    co_yield Inner();
    Mark("outer2");
}

// Waits that own something (a function, a shared operation) are named before they are
// yielded: GCC 12 destroys such a temporary in a co_yield expression twice.
Routine EveryWait(bool* flag, std::shared_ptr<AsyncOperation> op) {
    co_yield WaitForEndOfFrame{};
    Mark("eof");
    co_yield WaitForSeconds{0.3f};
    Mark("scaled");
    co_yield WaitForSecondsRealtime{0.2f};
    Mark("real");
    co_yield WaitForFixedUpdate{};
    Mark("fixed");
    WaitUntil until{[flag] { return *flag; }};
    co_yield until;
    Mark("until");
    WaitAsync async{op};
    co_yield async;
    Mark("async");
}

Routine After(Coroutine c) {
    WaitCoroutine wait{c};
    co_yield wait;
    Mark("after");
}

// Empties the log as it reads it, so each check sees only the entries since the previous one.
std::vector<std::string> Take() {
    auto o = g_log;
    g_log.clear();
    return o;
}
using V = std::vector<std::string>;
}  // namespace

TEST(Routines, FirstStepRunsAtOnceThenOncePerFrame) {
    TestWorld world;
    auto* h = GameObject::Create("h")->AddComponent<Host>();
    h->StartCoroutine(Steps(2));
    EXPECT_EQ(Take(), V{"step1@0"});
    world.Frames(3);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(Take(), (V{"step2@1", "end@2"}));
}

TEST(Routines, EveryWaitKindResumesWhereExpected) {
    TestWorld world(0.1f);
    auto* h = GameObject::Create("h")->AddComponent<Host>();
    h->markLate = true;
    auto op = std::make_shared<AsyncOperation>();
    bool flag = false;
    h->StartCoroutine(EveryWait(&flag, op));
    world.Frames(1);
    EXPECT_EQ(Take(), (V{"Late@1", "eof@1"})) << "end of frame comes after the late hooks";
    // The 0.3 s wait begins in frame 1 at time 0.1, so it is due at 0.4, in frame 4 and ahead of
    // that frame's late hook.
    world.Frames(3);
    EXPECT_EQ(Take(), (V{"Late@2", "Late@3", "scaled@4", "Late@4"}));
    world.Frames(2);
    EXPECT_EQ(Take(), (V{"Late@5", "real@6", "Late@6"}));
    world.Frames(1);
    EXPECT_EQ(Take(), (V{"fixed@7", "Late@7"})) << "resumes after the next physics step";
    // Frames 8 and 9 pass with the flag still false; their late marks are thrown away so the next
    // check starts clean.
    world.Frames(2);
    Take();
    flag = true;
    world.Frames(1);
    EXPECT_EQ(Take(), (V{"until@10", "Late@10"}));
    world.Frames(2);
    Take();
    op->Complete();
    world.Frames(1);
    EXPECT_EQ(Take(), (V{"async@13", "Late@13"}));
}

TEST(Routines, ScaledWaitFollowsTimeScaleRealWaitDoesNot) {
    TestWorld world(0.1f);
    auto* h = GameObject::Create("h")->AddComponent<Host>();
    // A 0.1 s frame now adds only 0.05 s of scaled time, so 0.5 s takes 10 frames scaled and 5
    // frames real.
    Time::timeScale = 0.5f;
    // The lambda must stay without captures: the closure dies at the end of this statement while
    // the coroutine lives on, so a captured variable would dangle.
    h->StartCoroutine([]() -> Routine {
        co_yield WaitForSeconds{0.5f};
        Mark("scaled");
    }());
    h->StartCoroutine([]() -> Routine {
        co_yield WaitForSecondsRealtime{0.5f};
        Mark("real");
    }());
    world.Frames(10);
    EXPECT_EQ(Take(), (V{"real@5", "scaled@10"}));
}

TEST(Routines, NestedRoutineRunsToItsEndFirst) {
    TestWorld world;
    auto* h = GameObject::Create("h")->AddComponent<Host>();
    h->StartCoroutine(Outer());
    world.Frames(2);
    EXPECT_EQ(Take(), (V{"outer1@0", "inner1@0", "inner2@1", "outer2@1"}));
}

TEST(Routines, WaitingOnAnotherStartedRoutine) {
    TestWorld world;
    auto* h = GameObject::Create("h")->AddComponent<Host>();
    Coroutine first = h->StartCoroutine(Steps(2));
    h->StartCoroutine(After(first));
    world.Frames(3);
    EXPECT_EQ(Take(), (V{"step1@0", "step2@1", "end@2", "after@2"}));
}

TEST(Routines, StopWithOwnerDeactivationDestroyAndStopCall) {
    TestWorld world;
    GameObject* go = GameObject::Create("h");
    auto* h = go->AddComponent<Host>();
    // A hundred steps cannot finish in the few frames run here, so a routine that is gone was
    // stopped and did not simply end.
    Coroutine c = h->StartCoroutine(Steps(100));
    world.Frames(1);
    h->StopCoroutine(c);
    EXPECT_TRUE(c.finished());
    h->StartCoroutine(Steps(100));
    go->SetActive(false);
    EXPECT_EQ(world.engine().routineCount(), 0u) << "deactivation stops the owner's routines";
    go->SetActive(true);
    h->StartCoroutine(Steps(100));
    Destroy(go);
    world.Frames(2);
    EXPECT_EQ(world.engine().routineCount(), 0u);
    go = GameObject::Create("inactive");
    go->SetActive(false);
    EXPECT_FALSE(go->AddComponent<Host>()->StartCoroutine(Steps(1))) << "an inactive object cannot start one";
}

TEST(Routines, ExceptionEndsOnlyThatRoutine) {
    TestWorld world;
    auto* h = GameObject::Create("h")->AddComponent<Host>();
    h->StartCoroutine([]() -> Routine {
        co_yield WaitNextFrame{};
        throw std::runtime_error("bad step");
    }());
    h->StartCoroutine(Steps(2));
    world.Frames(3);
    EXPECT_TRUE(world.console().Contains("bad step"));
    // Only the last entry is compared, because g_log is global and may still hold marks of an
    // earlier test that never called Take.
    auto log = Take();
    EXPECT_EQ(log.back(), "end@2");
}

TEST(NamedCalls, InvokeAndInvokeRepeatingByMethodName) {
    TestWorld world(0.25f);
    auto* h = GameObject::Create("h")->AddComponent<Host>();
    h->Invoke("Tick", 1.0f);
    world.Frames(3);
    EXPECT_TRUE(Take().empty());
    world.Frames(1);
    EXPECT_EQ(Take(), V{"Tick@4"});
    // Called at time 1.0 (frame 4) with no delay, it first runs in frame 5. Later runs count from
    // the due time and not from that run: 2.0 is frame 8 and 3.0 is frame 12.
    h->InvokeRepeating("Tick", 0.0f, 1.0f);
    EXPECT_TRUE(h->IsInvoking("Tick"));
    world.Frames(8);
    EXPECT_EQ(Take(), (V{"Tick@5", "Tick@8", "Tick@12"}));
    h->CancelInvoke("Tick");
    world.Frames(4);
    EXPECT_TRUE(Take().empty());
    h->Invoke("NoSuchMethod", 0);
    world.Frames(1);
    EXPECT_TRUE(world.console().Contains("Trying to Invoke method: Host.NoSuchMethod couldn't be called."));
}

TEST(Dispatcher, WorkPostedFromAnotherThreadRunsOnNextFrameInOrderThreaded) {
    TestWorld world;
    std::vector<int> seen;
    std::thread t([&] {
        for (int i = 0; i < 100; ++i) engine::Dispatcher::Post([&seen, i] { seen.push_back(i); });
    });
    t.join();
    // The thread has ended by now, so an empty list shows that Post only queues the work and a
    // frame has to run it.
    EXPECT_TRUE(seen.empty());
    world.Frames(1);
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i);
}
