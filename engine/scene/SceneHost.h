#pragma once
// What scene objects ask of whoever runs them: hook registration, destroys, stepped
// routines, named calls and the running scenes. The frame loop (engine/loop/Engine)
// implements it; it lives here so the scene code needs nothing from the layers above.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/scene/Scene.h"

namespace engine {

class Component;
class MonoBehaviour;
class Object;

class SceneHost {
public:
    // The running host, or null between runs.
    static SceneHost* Instance() { return current_; }

    virtual Scene* activeScene() const = 0;
    virtual Scene* persistentScene() const = 0;
    virtual std::vector<Scene*> runningScenes() const = 0;
    // The frames run on the wall clock (not a simulated one).
    virtual bool realClock() const = 0;

    virtual void RegisterBehaviour(Component* c) = 0;
    virtual void UnregisterBehaviour(Component* c) = 0;
    virtual void RefreshRunnable(Component* c) = 0;
    virtual void ScheduleDestroy(Object* obj, float delay) = 0;
    virtual void DestroyNow(Object* obj) = 0;
    virtual Coroutine StartRoutine(MonoBehaviour* owner, std::unique_ptr<IEnumerator> routine) = 0;
    virtual void StopRoutine(const Coroutine& routine) = 0;
    virtual void StopRoutinesOf(const MonoBehaviour* owner) = 0;
    virtual void AddInvoke(MonoBehaviour* owner, const std::string& method, float delay, float period) = 0;
    virtual void CancelInvokes(const MonoBehaviour* owner, const std::string* method) = 0;
    virtual bool HasInvoke(const MonoBehaviour* owner, const std::string* method) const = 0;

protected:
    SceneHost() = default;
    ~SceneHost() = default;
    static void SetCurrent(SceneHost* host) { current_ = host; }

private:
    static inline SceneHost* current_ = nullptr;
};

}  // namespace engine
