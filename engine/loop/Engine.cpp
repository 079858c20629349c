/*
 * Runs the game one frame at a time: Tick advances the clock, then calls each phase in a fixed
 * order on the components registered here. Components sit in one list of all behaviours and in a
 * list per hook, with a parallel array of run flags. Registering appends and unregistering only
 * blanks the entry, so hooks may add or destroy components while a list is being walked;
 * CompactBehaviours closes the gaps once no hook loop is running. Destroys and scene loads are
 * queued and carried out near the end of Tick. The process holds one engine, replaced through
 * Create and ended through Shutdown.
 */
#include "engine/loop/Engine.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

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

namespace engine {

// One queued destroy. The due time is on the scaled game clock, so a delayed destroy stands still
// while timeScale is 0.
struct Engine::PendingDestroy {
    Ref<Object> object;
    double due = 0;
};

namespace {
std::unique_ptr<Engine> g_engine;

// Seconds on a clock that does not jump when the system time is changed. Its zero point is
// arbitrary, so only differences between two readings mean anything.
double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Reads a scene of the installed package: "Scenes/<name>.json".
bool ReadPackageScene(const std::string& name, std::string& json, std::string& error) {
    // An installed Android package is an archive; an unpacked one (and every other platform's) a folder.
    std::string url;
    // The error code overload makes a missing path count as "not a folder" instead of throwing.
    std::error_code ec;
    if (Application::platform == RuntimePlatform::Android && !std::filesystem::is_directory(Application::dataPath, ec))
        url = "jar:file://" + Application::dataPath + "!/Scenes/" + name + ".json";
    else
        url = Application::dataPath + "/Scenes/" + name + ".json";
    auto request = WebRequest::Get(url);
    // Blocks the calling thread until the file is read. On failure only the error text is filled
    // in and json keeps its old content.
    request->WaitForCompletion();
    if (!request->error().empty()) {
        error = request->error();
        return false;
    }
    json = request->text();
    return true;
}
}  // namespace

// routines_ is bound to frame_, so frame_ has to stay declared before it. The real clock's last
// reading is taken here, which makes the time up to the first Tick count as real time since
// startup.
Engine::Engine(EngineOptions options) : options_(options), routines_(frame_), sceneLoader_(ReadPackageScene) {
    activeScene_ = std::make_unique<Scene>("", true);
    persistentScene_ = std::make_unique<Scene>("DontDestroyOnLoad", true);
    realStart_ = lastFrameReal_ = SteadySeconds();
}

Engine::~Engine() {
    // The scenes' objects go with the members below; none may reach this engine then.
    if (SceneHost::Instance() == this) SetCurrent(nullptr);
}

// The old engine is shut down first, while its hooks can still read the old time and input.
// Clearing the dispatcher afterwards keeps work queued under the old engine from running in the
// new one's first frame.
Engine& Engine::Create(EngineOptions options) {
    Shutdown();
    Time::Reset();
    Input::Reset();
    Dispatcher::Clear();
    g_engine.reset(new Engine(options));
    SetCurrent(g_engine.get());
    return *g_engine;
}

Engine* Engine::Instance() { return g_engine.get(); }

// Creates an engine with default options when there is none; use Instance to ask without creating.
Engine& Engine::Get() {
    if (!g_engine) Create();
    return *g_engine;
}

// Order matters: the engine stays current while the objects' hooks run and the scenes are freed,
// since both may still call into it. Only then are the routines and delayed calls dropped and the
// engine itself released.
void Engine::Shutdown() {
    if (!g_engine) return;
    g_engine->TearDown();
    g_engine->activeScene_.reset();
    g_engine->persistentScene_.reset();
    g_engine->routines_.Clear();
    g_engine->invokes_.Clear();
    SetCurrent(nullptr);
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
    // Flush waits for the reads; the negative budget below then finishes them all, whatever the
    // time limit in the options.
    if (settle) AssetReader::Flush();
    AssetReader::Integrate(settle ? -1.0 : options_.assetIntegrationMs);
    Dispatcher::Drain();
    Input::BeginFrame();
    RunStarts();
    RunPhysics();
    // Runs again because physics steps may have added components. Their Start then comes before
    // the first Update, in this same frame.
    RunStarts();
    RunUpdates();
    invokes_.Run();
    routines_.Resume(RoutineScheduler::ResumePoint::Frame);
    RunLateUpdates();
    routines_.Resume(RoutineScheduler::ResumePoint::EndOfFrame);
    RunDestroys();
    RunSceneLoad();
    // No hook loop is active here and the destroys and scene change are done, so entries can
    // change slots.
    CompactBehaviours();
    if (presenter_) presenter_();
    Input::EndFrame();

    // Sleeps off what is left of the frame. At a target of 50 a frame has 20 ms; after 12 ms of
    // work it sleeps 8. A frame that ran over is not made up for later.
    if (real && Application::targetFrameRate > 0) {
        double wanted = 1.0 / Application::targetFrameRate;
        double spent = SteadySeconds() - frameStart;
        if (spent < wanted) std::this_thread::sleep_for(std::chrono::duration<double>(wanted - spent));
    }
}

void Engine::RunFrames(int frames) {
    for (int i = 0; i < frames && !Application::QuitRequested(); ++i) Tick();
}

void Engine::RunSeconds(float seconds) {
    // Unscaled time still ends the run when timeScale is 0. The small tolerance keeps rounding in
    // the summed steps from costing an extra frame: 0.1 s at 60 frames per second takes 6 frames.
    const double end = Time::unscaledTimeAsDouble + seconds;
    while (Time::unscaledTimeAsDouble < end - 1e-6 && !Application::QuitRequested()) Tick();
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
        // Adds the same rounded step as the unscaled time below, so the two clocks do not drift
        // apart in a simulated run.
        Time::realtimeSinceStartupAsDouble += static_cast<float>(dt);
    } else {
        double now = SteadySeconds();
        // The first frame takes a nominal step, 1/60 s when no rate is set, because the measured
        // one would include everything done since the engine was created.
        dt = frame_ == 1 ? 1.0 / (Application::targetFrameRate > 0 ? Application::targetFrameRate : 60)
                         : now - lastFrameReal_;
        Time::realtimeSinceStartupAsDouble += now - lastFrameReal_;
        lastFrameReal_ = now;
    }
    // The clock runs in double precision; the float fields are its rounded copies.
    Time::unscaledDeltaTime = static_cast<float>(dt);
    Time::unscaledTimeAsDouble += Time::unscaledDeltaTime;
    // Only the scaled clock is clamped. With a 0.5 s frame, a maximum of 0.1 and a timeScale of 2,
    // deltaTime is 0.2 while unscaled time moves on by 0.5.
    float clamped = std::min(static_cast<float>(dt), Time::maximumDeltaTime);
    Time::deltaTime = clamped * Time::timeScale;
    Time::timeAsDouble += Time::deltaTime;
    Time::Publish();
}

// -------------------------------------------------------- routines and named calls

Coroutine Engine::StartRoutine(MonoBehaviour* owner, std::unique_ptr<IEnumerator> routine) {
    return routines_.Start(owner, std::move(routine));
}

void Engine::StopRoutine(const Coroutine& routine) { routines_.Stop(routine); }

void Engine::StopRoutinesOf(const MonoBehaviour* owner) { routines_.StopAllOf(owner); }

size_t Engine::routineCount() const { return routines_.count(); }

void Engine::AddInvoke(MonoBehaviour* owner, const std::string& method, float delay, float period) {
    invokes_.Add(owner, method, delay, period);
}

void Engine::CancelInvokes(const MonoBehaviour* owner, const std::string* method) { invokes_.Cancel(owner, method); }

bool Engine::HasInvoke(const MonoBehaviour* owner, const std::string* method) const {
    return invokes_.Has(owner, method);
}

// ------------------------------------------------------------------ behaviours

void Engine::RefreshRunnable(Component* c) {
    // RunHook trusts this flag alone, so it must be refreshed whenever one of these three states
    // changes. Slots are -1 for hooks the component does not have.
    const uint8_t on = c->started_ && c->enabledHooked_ && !c->destroyed_;
    for (int h = 0; h < 3; ++h) {
        long slot = c->hookSlots_[h];
        if (slot >= 0 && static_cast<size_t>(slot) < hookLists_[h].size()) runnable_[h][static_cast<size_t>(slot)] = on;
    }
}

// Calls f on every registered component not yet destroyed, including disabled ones and those whose
// Start has not run. Blank entries are skipped because this loop does not use the run flags.
template <class F>
void Engine::ForEachBehaviour(const std::vector<Component*>& list, F&& f) {
    // Index loop up to the size at the start: components added meanwhile wait a frame.
    const size_t limit = list.size();
    for (size_t i = 0; i < limit && i < list.size(); ++i) {
        Component* c = list[i];
        if (!c || c->destroyed_) continue;
        f(c);
    }
}

// Hook is the index into hookLists_ and runnable_: 0 Update, 1 LateUpdate, 2 FixedUpdate. A
// blanked entry has its flag at 0, so the pointer read here is never null.
template <int Hook>
void Engine::RunHook() {
    // Index loop up to the size at the start: components added meanwhile wait a frame.
    // The flags say which entries may run, so the loop touches only those components.
    const size_t limit = hookLists_[Hook].size();
    for (size_t i = 0; i < limit; ++i) {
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
    // The size is read again each round so that components added by a Start are reached. The
    // pointer is copied out because adding may move the vector's storage.
    for (size_t i = 0; i < pendingStarts_.size(); ++i) {
        Component* c = pendingStarts_[i].get();
        if (!c || c->started_ || c->destroyed_) continue;
        if (!c->enabledHooked_ || !c->gameObject()->scene()->running()) {
            waiting.push_back(pendingStarts_[i]);
            continue;
        }
        // Marked before the call, so a Start is not run a second time for the same component.
        c->SetStarted();
        GuardedCall(c, "Start", [&] { c->Start(); });
    }
    pendingStarts_.swap(waiting);
}

void Engine::RunUpdates() { RunHook<0>(); }

void Engine::RunLateUpdates() { RunHook<1>(); }

void Engine::RunPhysics() {
    // Turns the variable frame time into equal steps and carries the rest over. With a step of
    // 0.02 and a frame of 0.05, two steps run and 0.01 stays for the next frame. At most 16 steps
    // run per frame, which is 0.32 s at that step.
    fixedAccumulator_ += Time::deltaTime;
    int steps = 0;
    const float step = Time::fixedDeltaTime > 0 ? Time::fixedDeltaTime : 0.02f;
    while (fixedAccumulator_ + 1e-6f >= step && steps < 16) {
        fixedAccumulator_ -= step;
        ++steps;
        Time::fixedTimeAsDouble += step;
        Time::fixedTime = static_cast<float>(Time::fixedTimeAsDouble);
        Time::inFixedTimeStep = true;
        // During a step deltaTime reads as the fixed step; the frame's own value is put back for
        // Update.
        float saved = Time::deltaTime;
        Time::deltaTime = step;
        RunHook<2>();
        routines_.Resume(RoutineScheduler::ResumePoint::FixedStep);
        Time::deltaTime = saved;
        Time::inFixedTimeStep = false;
    }
    if (steps == 16) fixedAccumulator_ = 0;  // far behind: drop the backlog rather than spiral
}

void Engine::RegisterBehaviour(Component* c) {
    // A slot of 0 or more means already registered, so a second call changes nothing.
    if (c->engineSlot_ >= 0) return;
    c->engineSlot_ = static_cast<long>(behaviours_.size());
    behaviours_.push_back(c);
    pendingStarts_.emplace_back(c);
    for (int h = 0; h < 3; ++h) {
        // Bit h of the mask stands for list h: a mask of 5 joins the Update and FixedUpdate lists.
        // The run flag starts at 0 because Start has not run yet.
        if (!(c->hookMask_ & (1 << h))) continue;
        c->hookSlots_[h] = static_cast<long>(hookLists_[h].size());
        hookLists_[h].push_back(c);
        runnable_[h].push_back(0);
    }
}

void Engine::UnregisterBehaviour(Component* c) {
    if (c->engineSlot_ < 0 || static_cast<size_t>(c->engineSlot_) >= behaviours_.size()) return;
    // Blanked rather than erased: a hook loop may be walking the list, and erasing would shift the
    // entries after it and make their stored slots wrong.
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
    // Moves live entries forward in their old order and writes the new index back to each
    // component. From A, blank, C the list becomes A, C, and the slot of C goes from 2 to 1.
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
        // The flags still match the old positions, so they are cleared and worked out again from
        // each component's state.
        runnable_[h].assign(hookLists_[h].size(), 0);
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
    // Set before the hooks, so they already read the new state.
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
    // Only an immediate destroy marks the object now; a delayed one stays unmarked until it is
    // due. At time 2.0 a delay of 0.5 gives a due time of 2.5, and a negative delay counts as 0.
    if (delay <= 0) obj->destroyRequested_ = true;
    destroys_.push_back({Ref<Object>(obj), Time::timeAsDouble + std::max(0.0f, delay)});
}

void Engine::RunDestroys() {
    // Destroys asked for by OnDestroy hooks are handled in this same pass.
    for (size_t i = 0; i < destroys_.size();) {
        if (destroys_[i].due <= Time::timeAsDouble + 1e-6) {
            // Taken out of the queue before the call, because OnDestroy hooks may append to the
            // queue and move its storage. The index stays put, as the next entry has slid into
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
// Each object before its children, in order, without recursing (hierarchies may be deep).
void CollectTree(GameObject* go, std::vector<GameObject*>& out) {
    // Children are pushed last to first so that the first is popped first. A root with children A
    // and B, where A has child A1, gives root, A, A1, B.
    std::vector<GameObject*> stack{go};
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        out.push_back(g);
        const auto& kids = g->transform()->children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back((*it)->gameObject());
    }
}
}  // namespace

void Engine::DestroyNow(Object* obj) {
    if (auto* go = dynamic_cast<GameObject*>(obj)) {
        std::vector<GameObject*> tree;
        CollectTree(go, tree);
        // The whole tree's components are gathered as references before any hook runs, since a
        // hook may add or destroy some; each reference is checked again before use.
        std::vector<Ref<Component>> comps;
        for (GameObject* g : tree) {
            g->destroyRequested_ = true;
            for (const auto& c : g->components()) comps.emplace_back(c.get());
        }
        const bool running = go->scene() && go->scene()->running();
        if (running) {
            // Everything in the tree is deactivated before the first OnDestroy runs. In a scene
            // that is not running, neither step happens.
            for (auto& r : comps)
                if (Component* c = r.get()) go->DeactivateComponent(c);
            for (auto& r : comps) {
                Component* c = r.get();
                // OnDestroy goes only to components that were awoken, and marking them first keeps
                // a nested destroy from calling it twice.
                if (!c || !c->awoken_ || c->destroyed_) continue;
                c->SetDestroyed();
                GuardedCall(c, "OnDestroy", [&] { c->OnDestroy(); });
            }
        }
        // Comes after the hooks, so routines and delayed calls started in an OnDestroy are dropped
        // too.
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
    // A Transform goes only together with its whole object, as CollectTree relies on every object
    // having one.
    if (c == go->transform()) {
        Debug::LogError("Can't destroy Transform component of '" + go->name() + "'");
        return;
    }
    c->destroyRequested_ = true;
    Ref<Component> keep(c);
    if (go->scene() && go->scene()->running()) {
        go->DeactivateComponent(c);
        if (keep && c->awoken_ && !c->destroyed_) {
            c->SetDestroyed();
            GuardedCall(c, "OnDestroy", [&] { c->OnDestroy(); });
        }
    }
    // The hooks above may already have destroyed this component, so nothing below may touch it
    // then.
    if (!keep) return;
    if (auto* m = dynamic_cast<MonoBehaviour*>(c)) {
        StopRoutinesOf(m);
        CancelInvokes(m, nullptr);
    }
    auto& list = go->components_;
    // Searched for only now, because the hooks may have changed the component list.
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == c; });
    if (it != list.end()) list.erase(it);
}

void Engine::TearDown() {
    for (Scene* s : runningScenes()) {
        // Copied first: destroying a root changes the scene's own list, and a hook may destroy
        // another root before its turn.
        std::vector<Ref<GameObject>> roots;
        for (GameObject* g : s->roots()) roots.emplace_back(g);
        for (auto& r : roots)
            if (GameObject* g = r.get()) DestroyNow(g);
    }
    destroys_.clear();
    CompactBehaviours();
}

// ------------------------------------------------------------------- scenes

void Engine::LoadScene(const std::string& name) { sceneLoader_.Request(name); }

bool Engine::LoadSceneNow(const std::string& name) { return sceneLoader_.LoadNow(name, *this, activeScene_, frame_); }

void Engine::RunSceneLoad() { sceneLoader_.RunPending(*this, activeScene_, frame_); }

}  // namespace engine

namespace engine {
namespace {
// Scene management for the scripts: loads replace the active scene at the end of the frame.
ClassRegistrar<StaticClass> regSceneManager("SceneManager", [](ClassBuilder<StaticClass>& c) {
    c.inNamespace("Engine");
    // Looks the engine up at each call, as none need exist when the class is registered. Without
    // one the call does nothing, and it does not create one.
    c.staticMethod("LoadScene", +[](const std::string& name) {
        if (Engine* e = Engine::Instance()) e->LoadScene(name);
    });
    c.staticMethod("GetActiveSceneName", +[]() -> std::string {
        Engine* e = Engine::Instance();
        return e && e->activeScene() ? e->activeScene()->name() : std::string();
    });
});
}  // namespace
}  // namespace engine
