#pragma once
// Components live on game objects and receive the lifecycle hooks. Behaviour adds
// the enabled flag; MonoBehaviour adds stepped routines and delayed calls by name.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Routine.h"
#include "engine/core/SlabAllocator.h"

namespace engine {

class GameObject;
class Transform;

class Component : public Object {
public:
    ~Component() override;

    // Components of one size are kept together, for the frame loop's sake.
    static void* operator new(size_t bytes) { return SlabAllocator::Allocate(bytes); }
    static void operator delete(void* p, size_t bytes) { SlabAllocator::Free(p, bytes); }

    // Gives the registered record of component class C its factory, so the class can be added
    // by name (called by C's registration; `Info` is the registry's ClassInfo).
    template <class C, class Info>
    static void DescribeKind(Info& info);

    GameObject* gameObject() const { return gameObject_; }
    Transform* transform() const;
    const std::string& name() const override;
    void set_name(std::string n) override;
    const std::string& tag() const;
    bool CompareTag(const std::string& t) const;

    template <class T>
    T* GetComponent() const;

    // Lifecycle hooks (called by the engine; see Engine for the order).
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void FixedUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool) {}
    virtual void OnApplicationFocus(bool) {}
    virtual void OnApplicationQuit() {}

    // Whether this component takes part in hooks (a Transform does not).
    virtual bool receivesHooks() const { return false; }

    // Which per-frame hooks the class overrides, so the loop calls only those.
    enum HookBits : uint8_t { kUpdate = 1, kLateUpdate = 2, kFixedUpdate = 4, kAllHooks = 7 };
    uint8_t hookMask() const { return hookMask_; }
    void set_hookMask(uint8_t mask) { hookMask_ = mask; }
    bool awoken() const { return awoken_; }
    bool started() const { return started_; }

protected:
    Component() = default;

private:
    // The loop calls a component's per-frame hooks only while it is started, awake,
    // enabled and active; these keep the loop's copy of that in step.
    void SetEnabledHooked(bool on);
    void SetStarted();
    void SetDestroyed();

    friend class GameObject;
    friend class Engine;
    friend class Behaviour;
    GameObject* gameObject_ = nullptr;
    bool awoken_ = false;
    bool started_ = false;
    bool enabledHooked_ = false;  // OnEnable ran and OnDisable has not
    bool destroyed_ = false;      // OnDestroy ran
    long engineSlot_ = -1;        // index in the engine's list of awake behaviours
    long hookSlots_[3] = {-1, -1, -1};  // indexes in the engine's per-hook lists
    uint8_t hookMask_ = kAllHooks;
};

namespace detail {
// A hook counts as overridden unless the class plainly inherits the empty one.
#define ENGINE_OVERRIDES(Hook)                                                        \
    template <class T>                                                               \
    constexpr bool Overrides##Hook() {                                               \
        if constexpr (requires { &T::Hook; })                                        \
            return !std::is_same_v<decltype(&T::Hook), void (Component::*)()>;       \
        else                                                                         \
            return true;                                                             \
    }
ENGINE_OVERRIDES(Update)
ENGINE_OVERRIDES(LateUpdate)
ENGINE_OVERRIDES(FixedUpdate)
#undef ENGINE_OVERRIDES
}  // namespace detail

template <class T>
constexpr uint8_t HookMaskOf() {
    return (detail::OverridesUpdate<T>() ? Component::kUpdate : 0) |
           (detail::OverridesLateUpdate<T>() ? Component::kLateUpdate : 0) |
           (detail::OverridesFixedUpdate<T>() ? Component::kFixedUpdate : 0);
}

template <class C, class Info>
void Component::DescribeKind(Info& info) {
    if constexpr (std::is_default_constructible_v<C> && !std::is_abstract_v<C>) {
        info.createComponent = [] {
            auto c = std::unique_ptr<Component>(new C());
            c->set_hookMask(HookMaskOf<C>());
            return c;
        };
    }
}

class Behaviour : public Component {
public:
    bool enabled() const { return enabled_; }
    void set_enabled(bool e);
    bool isActiveAndEnabled() const;
    bool receivesHooks() const override { return true; }

private:
    bool enabled_ = true;
};

class MonoBehaviour : public Behaviour {
public:
    ~MonoBehaviour() override;

    // Starts a routine owned by this component: its first step runs now.
    // Refused (logged, empty handle) when the object is inactive.
    Coroutine StartCoroutine(Routine routine);
    Coroutine StartCoroutine(std::unique_ptr<IEnumerator> routine);
    void StopCoroutine(const Coroutine& routine);
    void StopAllCoroutines();

    // Calls the registered method `methodName` (no arguments) after `delay` seconds of game time.
    void Invoke(const std::string& methodName, float delay);
    // Calls it after `delay`, then every `period` seconds.
    void InvokeRepeating(const std::string& methodName, float delay, float period);
    void CancelInvoke();
    void CancelInvoke(const std::string& methodName);
    bool IsInvoking(const std::string& methodName) const;
    bool IsInvoking() const;
};

}  // namespace engine
