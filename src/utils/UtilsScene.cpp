// Utils: scene-tree chores on game objects and their components.
#include "engine/reflect/Registry.h"
#include "src/utils/Utils.h"

namespace game {
namespace {
// Accepts a game object or a component. A null node fails both casts and gives null, so callers
// check only the result.
engine::Transform* TransformOf(engine::Object* node) {
    if (auto* go = dynamic_cast<engine::GameObject*>(node)) return go->transform();
    if (auto* c = dynamic_cast<engine::Component*>(node))
        return c->gameObject() ? c->gameObject()->transform() : nullptr;
    return nullptr;
}

// A null start gives null, which lets Child and Peer pass on a failed lookup unchecked.
engine::GameObject* Below(engine::Transform* t, const std::string& path) {
    engine::Transform* found = t ? t->Find(path) : nullptr;
    return found ? found->gameObject() : nullptr;
}

// Sets the node itself first, then recurses through its whole subtree. t must not be null.
void SetLayerBelow(engine::Transform* t, int32_t layer) {
    t->gameObject()->set_layer(layer);
    for (engine::Transform* c : t->children()) SetLayerBelow(c, layer);
}
}  // namespace

engine::GameObject* Utils::Child(engine::Object* node, const std::string& path) {
    return Below(TransformOf(node), path);
}

engine::GameObject* Utils::Peer(engine::Object* node, const std::string& path) {
    engine::Transform* t = TransformOf(node);
    // The search starts at the parent, so the path names a sibling of the node or something below
    // one.
    return Below(t ? t->parent() : nullptr, path);
}

void Utils::ClearChild(engine::Object* node) {
    engine::Transform* t = TransformOf(node);
    if (!t) return;
    // Counting down keeps the remaining indices valid even if a destroyed child leaves the list at
    // once.
    for (int i = t->childCount() - 1; i >= 0; --i) engine::Destroy(t->GetChild(i)->gameObject());
}

void Utils::ChangeLayer(engine::Object* node, int32_t layer) {
    if (engine::Transform* t = TransformOf(node)) SetLayerBelow(t, layer);
}

engine::Component* Utils::AddComponent(engine::Object* node, const std::string& assembly,
                                       const std::string& name) {
    engine::Transform* t = TransformOf(node);
    if (!t) return nullptr;
    // The assembly is compared with the class's namespace: "Game" and "Foo" match a class Foo in
    // namespace Game.
    const std::string wanted = assembly + "." + name;
    for (const engine::ClassInfo* c : engine::Registry::Get().All()) {
        if (!c->createComponent) continue;
        if ((c->ns.empty() ? c->name : c->ns + "." + c->name) == wanted)
            return t->gameObject()->AddComponent(c->name);
    }
    return nullptr;
}

}  // namespace game
