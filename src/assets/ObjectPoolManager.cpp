/*
 * Keeps named pools of template copies that share one root transform, and hands copies out by pool
 * name. CreatePool fills a pool and stores it in the map, where the other calls find it, so it has
 * to come first for a name. The registration at the end makes these calls available to scripts.
 */
#include "src/assets/ObjectPoolManager.h"

#include "engine/core/Debug.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/Transform.h"
#include "src/storage/LogUtil.h"

namespace game {

// Builds the root on first need, and again if the reference is found empty.
engine::Transform* ObjectPoolManager::PoolRoot() {
    if (!m_PoolRootObject) {
        engine::GameObject* root = engine::GameObject::Create("ObjectPool", gameObject()->scene());
        root->transform()->SetParent(transform(), false);
        root->transform()->set_localScale(engine::Vector3::one());
        root->transform()->set_localPosition(engine::Vector3::zero());
        m_PoolRootObject = engine::Ref<engine::GameObject>(root);
    }
    return m_PoolRootObject->transform();
}

// The map owns the pool and the caller only borrows the pointer. A pool already stored under the
// name is replaced, and a size of zero or less makes no copies in advance.
TemplatePool* ObjectPoolManager::CreatePool(const std::string& poolName, int32_t size,
                                            engine::GameObject* prefab) {
    auto pool = std::make_shared<TemplatePool>();
    pool->poolName = poolName;
    pool->poolRoot = engine::Ref<engine::Transform>(PoolRoot());
    pool->poolObjectPrefab = engine::Ref<engine::GameObject>(prefab);
    for (int32_t i = 0; i < size; ++i) pool->NewObjectInstance();
    pools_[poolName] = pool;
    return pool.get();
}

TemplatePool* ObjectPoolManager::GetPool(const std::string& poolName) {
    auto it = pools_.find(poolName);
    return it == pools_.end() ? nullptr : it->second.get();
}

// Gives null for an unknown name.
engine::GameObject* ObjectPoolManager::Get(const std::string& poolName) {
    TemplatePool* pool = GetPool(poolName);
    return pool ? pool->NextAvailableObject() : nullptr;
}

// An unknown name leaves the copy untouched. The names can differ only if poolName was changed
// after CreatePool, which sets it equal to the map key.
void ObjectPoolManager::Release(const std::string& poolName, engine::GameObject* copy) {
    TemplatePool* pool = GetPool(poolName);
    if (!pool) return;
    if (pool->poolName == poolName)
        pool->AddObjectToPool(copy);
    else
        engine::Debug::LogError("Trying to add object to incorrect pool " + pool->poolName + " ");
}

void ObjectPoolManager::OnDestroy() {
    LogUtil::WriteGame("ObjectPoolManager.OnDestroy");
}

namespace {
engine::ClassRegistrar<ObjectPoolManager, engine::MonoBehaviour> reg("ObjectPoolManager",
                                              [](engine::ClassBuilder<ObjectPoolManager>& c) {
                                                  c.method("CreatePool", &ObjectPoolManager::CreatePool);
                                                  c.method("GetPool", &ObjectPoolManager::GetPool);
                                                  c.method("Get", &ObjectPoolManager::Get);
                                                  c.method("Release", &ObjectPoolManager::Release);
                                              });
}  // namespace

}  // namespace game
