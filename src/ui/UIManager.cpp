/*
 * Finds or creates the "UIRoot" object, fills it with containers named "Layer0" to "Layer3", and
 * hands these out by index until the manager goes.
 */
#include "src/ui/UIManager.h"

#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"

namespace game {

void UIManager::OnCreated() {
    engine::GameObject* root = engine::GameObject::Find("UIRoot");
    if (!root) {
        root = engine::GameObject::Create("UIRoot", nullptr, true);
        root->set_layer(5);
    }
    for (int i = 0; i < LAYER_COUNT; ++i) {
        std::string name = "Layer" + std::to_string(i);
        // A root that was found may already hold some layers; only the missing ones are added, so
        // no name occurs twice.
        if (!root->transform()->Find(name)) {
            engine::GameObject* layer = engine::GameObject::Create(name, nullptr, true);
            layer->set_layer(5);
            layer->transform()->SetParent(root->transform(), false);
        }
    }
    root_ = engine::Ref<engine::GameObject>(root);
}

void UIManager::OnDestroyed() {
    // This also destroys a root that OnCreated found rather than made.
    if (engine::GameObject* root = root_.get()) engine::Destroy(root);
}

engine::Transform* UIManager::GetLayer(int index) {
    if (index < 0 || index >= LAYER_COUNT || !root_) return nullptr;
    // The name must be built just as in OnCreated.
    return root_->transform()->Find("Layer" + std::to_string(index));
}

namespace {
engine::ClassRegistrar<UIManager, engine::MonoBehaviour> reg("UIManager", [](engine::ClassBuilder<UIManager>& c) {
    c.staticField("instance", &UIManager::instance);
    c.method("GetLayer", &UIManager::GetLayer);
});
}  // namespace

}  // namespace game
