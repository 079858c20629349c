#include "src/assets/TemplatePool.h"

#include "engine/reflect/Registry.h"

namespace game {

void TemplatePool::AddObjectToPool(engine::GameObject* copy) {
    if (!copy) return;
    copy->SetActive(false);
    availableObjStack.push_back(engine::Ref<engine::GameObject>(copy));
    copy->transform()->SetParent(poolRoot.get(), false);
}

void TemplatePool::NewObjectInstance() {
    if (engine::GameObject* prefab = poolObjectPrefab.get()) AddObjectToPool(engine::Instantiate(prefab));
}

engine::GameObject* TemplatePool::NextAvailableObject() {
    // Copies the scene graph destroyed while pooled (their parent went, a script destroyed
    // them) are gone: skip them instead of handing out a dead object.
    while (!availableObjStack.empty() &&
           (!availableObjStack.back() || availableObjStack.back()->destroyRequested()))
        availableObjStack.pop_back();
    if (availableObjStack.empty()) NewObjectInstance();
    if (availableObjStack.empty()) return nullptr;
    engine::GameObject* copy = availableObjStack.back().get();
    availableObjStack.pop_back();
    copy->SetActive(true);
    return copy;
}

namespace {
engine::ClassRegistrar<TemplatePool, engine::Object> reg("TemplatePool", [](engine::ClassBuilder<TemplatePool>& c) {
    c.field("poolName", &TemplatePool::poolName);
    c.field("poolRoot", &TemplatePool::poolRoot);
    c.field("poolObjectPrefab", &TemplatePool::poolObjectPrefab);
    c.field("autoNumber", &TemplatePool::autoNumber);
});
}  // namespace

}  // namespace game
