#pragma once
// The frame loop. One Engine owns the clock, the running scenes and the frame
// phases, always in this order: finished asset reads and queued main-thread work;
// input; physics steps; start and per-frame hooks; delayed calls and stepped routines;
// late hooks; end-of-frame routines; deferred destroys; pending scene load; optional
// picture.
// The clock is real (sleeps to the target frame rate) or simulated.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Routine.h"
#include "engine/scene/InvokeScheduler.h"
#include "engine/scene/RoutineScheduler.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneHost.h"
#include "engine/scene/SceneLoader.h"

namespace engine {

class Behaviour;
class Component;
class GameObject;
class MonoBehaviour;
class Object;

enum class ClockMode { Real, Simulated };

struct EngineOptions {
    ClockMode clock = ClockMode::Simulated;
    // Seconds per frame of the simulated clock; 0 means 1 / target frame rate (60 when unset).
    float simulatedFrameSeconds = 0.0f;
    // On the simulated clock each frame first waits for the asset reads already asked for,
    // so asynchronous loads finish in a frame the run decides, not the machine. Off: the
    // reads race the frames as on the real clock.
    bool settleAssetReads = true;
    // Main-thread time per frame for finishing asset reads (building templates); settled
    // reads are finished all at once.
    double assetIntegrationMs = 1.0;
};

class Engine final : public SceneHost {
public:
    // Creates the process's engine (replacing an earlier one, which is shut down).
    static Engine& Create(EngineOptions options = {});
    static Engine* Instance();
    static Engine& Get();
    // Tears everything down: every object is destroyed with its hooks.
    static void Shutdown();

    ~Engine();

    // Runs one frame.
    void Tick();
    void RunFrames(int frames);
    // Runs frames until `seconds` of unscaled time have passed (or quit).
    void RunSeconds(float seconds);
    int frame() const { return frame_; }
    ClockMode clockMode() const { return options_.clock; }
    void SetSimulatedFrameSeconds(float s) { options_.simulatedFrameSeconds = s; }
    void SetSettleAssetReads(bool on) { options_.settleAssetReads = on; }

    Scene* activeScene() const override { return activeScene_.get(); }
    Scene* persistentScene() const override { return persistentScene_.get(); }
    // Scenes that run hooks: the active scene, then the one of kept objects.
    std::vector<Scene*> runningScenes() const override;
    bool realClock() const override { return options_.clock == ClockMode::Real; }

    // Scene loading: the current scene is replaced at the end of the frame.
    void LoadScene(const std::string& name);
    bool scenePending() const { return sceneLoader_.pending(); }
    // Reads a scene's document by name; the default reads the package's "Scenes/<name>.json".
    using SceneSource = SceneLoader::SceneSource;
    void SetSceneSource(SceneSource source) { sceneLoader_.SetSource(std::move(source)); }
    // Runs last in every frame, once the scene is settled: the host draws the frame there.
    void SetPresenter(std::function<void()> present) { presenter_ = std::move(present); }
    // Replaces the active scene now (used at start-up for the first scene).
    bool LoadSceneNow(const std::string& name);

    // Application events, sent to every awake behaviour in creation order.
    void SendApplicationPause(bool paused);
    void SendApplicationFocus(bool focused);
    void SendApplicationQuit();

    // Destroys every object of every scene (the end of a run).
    void TearDown();

    // --- used by objects and components ---
    void RegisterBehaviour(Component* c) override;
    void UnregisterBehaviour(Component* c) override;
    void RefreshRunnable(Component* c) override;
    void ScheduleDestroy(Object* obj, float delay) override;
    void DestroyNow(Object* obj) override;
    Coroutine StartRoutine(MonoBehaviour* owner, std::unique_ptr<IEnumerator> routine) override;
    void StopRoutine(const Coroutine& routine) override;
    void StopRoutinesOf(const MonoBehaviour* owner) override;
    void AddInvoke(MonoBehaviour* owner, const std::string& method, float delay, float period) override;
    void CancelInvokes(const MonoBehaviour* owner, const std::string* method) override;
    bool HasInvoke(const MonoBehaviour* owner, const std::string* method) const override;
    size_t routineCount() const;

private:
    explicit Engine(EngineOptions options);
    struct PendingDestroy;

    void AdvanceClock();
    void RunStarts();
    void RunUpdates();
    void RunLateUpdates();
    void RunPhysics();
    void RunDestroys();
    void RunSceneLoad();
    void CompactBehaviours();
    template <class F>
    void ForEachBehaviour(const std::vector<Component*>& list, F&& f);
    template <int Hook>
    void RunHook();

    EngineOptions options_;
    int frame_ = 0;
    std::unique_ptr<Scene> activeScene_;
    std::unique_ptr<Scene> persistentScene_;
    std::vector<Component*> behaviours_;  // every awake behaviour, in creation order
    std::vector<Component*> hookLists_[3];  // those with Update, LateUpdate, FixedUpdate
    std::vector<uint8_t> runnable_[3];            // per entry: started, awake, enabled and active
    std::vector<Ref<Component>> pendingStarts_;  // awake, Start not run yet
    bool behavioursDirty_ = false;
    RoutineScheduler routines_;  // keeps a reference to frame_
    InvokeScheduler invokes_;
    std::vector<PendingDestroy> destroys_;
    SceneLoader sceneLoader_;
    std::function<void()> presenter_;
    double realStart_ = 0;
    double lastFrameReal_ = 0;
    float fixedAccumulator_ = 0;
};

}  // namespace engine
