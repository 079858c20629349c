/*
 * Creates, finds, activates, moves and frees game objects, and registers their class for use by
 * name. A new object is handed to a scene, which owns it; components added later wake at once if
 * the scene runs and the object is active, or else when `RefreshActive` next reaches them.
 * `RefreshActive` carries a change of the active flag down the tree and fires the hooks, which may
 * themselves add, move or destroy objects, so the walks that run hooks hold `Ref` handles and
 * check again before each step. Trees are walked with explicit stacks instead of recursion.
 */
#include "engine/scene/GameObject.h"

#include <algorithm>
#include <unordered_map>

#include "engine/core/Debug.h"
#include "engine/scene/SceneHost.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/HookGuard.h"

namespace engine {
namespace {
// Objects made while no engine runs (templates built by tools and tests) live here.
Scene& DetachedScene() {
    static Scene scene("(detached)", false);
    return scene;
}
}  // namespace

GameObject::GameObject(std::string name) { name_ = std::move(name); }

// `Create` puts the transform at index 0, so popping from the back until one component is left
// keeps it to the end.
GameObject::~GameObject() {
    // Components go before the transform they may still read.
    while (components_.size() > 1) components_.pop_back();
    components_.clear();
}

GameObject* GameObject::Create(std::string name, Scene* scene, bool rectTransform) {
    if (!scene) {
        SceneHost* e = SceneHost::Instance();
        scene = e && e->activeScene() ? e->activeScene() : &DetachedScene();
    }
    auto go = std::unique_ptr<GameObject>(new GameObject(std::move(name)));
    std::unique_ptr<Transform> t(rectTransform ? new RectTransform() : new Transform());
    // The links between object and transform are set before `Adopt`, so the scene receives an
    // object that is already complete.
    t->gameObject_ = go.get();
    go->transform_ = t.get();
    go->components_.push_back(std::move(t));
    go->activeInHierarchy_ = true;
    GameObject* raw = scene->Adopt(std::move(go));
    // A new object has no parent, hence `true`. Its only component is the transform, which takes
    // no hooks, so user code first runs when a behaviour is added.
    if (raw->Running()) raw->RefreshActive(true);
    return raw;
}

bool GameObject::Running() const { return scene_ && scene_->running(); }

namespace {
// Visits the active objects of a tree depth first, each before its children, without
// recursing; stops when `visit` returns true.
template <class F>
void WalkActive(GameObject* root, F&& visit) {
    std::vector<GameObject*> stack{root};
    while (!stack.empty()) {
        GameObject* go = stack.back();
        stack.pop_back();
        // An inactive object cuts off its whole branch, since nothing below it can be active.
        if (!go->activeInHierarchy()) continue;
        if (visit(go)) return;
        const auto& kids = go->transform()->children();
        // Pushed in reverse so the first child is popped first: with children A and B the stack
        // gets B, then A, and A's whole branch is visited before B.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back((*it)->gameObject());
    }
}

GameObject* FindIn(GameObject* go, const std::string& name) {
    GameObject* found = nullptr;
    WalkActive(go, [&](GameObject* g) {
        if (g->name() == name) found = g;
        // Returning true ends the walk, so the first match in depth-first order wins.
        return found != nullptr;
    });
    return found;
}

void CollectTagged(GameObject* go, const std::string& tag, std::vector<GameObject*>& out) {
    WalkActive(go, [&](GameObject* g) {
        if (g->tag() == tag) out.push_back(g);
        return false;
    });
}
}  // namespace

GameObject* GameObject::Find(const std::string& name) {
    SceneHost* e = SceneHost::Instance();
    if (!e) return nullptr;
    if (name.find('/') != std::string::npos) {
        // A path from a root object.
        std::string first = name.substr(0, name.find('/'));
        // "Canvas/Panel/Title" splits into the root name "Canvas" and the rest "Panel/Title",
        // which `Transform::Find` resolves. If a root of that name lacks the path, the next root
        // with the same name is tried.
        std::string rest = name.substr(name.find('/') + 1);
        for (Scene* s : e->runningScenes())
            for (GameObject* root : s->roots())
                if (root->name() == first && root->activeInHierarchy())
                    if (Transform* t = root->transform()->Find(rest); t && t->gameObject()->activeInHierarchy())
                        return t->gameObject();
        return nullptr;
    }
    for (Scene* s : e->runningScenes())
        for (GameObject* root : s->roots())
            if (GameObject* f = FindIn(root, name)) return f;
    return nullptr;
}

std::vector<GameObject*> GameObject::FindGameObjectsWithTag(const std::string& tag) {
    std::vector<GameObject*> out;
    if (SceneHost* e = SceneHost::Instance())
        for (Scene* s : e->runningScenes())
            for (GameObject* root : s->roots()) CollectTagged(root, tag, out);
    return out;
}

void GameObject::SetActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    Transform* p = transform_->parent();
    // A root counts as having an active parent. Switching on a child of an inactive parent changes
    // only `activeSelf_`: `activeInHierarchy_` stays false and no hook runs until the parent is
    // activated.
    RefreshActive(p ? p->gameObject()->activeInHierarchy() : true);
}

void GameObject::RefreshActive(bool parentActive) {
    auto refreshSelf = [](GameObject* g, bool parentIsActive) {
        const bool now = g->activeSelf_ && parentIsActive;
        const bool changed = now != g->activeInHierarchy_;
        g->activeInHierarchy_ = now;
        // Objects in a scene that is not running still get the right flag, but no hooks.
        if (!g->Running()) return;
        // Index loops: hooks may add components or children while we walk.
        for (size_t i = 0; i < g->components_.size(); ++i) {
            Component* c = g->components_[i].get();
            // Activation does not ask for `changed`: `Create` already sets the flag to true, and
            // `ActivateComponent` skips hooks that have run. The live flag is read again because a
            // hook of an earlier component may have switched the object off, and the remaining
            // ones must then stay asleep.
            if (now && g->activeInHierarchy_)
                g->ActivateComponent(c);
            else if (changed && !now)
                g->DeactivateComponent(c);
        }
    };
    // Depth first, each object before its children and the children in order, as a recursive walk
    // would go, but without recursing: hierarchies built by scripts may be deep. A child is taken
    // up when its turn comes, so hooks that move or destroy objects meanwhile are seen.
    struct Pending {
        // Handles instead of raw pointers, because a hook can destroy either object while the
        // entry waits on the stack.
        Ref<GameObject> child;
        Ref<GameObject> parent;
    };
    std::vector<Pending> stack;
    auto pushChildren = [&stack](GameObject* g) {
        // Only the entries added by this call are reversed, which puts the first child on top and
        // leaves the waiting siblings of `g` in order.
        const size_t first = stack.size();
        for (Transform* c : g->transform_->children()) stack.push_back({Ref<GameObject>(c->gameObject()), Ref<GameObject>(g)});
        std::reverse(stack.begin() + static_cast<long>(first), stack.end());
    };
    refreshSelf(this, parentActive);
    pushChildren(this);
    while (!stack.empty()) {
        Pending p = std::move(stack.back());
        stack.pop_back();
        GameObject* g = p.child.get();
        GameObject* parent = p.parent.get();
        // Drops a child that was destroyed or given another parent since it was pushed.
        if (!g || !parent || g->transform()->parent() != parent->transform_) continue;
        // The parent's flag is read now and not when the child was pushed, so a parent switched
        // off by a hook in between passes on false.
        refreshSelf(g, parent->activeInHierarchy_);
        pushChildren(g);
    }
}

// May be called repeatedly: `awoken_` and `enabledHooked_` make sure `Awake` runs once and
// `OnEnable` once per enabled spell.
void GameObject::ActivateComponent(Component* c) {
    if (!c->receivesHooks() || c->destroyed_) return;
    if (!c->awoken_) {
        // Set before the hook, so an `Awake` that toggles its own object does not start a second
        // `Awake`.
        c->awoken_ = true;
        if (SceneHost* e = SceneHost::Instance()) e->RegisterBehaviour(c);
        Ref<Component> keep(c);
        GuardedCall(c, "Awake", [&] { c->Awake(); });
        // The handle is tested first, because the object that owns the component may be gone along
        // with it. If `Awake` only switched the object off, `awoken_` stays set and the next
        // activation goes straight to `OnEnable`.
        if (!keep || !activeInHierarchy_) return;
    }
    // The cast is unchecked: a class that returns true from `receivesHooks` must derive from
    // `Behaviour`.
    auto* b = static_cast<Behaviour*>(c);
    if (b->enabled() && !c->enabledHooked_) {
        c->SetEnabledHooked(true);
        GuardedCall(c, "OnEnable", [&] { c->OnEnable(); });
    }
}

void GameObject::DeactivateComponent(Component* c) {
    if (!c->receivesHooks()) return;
    if (c->enabledHooked_) {
        c->SetEnabledHooked(false);
        GuardedCall(c, "OnDisable", [&] { c->OnDisable(); });
    }
    // Done even if `OnEnable` never ran, since a disabled component can own routines too. Delayed
    // calls by name are not cancelled here.
    if (auto* m = dynamic_cast<MonoBehaviour*>(c)) m->StopAllCoroutines();
}

void GameObject::SetSceneRecursive(Scene* s) {
    // A walk without recursion: hierarchies built by scripts may be deep.
    std::vector<GameObject*> stack{this};
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        // An object already in `s` ends its branch; its children are not looked at.
        if (g->scene_ == s) continue;
        if (g->scene_) {
            // `Release` hands over the owning pointer, which must move into the new scene's map,
            // or the object would be freed at the end of this block.
            auto owned = g->scene_->Release(g);
            g->scene_ = s;
            if (owned) s->objects_[g] = std::move(owned);
        } else {
            g->scene_ = s;
        }
        for (Transform* c : g->transform_->children()) stack.push_back(c->gameObject());
    }
}

Component* GameObject::AddComponent(const std::string& className) {
    const ClassInfo* info = Registry::Get().Find(className);
    // The factory is missing for abstract classes and those without a default constructor, so they
    // end up here as well as unknown names.
    if (!info || !info->createComponent) {
        Debug::LogWarning("AddComponent: unknown component class '" + className + "' on '" + name() + "'");
        return nullptr;
    }
    return AddComponentInstance(info->createComponent());
}

// The back pointer and the list entry come before activation, so `Awake` can already use
// `gameObject()` and find its own component. Both `Awake` and `OnEnable` may have run by the time
// this returns.
Component* GameObject::AddComponentInstance(std::unique_ptr<Component> component) {
    Component* raw = component.get();
    raw->gameObject_ = this;
    components_.push_back(std::move(component));
    if (Running() && activeInHierarchy_) ActivateComponent(raw);
    return raw;
}

Component* GameObject::GetComponent(const std::string& className) const {
    const ClassInfo* wanted = Registry::Get().Find(className);
    for (const auto& c : components_) {
        if (c->destroyRequested()) continue;
        const ClassInfo* info = Registry::Get().Find(c->className());
        if (info && info->IsA(className)) return c.get();
        // A component whose own class is not registered has no record to ask, so the wanted
        // class's `isInstance` test decides instead.
        if (!info && wanted && wanted->isInstance && wanted->isInstance(c.get())) return c.get();
    }
    return nullptr;
}

void GameObject::SendMessage(const std::string& method, const Value& arg) {
    bool received = false;
    // The targets are noted up front as handles: a called method may add components, which would
    // upset a loop over the list, or destroy some, which are then skipped.
    std::vector<Ref<Component>> targets;
    for (const auto& c : components_) targets.emplace_back(c.get());
    for (auto& ref : targets) {
        Component* c = ref.get();
        if (!c) continue;
        const ClassInfo* info = Registry::Get().Find(c->className());
        if (!info) continue;
        const MethodInfo* m = info->FindMethod(method, arg.isNil() ? 0 : 1);
        // With an argument, a method taking one parameter is preferred and one taking none is the
        // fallback. Sending "Hit" with 5 calls `Hit(5)` if it exists, otherwise `Hit()` with the
        // value dropped by the empty span below.
        if (!m && !arg.isNil()) m = info->FindMethod(method, 0);
        if (!m || m->isStatic) continue;
        received = true;
        GuardedCall(c, method.c_str(), [&] {
            Value args[1] = {arg};
            m->invoke(c, std::span<const Value>(args, m->arity > 0 ? 1 : 0));
        });
    }
    if (!received) Debug::LogWarning("SendMessage " + method + " has no receiver!");
}

// Works in three steps: unlink from the parent, list the whole tree, then take each object out of
// its scene before any is freed.
void GameObject::DetachAndDelete() {
    if (Transform* p = transform_->parent()) {
        auto& list = p->children_;
        list.erase(std::remove(list.begin(), list.end(), transform_), list.end());
        transform_->parent_ = nullptr;
    }
    std::vector<GameObject*> all;
    std::vector<GameObject*> stack{this};
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        all.push_back(g);
        for (Transform* c : g->transform_->children()) stack.push_back(c->gameObject());
    }
    // Children first, so no object outlives the parent it points to.
    std::vector<std::unique_ptr<GameObject>> owned;
    // The list has parents before their children, so reading it backwards reverses that: P with
    // children A and B is listed as P, B, A and released as A, B, P.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        GameObject* g = *it;
        g->transform_->children_.clear();
        if (g->scene_) owned.push_back(g->scene_->Release(g));
    }
    owned.clear();
}

void GameObject::DontDestroyOnLoad() {
    SceneHost* e = SceneHost::Instance();
    if (!e) return;
    // Called on a child, this keeps the whole tree it belongs to, because the move starts from the
    // root.
    GameObject* root = transform_->root()->gameObject();
    root->SetSceneRecursive(e->persistentScene());
    e->persistentScene()->AddRoot(root);
}

// Without a host there is no end of frame to wait for, so the object goes at once and `delay` is
// ignored.
void Destroy(Object* obj, float delay) {
    if (!obj) return;
    if (SceneHost* e = SceneHost::Instance())
        e->ScheduleDestroy(obj, delay);
    else
        DestroyImmediate(obj);
}

void DestroyImmediate(Object* obj) {
    if (!obj) return;
    if (SceneHost* e = SceneHost::Instance()) {
        e->DestroyNow(obj);
        return;
    }
    // Without an engine only detached objects exist; they die without hooks.
    if (auto* go = dynamic_cast<GameObject*>(obj)) go->DetachAndDelete();
}

}  // namespace engine

namespace engine {
namespace {
ClassRegistrar<GameObject, Object> regGameObject("GameObject", [](ClassBuilder<GameObject>& c) {
    c.inNamespace("Engine");
    // The lambdas here also fill in default arguments, which a function pointer cannot carry.
    c.staticMethod("New", +[](const std::string& name) { return GameObject::Create(name); });
    c.staticMethod("Find", +[](const std::string& name) { return GameObject::Find(name); });
    c.staticMethod("Instantiate", +[](GameObject* src) { return Instantiate(src); });
    c.staticMethod("Instantiate", +[](GameObject* src, Transform* parent) { return Instantiate(src, parent); });
    c.staticMethod("DontDestroyOnLoad", +[](GameObject* go) {
        if (go) go->DontDestroyOnLoad();
    });
    c.property<Transform*>("transform", [](GameObject* g) { return g->transform(); });
    c.notCopied();
    c.property<bool>("activeSelf", [](GameObject* g) { return g->activeSelf(); });
    c.notCopied();
    c.property<bool>("activeInHierarchy", [](GameObject* g) { return g->activeInHierarchy(); });
    c.notCopied();
    c.property<std::string>(
        "tag", [](GameObject* g) { return g->tag(); }, [](GameObject* g, const std::string& t) { g->set_tag(t); });
    c.notCopied();
    c.property<int>("layer", [](GameObject* g) { return g->layer(); }, [](GameObject* g, const int& l) { g->set_layer(l); });
    c.notCopied();
    c.method("SetActive", &GameObject::SetActive);
    c.method("CompareTag", &GameObject::CompareTag);
    c.method<Component*(const std::string&)>("AddComponent", &GameObject::AddComponent);
    c.method<Component*(const std::string&) const>("GetComponent",
             &GameObject::GetComponent);
    // Sends a nil argument, so only methods without parameters match; the form below takes a
    // value.
    c.method("SendMessage", +[](GameObject* g, const std::string& m) { g->SendMessage(m); });
    c.method("SendMessage", +[](GameObject* g, const std::string& m, Value arg) { g->SendMessage(m, arg); });
});
}  // namespace
}  // namespace engine
