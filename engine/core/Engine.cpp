/*
 * Drives the game: each Tick advances the clock, takes in finished asset reads and queued work,
 * then runs component hooks, named calls, coroutines, destroys and a pending scene load in a fixed
 * order. Components sit in slot lists whose entries are blanked while hooks run and packed at the
 * end of the frame. Hooks may destroy nearly anything, so routines, named calls and destroys hold
 * a Ref and look the object up again before using it. None of this state is locked, so other
 * threads have to come in through the Dispatcher.
 */
#include "engine/core/Engine.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/core/AsyncOperation.h"
#include "engine/assets/AssetReader.h"
#include "engine/core/Debug.h"
#include "engine/core/Dispatcher.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/net/WebRequest.h"
#include "engine/platform/Application.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/HookGuard.h"
#include "engine/scene/TemplateLoader.h"

namespace engine {

// One running coroutine. The state is shared between the engine's list, Coroutine handles and
// routines waiting on it, so it can outlive its place in the list; finished is what tells a holder
// that it's over.
struct RoutineState {
    Ref<Object> owner;
    std::unique_ptr<IEnumerator> enumerator;
    YieldInstruction wait;
    // The value of tick_ when the routine last yielded, compared with a phase's own tick so that
    // one phase doesn't step it twice.
    long issueTick = 0;
    int issueFrame = 0;
    // The time at which a timed wait ends, on the scaled clock for WaitForSeconds and on the
    // real-time clock for WaitForSecondsRealtime; other waits ignore it.
    double target = 0;
    bool running = false;
    bool finished = false;
    // Set when a stop arrives while the routine's own code is executing; StepRoutine acts on it
    // once MoveNext returns.
    bool stopRequested = false;
    std::shared_ptr<RoutineState> waitingOn;
};

bool Coroutine::finished() const { return !state_ || state_->finished; }

struct Engine::Invocation {
    Ref<Object> owner;
    std::string method;
    double due = 0;
    // Seconds between repeats; zero or less means the call happens once.
    float period = -1;
    bool cancelled = false;
};

struct Engine::PendingDestroy {
    Ref<Object> object;
    double due = 0;
};

namespace {
std::unique_ptr<Engine> g_engine;

double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

Engine::Engine(EngineOptions options) : options_(options) {
    activeScene_ = std::make_unique<Scene>("", true);
    persistentScene_ = std::make_unique<Scene>("DontDestroyOnLoad", true);
    realStart_ = lastFrameReal_ = SteadySeconds();
}

Engine::~Engine() = default;

Engine& Engine::Create(EngineOptions options) {
    // The old engine goes first, so its OnDestroy hooks still see the old time and input. Clearing
    // the dispatcher afterwards also drops work those hooks posted, which would otherwise run in
    // the new engine.
    Shutdown();
    Time::Reset();
    Input::Reset();
    Dispatcher::Clear();
    g_engine.reset(new Engine(options));
    return *g_engine;
}

Engine* Engine::Instance() { return g_engine.get(); }

Engine& Engine::Get() {
    if (!g_engine) Create();
    return *g_engine;
}

void Engine::Shutdown() {
    if (!g_engine) return;
    // Runs while g_engine is still set, so OnDestroy hooks can reach the engine through
    // Instance().
    g_engine->TearDown();
    g_engine->activeScene_.reset();
    g_engine->persistentScene_.reset();
    g_engine->routines_.clear();
    g_engine->invokes_.clear();
    g_engine.reset();
}

std::vector<Scene*> Engine::runningScenes() const {
    std::vector<Scene*> out;
    if (activeScene_) out.push_back(activeScene_.get());
    if (persistentScene_) out.push_back(persistentScene_.get());
    return out;
}

// ---------------------------------------------------------------- the frame

void Engine::Tick() {
    const bool real = options_.clock == ClockMode::Real;
    const double frameStart = real ? SteadySeconds() : 0.0;
    AdvanceClock();
    // Finished asset reads first: reads asked for by this frame's queued work then always
    // finish in a later frame.
    const bool settle = !real && options_.settleAssetReads;
    if (settle) AssetReader::Flush();
    AssetReader::Integrate(settle ? -1.0 : options_.assetIntegrationMs);
    Dispatcher::Drain();
    Input::BeginFrame();
    // Starts run twice: here for components added since the last pass, and again after physics, so
    // one added by a FixedUpdate gets its Start before its first Update in this same frame.
    RunStarts();
    RunPhysics();
    RunStarts();
    RunUpdates();
    RunInvokes();
    ResumeRoutines(ResumePoint::Frame);
    RunLateUpdates();
    ResumeRoutines(ResumePoint::EndOfFrame);
    // Destroys wait until the hooks and routines of the frame are done, so an object destroyed in
    // Update can still be used for the rest of the frame. The scene load follows, which lets
    // objects already due leave before the old scene is torn down.
    RunDestroys();
    RunSceneLoad();
    // Comes after the destroys and the scene load because both leave blank slots. Packing earlier,
    // inside a hook loop, would shift entries under its index and skip or repeat components.
    CompactBehaviours();
    Input::EndFrame();

    if (real && Application::targetFrameRate > 0) {
        double wanted = 1.0 / Application::targetFrameRate;
        double spent = SteadySeconds() - frameStart;
        // Sleeps off what is left of the frame: at a target of 50 a frame is 20 ms, so 12 ms of
        // work leaves 8 ms of sleep.
        if (spent < wanted) std::this_thread::sleep_for(std::chrono::duration<double>(wanted - spent));
    }
}

void Engine::RunFrames(int frames) {
    for (int i = 0; i < frames && !Application::QuitRequested(); ++i) Tick();
}

void Engine::RunSeconds(float seconds) {
    const float end = Time::unscaledTime + seconds;
    while (Time::unscaledTime < end - 1e-6f && !Application::QuitRequested()) Tick();
}

void Engine::AdvanceClock() {
    ++frame_;
    Time::frameCount = frame_;
    double dt;
    if (options_.clock == ClockMode::Simulated) {
        if (options_.simulatedFrameSeconds > 0)
            dt = options_.simulatedFrameSeconds;
        else
            dt = 1.0 / (Application::targetFrameRate > 0 ? Application::targetFrameRate : 60);
        Time::realtimeSinceStartup += static_cast<float>(dt);
    } else {
        double now = SteadySeconds();
        // The first real frame has no predecessor, so it takes a nominal length; measuring from
        // the constructor would count loading time as one long frame.
        dt = frame_ == 1 ? 1.0 / (Application::targetFrameRate > 0 ? Application::targetFrameRate : 60)
                         : now - lastFrameReal_;
        lastFrameReal_ = now;
        Time::realtimeSinceStartup = static_cast<float>(now - realStart_);
    }
    Time::unscaledDeltaTime = static_cast<float>(dt);
    Time::unscaledTime += static_cast<float>(dt);
    // The limit and the time scale apply to game time, while unscaledTime takes the full step.
    // With a maximum of 0.1 and a scale of 0.5, a 2 second stall moves time by 0.05 and
    // unscaledTime by 2.
    float clamped = std::min(static_cast<float>(dt), Time::maximumDeltaTime);
    Time::deltaTime = clamped * Time::timeScale;
    Time::time += Time::deltaTime;
}

void Engine::RefreshRunnable(Component* c) {
    // This flag is a cached answer, so it has to be refreshed whenever one of these three
    // conditions changes; RunHook looks at nothing else before calling.
    const uint8_t on = c->started_ && c->enabledHooked_ && !c->destroyed_;
    for (int h = 0; h < 3; ++h) {
        long slot = c->hookSlots_[h];
        // A slot of -1 means the component isn't in that list, either because it lacks the hook or
        // because it was unregistered.
        if (slot >= 0 && static_cast<size_t>(slot) < hookLists_[h].size()) runnable_[h][static_cast<size_t>(slot)] = on;
    }
}

template <class F>
void Engine::ForEachBehaviour(const std::vector<Component*>& list, F&& f) {
    // Index loop up to the size at the start: components added meanwhile wait a frame.
    const size_t limit = list.size();
    for (size_t i = 0; i < limit && i < list.size(); ++i) {
        Component* c = list[i];
        // Unregistering during the loop leaves a null entry rather than shortening the list.
        if (!c || c->destroyed_) continue;
        f(c);
    }
}

template <int Hook>
void Engine::RunHook() {
    // Index loop up to the size at the start: components added meanwhile wait a frame.
    // The flags say which entries may run, so the loop touches only those components.
    const size_t limit = hookLists_[Hook].size();
    for (size_t i = 0; i < limit; ++i) {
        // Unregistering clears the flag together with the pointer, so a set flag also means the
        // entry isn't null. The loop counts on the lists not shrinking, so CompactBehaviours must
        // stay out of hooks.
        if (!runnable_[Hook][i]) continue;
        Component* c = hookLists_[Hook][i];
        if constexpr (Hook == 0)
            GuardedCall(c, "Update", [&] { c->Update(); });
        else if constexpr (Hook == 1)
            GuardedCall(c, "LateUpdate", [&] { c->LateUpdate(); });
        else
            GuardedCall(c, "FixedUpdate", [&] { c->FixedUpdate(); });
    }
}

void Engine::RunStarts() {
    if (pendingStarts_.empty()) return;
    // New components added by a Start run their own Start in this same pass; those not
    // active and enabled yet wait for a later frame.
    std::vector<Ref<Component>> waiting;
    for (size_t i = 0; i < pendingStarts_.size(); ++i) {
        Component* c = pendingStarts_[i].get();
        // A component unregistered and registered again can be queued twice; started_ makes the
        // second entry drop out.
        if (!c || c->started_ || c->destroyed_) continue;
        if (!c->enabledHooked_ || !c->gameObject()->scene()->running()) {
            waiting.push_back(pendingStarts_[i]);
            continue;
        }
        // Marked before the call, so a Start that leads back here doesn't run a second time, and c
        // isn't touched after a hook that may have removed it.
        c->SetStarted();
        GuardedCall(c, "Start", [&] { c->Start(); });
    }
    // The loop rereads the size, so entries added by a Start have been handled by now and the old
    // list can be dropped whole.
    pendingStarts_.swap(waiting);
}

void Engine::RunUpdates() { RunHook<0>(); }

void Engine::RunLateUpdates() { RunHook<1>(); }

void Engine::RunPhysics() {
    // Game time is saved up and spent in fixed steps. With a step of 0.02 and a frame of 0.05, two
    // steps run and 0.01 stays for the next frame; the small tolerance keeps float rounding from
    // delaying a step that is due.
    fixedAccumulator_ += Time::deltaTime;
    int steps = 0;
    // A step of zero or less would never use up the accumulated time, so it falls back to 0.02.
    const float step = Time::fixedDeltaTime > 0 ? Time::fixedDeltaTime : 0.02f;
    while (fixedAccumulator_ + 1e-6f >= step && steps < 16) {
        fixedAccumulator_ -= step;
        ++steps;
        Time::fixedTime += step;
        Time::inFixedTimeStep = true;
        float saved = Time::deltaTime;
        // Hooks and routines read deltaTime as the length of their own step. The frame's value is
        // put back afterwards, since Update and LateUpdate still need it.
        Time::deltaTime = step;
        RunHook<2>();
        ResumeRoutines(ResumePoint::FixedStep);
        Time::deltaTime = saved;
        Time::inFixedTimeStep = false;
    }
    // With a step of 0.02, a frame of 0.5 runs 16 steps, or 0.32 seconds, and the other 0.18 is
    // discarded.
    if (steps == 16) fixedAccumulator_ = 0;  // far behind: drop the backlog rather than spiral
}

void Engine::RegisterBehaviour(Component* c) {
    if (c->engineSlot_ >= 0) return;
    c->engineSlot_ = static_cast<long>(behaviours_.size());
    behaviours_.push_back(c);
    pendingStarts_.emplace_back(c);
    for (int h = 0; h < 3; ++h) {
        // Bit h of the mask stands for the hook RunHook knows by the same number: 0 Update, 1
        // LateUpdate, 2 FixedUpdate. A mask of 5 therefore joins the first and last lists.
        if (!(c->hookMask_ & (1 << h))) continue;
        c->hookSlots_[h] = static_cast<long>(hookLists_[h].size());
        hookLists_[h].push_back(c);
        // Starts at 0 because the component hasn't had its Start; RefreshRunnable raises it later.
        runnable_[h].push_back(0);
    }
}

void Engine::UnregisterBehaviour(Component* c) {
    if (c->engineSlot_ < 0 || static_cast<size_t>(c->engineSlot_) >= behaviours_.size()) return;
    // Blanks the entry instead of erasing it, since a hook loop may be walking the list by index
    // and other components remember their slots as numbers.
    if (behaviours_[static_cast<size_t>(c->engineSlot_)] == c) behaviours_[static_cast<size_t>(c->engineSlot_)] = nullptr;
    c->engineSlot_ = -1;
    for (int h = 0; h < 3; ++h) {
        long slot = c->hookSlots_[h];
        if (slot >= 0 && static_cast<size_t>(slot) < hookLists_[h].size() && hookLists_[h][static_cast<size_t>(slot)] == c) {
            hookLists_[h][static_cast<size_t>(slot)] = nullptr;
            runnable_[h][static_cast<size_t>(slot)] = 0;
        }
        c->hookSlots_[h] = -1;
    }
    behavioursDirty_ = true;
}

void Engine::CompactBehaviours() {
    if (!behavioursDirty_) return;
    // Packs a list in place, keeping its order, and tells each survivor its new slot: [A, null, C]
    // becomes [A, C] and C's slot goes from 2 to 1.
    auto compact = [](std::vector<Component*>& list, auto&& slotOf) {
        size_t out = 0;
        for (Component* c : list) {
            if (!c) continue;
            slotOf(c) = static_cast<long>(out);
            list[out++] = c;
        }
        list.resize(out);
    };
    compact(behaviours_, [](Component* c) -> long& { return c->engineSlot_; });
    for (int h = 0; h < 3; ++h) {
        compact(hookLists_[h], [h](Component* c) -> long& { return c->hookSlots_[h]; });
        runnable_[h].assign(hookLists_[h].size(), 0);
        // RefreshRunnable writes to all three lists, though later ones aren't packed yet. Their
        // slots still match their old sizes, so the writes stay in range, and their flags are
        // rebuilt when their turn comes.
        for (Component* c : hookLists_[h]) RefreshRunnable(c);
    }
    behavioursDirty_ = false;
}

// ------------------------------------------------------------ application events

void Engine::SendApplicationPause(bool paused) {
    ForEachBehaviour(behaviours_,
                     [&](Component* c) { GuardedCall(c, "OnApplicationPause", [&] { c->OnApplicationPause(paused); }); });
}

void Engine::SendApplicationFocus(bool focused) {
    Application::isFocused = focused;
    ForEachBehaviour(behaviours_,
                     [&](Component* c) { GuardedCall(c, "OnApplicationFocus", [&] { c->OnApplicationFocus(focused); }); });
}

void Engine::SendApplicationQuit() {
    ForEachBehaviour(behaviours_, [&](Component* c) { GuardedCall(c, "OnApplicationQuit", [&] { c->OnApplicationQuit(); }); });
}

// ------------------------------------------------------------------ destroying

void Engine::ScheduleDestroy(Object* obj, float delay) {
    if (!obj) return;
    // An immediate request marks the object at once, though it stays alive until RunDestroys; a
    // delayed one isn't marked until it is carried out.
    if (delay <= 0) obj->destroyRequested_ = true;
    destroys_.push_back({Ref<Object>(obj), Time::time + std::max(0.0f, delay)});
}

void Engine::RunDestroys() {
    // Destroys asked for by OnDestroy hooks are handled in this same pass.
    for (size_t i = 0; i < destroys_.size();) {
        if (destroys_[i].due <= Time::time + 1e-6) {
            // Copied out before the erase because DestroyNow can run hooks that add to destroys_
            // and move its storage. The index stays put, as the erase brings the next entry to
            // this place.
            Ref<Object> target = destroys_[i].object;
            destroys_.erase(destroys_.begin() + static_cast<long>(i));
            if (Object* o = target.get()) DestroyNow(o);
        } else {
            ++i;
        }
    }
}

namespace {
void CollectTree(GameObject* go, std::vector<GameObject*>& out) {
    // Parents go in before their children, so OnDestroy hooks run from the top of the tree down.
    out.push_back(go);
    for (Transform* c : go->transform()->children()) CollectTree(c->gameObject(), out);
}
}  // namespace

void Engine::DestroyNow(Object* obj) {
    // A game object goes with its whole subtree, in separate passes: mark, deactivate, call
    // OnDestroy, stop routines and named calls, then detach. Each pass finishes for the whole tree
    // before the next, so an OnDestroy hook finds its neighbours already deactivated but not yet
    // deleted. In a scene that isn't running, the hook passes are skipped.
    if (auto* go = dynamic_cast<GameObject*>(obj)) {
        std::vector<GameObject*> tree;
        CollectTree(go, tree);
        std::vector<Ref<Component>> comps;
        for (GameObject* g : tree) {
            g->destroyRequested_ = true;
            for (const auto& c : g->components()) comps.emplace_back(c.get());
        }
        const bool running = go->scene() && go->scene()->running();
        if (running) {
            for (auto& r : comps)
                if (Component* c = r.get()) go->DeactivateComponent(c);
            for (auto& r : comps) {
                Component* c = r.get();
                // A component that was never awoken gets no OnDestroy, and one destroyed by an
                // earlier hook in this loop doesn't get a second.
                if (!c || !c->awoken_ || c->destroyed_) continue;
                c->SetDestroyed();
                GuardedCall(c, "OnDestroy", [&] { c->OnDestroy(); });
            }
        }
        for (auto& r : comps)
            if (auto* m = dynamic_cast<MonoBehaviour*>(r.get())) {
                StopRoutinesOf(m);
                CancelInvokes(m, nullptr);
            }
        if (Ref<GameObject> alive(go); alive) go->DetachAndDelete();
        return;
    }
    auto* c = dynamic_cast<Component*>(obj);
    if (!c) return;
    GameObject* go = c->gameObject();
    if (!go) return;
    // The transform ties the object into the hierarchy, and CollectTree relies on it, so it can't
    // be removed alone.
    if (c == go->transform()) {
        Debug::LogError("Can't destroy Transform component of '" + go->name() + "'");
        return;
    }
    c->destroyRequested_ = true;
    // Deactivating and OnDestroy run outside code that may delete this component; keep turns empty
    // then, and is tested before c is used again.
    Ref<Component> keep(c);
    if (go->scene() && go->scene()->running()) {
        go->DeactivateComponent(c);
        if (keep && c->awoken_ && !c->destroyed_) {
            c->SetDestroyed();
            GuardedCall(c, "OnDestroy", [&] { c->OnDestroy(); });
        }
    }
    if (!keep) return;
    if (auto* m = dynamic_cast<MonoBehaviour*>(c)) {
        StopRoutinesOf(m);
        CancelInvokes(m, nullptr);
    }
    auto& list = go->components_;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == c; });
    if (it != list.end()) list.erase(it);
}

void Engine::TearDown() {
    for (Scene* s : runningScenes()) {
        // Roots are copied as Refs because destroying one changes the scene's own list, and its
        // hooks may delete others.
        std::vector<Ref<GameObject>> roots;
        for (GameObject* g : s->roots()) roots.emplace_back(g);
        for (auto& r : roots)
            if (GameObject* g = r.get()) DestroyNow(g);
    }
    destroys_.clear();
    CompactBehaviours();
}

// ---------------------------------------------------------------- routines

Coroutine Engine::StartRoutine(MonoBehaviour* owner, std::unique_ptr<IEnumerator> routine) {
    auto state = std::make_shared<RoutineState>();
    state->owner = Ref<Object>(owner);
    state->enumerator = std::move(routine);
    // Listed before its first step, so that a stop or destroy made by that step can find it. The
    // step runs at once, up to the first yield, before the caller gets its handle.
    routines_.push_back(state);
    StepRoutine(state);
    return Coroutine(state);
}

void Engine::StepRoutine(const std::shared_ptr<RoutineState>& s) {
    if (s->finished || s->running) return;
    if (!s->owner) {
        FinishRoutine(s);
        return;
    }
    // Guards against the routine being stepped from inside itself, and makes a stop request wait,
    // since the enumerator can't be freed while its own MoveNext is on the stack.
    s->running = true;
    bool more = false;
    Object* owner = s->owner.get();
    GuardedCall(owner, "Coroutine", [&] { more = s->enumerator->MoveNext(s->wait); });
    s->running = false;
    // more starts out false, so a step that doesn't complete ends the routine. The owner is
    // checked again because the step may have destroyed it.
    if (!more || s->stopRequested || !s->owner) {
        FinishRoutine(s);
        return;
    }
    s->issueTick = ++tick_;
    s->issueFrame = frame_;
    s->waitingOn.reset();
    if (auto* w = std::get_if<WaitForSeconds>(&s->wait)) {
        s->target = Time::time + w->seconds;
    } else if (auto* r = std::get_if<WaitForSecondsRealtime>(&s->wait)) {
        s->target = Time::realtimeSinceStartup + r->seconds;
    } else if (auto* n = std::get_if<WaitNested>(&s->wait)) {
        auto* mono = dynamic_cast<MonoBehaviour*>(s->owner.get());
        if (!mono || !n->routine) {
            StepRoutine(s);
            return;
        }
        auto child = std::make_shared<RoutineState>();
        child->owner = s->owner;
        child->enumerator = std::make_unique<Routine>(std::move(*n->routine));
        n->routine.reset();
        routines_.push_back(child);
        // Must be set before the child's first step: if the child ends there, FinishRoutine finds
        // its waiter through this field.
        s->waitingOn = child;
        StepRoutine(child);
        // FinishRoutine has usually cleared waitingOn and resumed s already; the comparison
        // prevents a second step for the same yield.
        if (child->finished && s->waitingOn == child) StepRoutine(s);
    } else if (auto* c = std::get_if<WaitCoroutine>(&s->wait)) {
        s->waitingOn = c->routine.state();
        if (!s->waitingOn || s->waitingOn->finished) {
            s->waitingOn.reset();
            // Waiting on a routine that is already over costs one frame instead of hanging.
            s->wait = WaitNextFrame{};
        }
    }
}

void Engine::FinishRoutine(const std::shared_ptr<RoutineState>& s) {
    if (s->finished) return;
    s->finished = true;
    if (!s->running) s->enumerator.reset();
    // Whoever waited for this routine goes on at once, as a nested call would.
    std::vector<std::shared_ptr<RoutineState>> waiters;
    // Waiters are gathered first because stepping one can add to routines_ and invalidate this
    // loop.
    for (const auto& r : routines_)
        if (r->waitingOn == s && !r->finished) waiters.push_back(r);
    for (const auto& w : waiters) {
        w->waitingOn.reset();
        StepRoutine(w);
    }
}

void Engine::StopRoutine(const Coroutine& routine) {
    const auto& s = routine.state();
    if (!s || s->finished) return;
    if (s->running) {
        // A routine stopping itself runs on to its next yield, where StepRoutine finishes it.
        // Stopping an idle one finishes it here, which also resumes whoever waited for it.
        s->stopRequested = true;
        return;
    }
    FinishRoutine(s);
}

void Engine::StopRoutinesOf(const MonoBehaviour* owner) {
    std::vector<std::shared_ptr<RoutineState>> mine;
    // Takes a separate list because FinishRoutine can step waiters that start new routines.
    // Routines whose owner is already gone are swept up as well.
    for (const auto& r : routines_)
        if (!r->finished && (r->owner.get() == owner || !r->owner)) mine.push_back(r);
    for (const auto& r : mine) {
        if (r->running)
            r->stopRequested = true;
        else
            FinishRoutine(r);
    }
}

size_t Engine::routineCount() const {
    size_t n = 0;
    for (const auto& r : routines_)
        if (!r->finished) ++n;
    return n;
}

void Engine::ResumeRoutines(ResumePoint point) {
    // A routine stepped in this phase gets a higher tick: with phaseTick 10 its issueTick becomes
    // 11 or more, so the loop passes over it until the next phase.
    const long phaseTick = ++tick_;
    const size_t count = routines_.size();
    for (size_t i = 0; i < count && i < routines_.size(); ++i) {
        std::shared_ptr<RoutineState> s = routines_[i];
        if (s->finished || s->running || s->issueTick >= phaseTick) continue;
        if (!s->owner) {
            FinishRoutine(s);
            continue;
        }
        bool ready = false;
        std::visit(
            [&](auto& w) {
                using W = std::decay_t<decltype(w)>;
                if constexpr (std::is_same_v<W, WaitForFixedUpdate>) {
                    ready = point == ResumePoint::FixedStep;
                } else if constexpr (std::is_same_v<W, WaitForEndOfFrame>) {
                    ready = point == ResumePoint::EndOfFrame;
                } else {
                    // These waits end in a later frame at the earliest. A routine started by
                    // Update in frame 7 isn't resumed by frame 7's own Frame phase, but by frame
                    // 8's, while an end-of-frame wait can still end in frame 7.
                    if (point != ResumePoint::Frame || s->issueFrame >= frame_) return;
                    if constexpr (std::is_same_v<W, WaitNextFrame>) {
                        ready = true;
                    } else if constexpr (std::is_same_v<W, WaitForSeconds>) {
                        ready = Time::time + 1e-6 >= s->target;
                    } else if constexpr (std::is_same_v<W, WaitForSecondsRealtime>) {
                        ready = Time::realtimeSinceStartup + 1e-6 >= s->target;
                    } else if constexpr (std::is_same_v<W, WaitUntil>) {
                        // ready stays false if the condition doesn't complete, so the routine
                        // keeps waiting; an empty condition counts as met.
                        GuardedCall(s->owner.get(), "WaitUntil", [&] { ready = !w.condition || w.condition(); });
                    } else if constexpr (std::is_same_v<W, WaitWhile>) {
                        GuardedCall(s->owner.get(), "WaitWhile", [&] { ready = !w.condition || !w.condition(); });
                    } else if constexpr (std::is_same_v<W, WaitAsync>) {
                        ready = !w.operation || w.operation->isDone();
                    } else {
                        ready = !s->waitingOn || s->waitingOn->finished;
                    }
                }
            },
            s->wait);
        if (ready) StepRoutine(s);
    }
    // Finished entries leave after the loop, so its indexes hold. The enumerator is freed here
    // too, because a Coroutine handle may keep the state itself alive.
    routines_.erase(std::remove_if(routines_.begin(), routines_.end(),
                                   [](const auto& r) {
                                       if (r->finished && !r->running) r->enumerator.reset();
                                       return r->finished && !r->running;
                                   }),
                    routines_.end());
}

// --------------------------------------------------------------- named calls

void Engine::AddInvoke(MonoBehaviour* owner, const std::string& method, float delay, float period) {
    auto inv = std::make_unique<Invocation>();
    inv->owner = Ref<Object>(owner);
    inv->method = method;
    // Measured on the scaled clock, so a time scale of 0 holds named calls back.
    inv->due = Time::time + std::max(0.0f, delay);
    inv->period = period;
    invokes_.push_back(std::move(inv));
}

void Engine::CancelInvokes(const MonoBehaviour* owner, const std::string* method) {
    // A null method matches every name. Entries are marked and left for RunInvokes to erase, so a
    // method being called from its loop can cancel without disturbing it.
    for (auto& inv : invokes_)
        if ((inv->owner.get() == owner || !inv->owner) && (!method || inv->method == *method)) inv->cancelled = true;
}

bool Engine::HasInvoke(const MonoBehaviour* owner, const std::string* method) const {
    for (const auto& inv : invokes_)
        if (!inv->cancelled && inv->owner.get() == owner && (!method || inv->method == *method)) return true;
    return false;
}

void Engine::RunInvokes() {
    // Calls added by an invoked method wait for the next frame, even with a delay of 0.
    const size_t count = invokes_.size();
    for (size_t i = 0; i < count && i < invokes_.size(); ++i) {
        Invocation* inv = invokes_[i].get();
        if (inv->cancelled || !inv->owner) {
            inv->cancelled = true;
            continue;
        }
        if (Time::time + 1e-6 < inv->due) continue;
        Object* owner = inv->owner.get();
        // Settled before the call, so the method can cancel its own repeat, and HasInvoke no
        // longer counts a one-time call. Repeats build on the due time: due at 1.0 with a period
        // of 0.5 and called at 1.2, the next is at 1.5. A late entry catches up by one call a
        // frame.
        if (inv->period > 0)
            inv->due += inv->period;
        else
            inv->cancelled = true;
        const ClassInfo* info = Registry::Get().Find(owner->className());
        const MethodInfo* m = info ? info->FindMethod(inv->method, 0) : nullptr;
        // Names are looked up at call time, so a wrong one shows up here; cancelling stops a
        // repeating entry from warning again each period.
        if (!m) {
            Debug::LogWarning(std::string("Trying to Invoke method: ") + owner->className() + "." + inv->method +
                              " couldn't be called.");
            inv->cancelled = true;
            continue;
        }
        std::string method = inv->method;  // the call may add invocations and move the list
        GuardedCall(owner, method.c_str(), [&] { m->invoke(owner, {}); });
    }
    invokes_.erase(std::remove_if(invokes_.begin(), invokes_.end(), [](const auto& inv) { return inv->cancelled; }),
                   invokes_.end());
}

// ------------------------------------------------------------------- scenes

void Engine::LoadScene(const std::string& name) { pendingScene_ = name; }

void Engine::RunSceneLoad() {
    if (pendingScene_.empty()) return;
    // LoadScene keeps one name, so the last request in a frame wins. It is taken out before
    // loading, so a request made by a hook during the load stays for the next frame.
    std::string name = std::move(pendingScene_);
    pendingScene_.clear();
    LoadSceneNow(name);
}

bool Engine::ReadScene(const std::string& name, std::string& json, std::string& error) {
    if (sceneSource_) return sceneSource_(name, json, error);
    // An installed Android package is an archive; an unpacked one (and every other platform's) a folder.
    std::string url;
    // With an error code, is_directory returns false for a missing path instead of throwing.
    std::error_code ec;
    if (Application::platform == RuntimePlatform::Android && !std::filesystem::is_directory(Application::dataPath, ec))
        url = "jar:file://" + Application::dataPath + "!/Scenes/" + name + ".json";
    else
        url = Application::dataPath + "/Scenes/" + name + ".json";
    auto request = WebRequest::Get(url);
    // Blocks the frame until the text is in, because the scene is built from it straight away.
    request->WaitForCompletion();
    if (!request->error().empty()) {
        error = request->error();
        return false;
    }
    json = request->text();
    return true;
}

bool Engine::LoadSceneNow(const std::string& name) {
    std::string json, error;
    if (!ReadScene(name, json, error)) {
        Debug::LogError("Scene '" + name + "' couldn't be loaded: " + error);
        return false;
    }
    auto next = std::make_unique<Scene>(name, false);
    // The new scene is built aside and not running. If reading or building fails, the old scene is
    // still whole and goes on.
    if (!TemplateLoader::BuildScene(json, name, *next)) return false;

    // The old scene goes first, with every hook, as a single-mode load does.
    std::vector<Ref<GameObject>> roots;
    for (GameObject* g : activeScene_->roots()) roots.emplace_back(g);
    for (auto& r : roots)
        if (GameObject* g = r.get()) DestroyNow(g);
    activeScene_ = std::move(next);
    // Set before RefreshActive, since starts and destroy hooks are held back in a scene that isn't
    // running. The roots are held as Refs because waking one may destroy another.
    activeScene_->running_ = true;
    std::vector<Ref<GameObject>> fresh;
    for (GameObject* g : activeScene_->roots()) fresh.emplace_back(g);
    for (auto& r : fresh)
        if (GameObject* g = r.get()) g->RefreshActive(true);
    Debug::Trace("scene '" + name + "' loaded at frame " + std::to_string(frame_));
    return true;
}

}  // namespace engine

namespace engine {
namespace {
// Scene management for the scripts: loads replace the active scene at the end of the frame.
ClassRegistrar<StaticClass> regSceneManager("SceneManager", [](ClassBuilder<StaticClass>& c) {
    c.inNamespace("Engine");
    c.staticMethod("LoadScene", +[](const std::string& name) {
        // Uses Instance() rather than Get(), so a script call without an engine does nothing
        // instead of creating one.
        if (Engine* e = Engine::Instance()) e->LoadScene(name);
    });
    c.staticMethod("GetActiveSceneName", +[]() -> std::string {
        Engine* e = Engine::Instance();
        return e && e->activeScene() ? e->activeScene()->name() : std::string();
    });
});
}  // namespace
}  // namespace engine
