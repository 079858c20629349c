#pragma once
// A node of the scene graph: name, tag, layer, active flag, one transform and a
// list of components. Objects belong to a scene; a scene that is not running (a
// template held by an asset) keeps them without calling any hook.
#include <memory>
#include <string>
#include <vector>

#include "engine/reflect/Value.h"
#include "engine/scene/Component.h"
#include "engine/scene/Transform.h"

namespace engine {

class Scene;

class GameObject : public Object {
public:
    ~GameObject() override;

    // A new active object at the root of `scene` (the active scene when null),
    // with a RectTransform when asked.
    static GameObject* Create(std::string name = "New Game Object", Scene* scene = nullptr, bool rectTransform = false);
    // The first active object of that name in the running scenes.
    static GameObject* Find(const std::string& name);
    // Every object with that tag in the running scenes.
    static std::vector<GameObject*> FindGameObjectsWithTag(const std::string& tag);

    Transform* transform() const { return transform_; }
    Scene* scene() const { return scene_; }
    const std::string& tag() const { return tag_; }
    void set_tag(std::string t) { tag_ = std::move(t); }
    bool CompareTag(const std::string& t) const { return tag_ == t; }
    int layer() const { return layer_; }
    void set_layer(int l) { layer_ = l; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool active);

    // Adds a component; its creation hook runs now when the object is active in a running scene.
    template <class T>
    T* AddComponent() {
        auto c = std::unique_ptr<Component>(new T());
        c->set_hookMask(HookMaskOf<T>());
        return static_cast<T*>(AddComponentInstance(std::move(c)));
    }
    // Adds a component by registered class name; null when the class is unknown.
    Component* AddComponent(const std::string& className);
    Component* AddComponentInstance(std::unique_ptr<Component> component);

    template <class T>
    T* GetComponent() const {
        for (const auto& c : components_)
            if (auto t = dynamic_cast<T*>(c.get()); t && !c->destroyRequested()) return t;
        return nullptr;
    }
    // By registered class name (the class or a class derived from it).
    Component* GetComponent(const std::string& className) const;
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (const auto& c : components_)
            if (auto t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    template <class T>
    T* GetComponentInParent() const {
        for (Transform* t = transform_; t; t = t->parent())
            if (auto c = t->gameObject()->GetComponent<T>()) return c;
        return nullptr;
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // Calls the registered method `method` on every component that has it.
    void SendMessage(const std::string& method, const Value& arg = Value());

    // Keeps this (root) object when the next scene loads.
    void DontDestroyOnLoad();
    // Removes this object and everything below it from the scene graph and frees
    // them, without hooks (the engine runs the hooks first when destroying).
    void DetachAndDelete();

private:
    friend class Engine;
    friend class SceneLoader;
    friend class Scene;
    friend class Transform;
    friend class Component;
    friend GameObject* Instantiate(const GameObject*, Transform*, bool);
    explicit GameObject(std::string name);

    // Recomputes activeInHierarchy below this object and runs the hooks that follow.
    void RefreshActive(bool parentActive);
    void ActivateComponent(Component* c);
    void DeactivateComponent(Component* c);
    bool Running() const;
    void SetSceneRecursive(Scene* s);

    Transform* transform_ = nullptr;
    Scene* scene_ = nullptr;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    std::vector<std::unique_ptr<Component>> components_;
};

// Asks for the object (a game object or a component) to be destroyed at the end of
// the frame, or `delay` seconds of game time later.
void Destroy(Object* obj, float delay = 0.0f);
// Destroys at once; hooks run now.
void DestroyImmediate(Object* obj);
// Deep copy of `source` (a template or a live object) named "<name>(Clone)", placed
// under `parent` (root of the active scene when null). References inside the copy
// that pointed into the source point into the copy.
GameObject* Instantiate(const GameObject* source, Transform* parent = nullptr, bool worldPositionStays = false);
// Copy of one component's object, returning the copy's matching component.
template <class T>
T* Instantiate(const T* sourceComponent, Transform* parent = nullptr) {
    GameObject* copy = Instantiate(sourceComponent->gameObject(), parent);
    return copy ? copy->template GetComponent<T>() : nullptr;
}

template <class T>
T* Component::GetComponent() const {
    return gameObject_ ? gameObject_->GetComponent<T>() : nullptr;
}

namespace detail {
template <class T, class F>
void WalkChildren(const GameObject* go, bool includeInactive, F&& f) {
    if (!includeInactive && !go->activeInHierarchy()) return;
    f(go);
    for (Transform* c : go->transform()->children()) WalkChildren<T>(c->gameObject(), includeInactive, f);
}
}  // namespace detail

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    T* found = nullptr;
    detail::WalkChildren<T>(this, includeInactive, [&](const GameObject* g) {
        if (!found) found = g->GetComponent<T>();
    });
    return found;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    detail::WalkChildren<T>(this, includeInactive, [&](const GameObject* g) {
        for (T* c : g->GetComponents<T>()) out.push_back(c);
    });
    return out;
}

}  // namespace engine
