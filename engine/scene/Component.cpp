/*
 * Passes component state, routines and delayed calls on to the `SceneHost` singleton, and
 * registers the base classes so their members can be reached by name. The private setters store a
 * flag first and then have the host work out again whether the component's per-frame hooks may
 * run. Without a host the flags still change, but routines and delayed calls are quietly dropped.
 * The destructors take the component off the host's lists, so the host must not be handed a
 * pointer that outlives them.
 */
#include "engine/scene/Component.h"

#include "engine/scene/SceneHost.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/HookGuard.h"

namespace engine {

// A slot of -1 means the component never got into the host's list of awake behaviours, so there is
// nothing to take out.
Component::~Component() {
    if (engineSlot_ >= 0)
        if (SceneHost* e = SceneHost::Instance()) e->UnregisterBehaviour(this);
}

// The flag is written before the host is told: `RefreshRunnable` receives only the component, so
// it can learn the new value only from there.
void Component::SetEnabledHooked(bool on) {
    enabledHooked_ = on;
    if (SceneHost* e = SceneHost::Instance()) e->RefreshRunnable(this);
}

void Component::SetStarted() {
    started_ = true;
    if (SceneHost* e = SceneHost::Instance()) e->RefreshRunnable(this);
}

void Component::SetDestroyed() {
    destroyed_ = true;
    if (SceneHost* e = SceneHost::Instance()) e->RefreshRunnable(this);
}

Transform* Component::transform() const { return gameObject_ ? gameObject_->transform() : nullptr; }

const std::string& Component::name() const {
    // The result is a reference, so the fallback needs static storage; a temporary would dangle as
    // soon as the call returned.
    static const std::string empty;
    return gameObject_ ? gameObject_->name() : empty;
}

void Component::set_name(std::string n) {
    if (gameObject_) gameObject_->set_name(std::move(n));
}

const std::string& Component::tag() const {
    static const std::string empty;
    return gameObject_ ? gameObject_->tag() : empty;
}

bool Component::CompareTag(const std::string& t) const { return gameObject_ && gameObject_->CompareTag(t); }

// Hooks run from here only for an awake component on an active object in a running scene.
// Otherwise just the flag changes, and `GameObject::ActivateComponent` reads it later: a component
// disabled before its object is first activated gets `Awake` then, but no `OnEnable`. Routines
// keep going when the flag is cleared; only deactivating the object stops them.
void Behaviour::set_enabled(bool e) {
    if (enabled_ == e) return;
    enabled_ = e;
    GameObject* go = gameObject();
    if (!go || !go->activeInHierarchy() || !go->scene() || !go->scene()->running() || !awoken()) return;
    if (e) {
        if (!enabledHooked_) {
            // Set before the hook, so that an `OnEnable` which disables its own component finds
            // the flag on and gets its matching `OnDisable`.
            SetEnabledHooked(true);
            GuardedCall(this, "OnEnable", [&] { OnEnable(); });
        }
    } else if (enabledHooked_) {
        SetEnabledHooked(false);
        GuardedCall(this, "OnDisable", [&] { OnDisable(); });
    }
}

bool Behaviour::isActiveAndEnabled() const {
    return enabled_ && gameObject() && gameObject()->activeInHierarchy();
}

MonoBehaviour::~MonoBehaviour() {
    if (SceneHost* e = SceneHost::Instance()) {
        // Runs ahead of `~Component`. Both calls are keyed by this pointer, and the null name
        // cancels every delayed call, not just one.
        e->StopRoutinesOf(this);
        e->CancelInvokes(this, nullptr);
    }
}

Coroutine MonoBehaviour::StartCoroutine(Routine routine) {
    return StartCoroutine(std::unique_ptr<IEnumerator>(new Routine(std::move(routine))));
}

Coroutine MonoBehaviour::StartCoroutine(std::unique_ptr<IEnumerator> routine) {
    // Only the object's active state counts here; a disabled component on an active object may
    // still start routines.
    if (!gameObject() || !gameObject()->activeInHierarchy()) {
        Debug::LogError(std::string("Coroutine couldn't be started because the the game object '") + name() +
                        "' is inactive!");
        return {};
    }
    SceneHost* e = SceneHost::Instance();
    if (!e) return {};
    return e->StartRoutine(this, std::move(routine));
}

void MonoBehaviour::StopCoroutine(const Coroutine& routine) {
    if (SceneHost* e = SceneHost::Instance()) e->StopRoutine(routine);
}

void MonoBehaviour::StopAllCoroutines() {
    if (SceneHost* e = SceneHost::Instance()) e->StopRoutinesOf(this);
}

void MonoBehaviour::Invoke(const std::string& methodName, float delay) {
    // The negative period marks a single call. `InvokeRepeating` turns down zero and negative
    // periods, so the two kinds cannot be confused.
    if (SceneHost* e = SceneHost::Instance()) e->AddInvoke(this, methodName, delay, -1.0f);
}

void MonoBehaviour::InvokeRepeating(const std::string& methodName, float delay, float period) {
    if (period <= 0) {
        Debug::LogError("InvokeRepeating: the repeat rate must be greater than 0");
        return;
    }
    if (SceneHost* e = SceneHost::Instance()) e->AddInvoke(this, methodName, delay, period);
}

void MonoBehaviour::CancelInvoke() {
    if (SceneHost* e = SceneHost::Instance()) e->CancelInvokes(this, nullptr);
}

void MonoBehaviour::CancelInvoke(const std::string& methodName) {
    // A pointer to the name limits the cancel to that method, where the overload above passes null
    // for all of them.
    if (SceneHost* e = SceneHost::Instance()) e->CancelInvokes(this, &methodName);
}

bool MonoBehaviour::IsInvoking(const std::string& methodName) const {
    SceneHost* e = SceneHost::Instance();
    return e && e->HasInvoke(this, &methodName);
}

bool MonoBehaviour::IsInvoking() const {
    SceneHost* e = SceneHost::Instance();
    return e && e->HasInvoke(this, nullptr);
}

namespace {
// These registrars are namespace-scope objects, so registration happens during static
// initialization, without an explicit call.
ClassRegistrar<Object> regObject("Object", [](ClassBuilder<Object>& c) {
    c.inNamespace("Engine");
    // The unary plus turns the lambda into a plain function pointer. Both entries may share a name
    // because methods are looked up by name and argument count.
    c.staticMethod("Destroy", +[](Object* o) { Destroy(o); });
    c.staticMethod("Destroy", +[](Object* o, float delay) { Destroy(o, delay); });
    c.staticMethod("DestroyImmediate", +[](Object* o) { DestroyImmediate(o); });
    c.method("GetInstanceID", &Object::GetInstanceID);
    c.property<std::string>(
        "name", [](Object* o) { return o->name(); }, [](Object* o, const std::string& n) { o->set_name(n); });
    c.notCopied();
});
ClassRegistrar<Component, Object> regComponent("Component", [](ClassBuilder<Component>& c) {
    c.inNamespace("Engine");
    c.property("gameObject", &Component::gameObject);
    c.property("transform", &Component::transform);
    c.notCopied();
    c.method("CompareTag", &Component::CompareTag);
    c.method("GetComponent", +[](Component* x, const std::string& cls) {
        return x->gameObject() ? x->gameObject()->GetComponent(cls) : nullptr;
    });
});
ClassRegistrar<Behaviour, Component> regBehaviour("Behaviour", [](ClassBuilder<Behaviour>& c) {
    c.inNamespace("Engine");
    c.property("isActiveAndEnabled", &Behaviour::isActiveAndEnabled);
    c.notCopied();
    c.property("enabled", &Behaviour::enabled, &Behaviour::set_enabled);
});
ClassRegistrar<MonoBehaviour, Behaviour> regMono("MonoBehaviour", [](ClassBuilder<MonoBehaviour>& c) {
    c.inNamespace("Engine");
    c.method("Invoke", &MonoBehaviour::Invoke);
    c.method("InvokeRepeating", &MonoBehaviour::InvokeRepeating);
    // The signature in angle brackets picks the overload; the bare member name would be ambiguous.
    c.method<void(const std::string&)>("CancelInvoke", &MonoBehaviour::CancelInvoke);
    c.method<void()>("CancelInvoke", &MonoBehaviour::CancelInvoke);
    c.method<bool(const std::string&) const>("IsInvoking", &MonoBehaviour::IsInvoking);
    c.method("StopAllCoroutines", &MonoBehaviour::StopAllCoroutines);
});
}  // namespace

}  // namespace engine

