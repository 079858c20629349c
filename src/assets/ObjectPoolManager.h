#pragma once
// Named pools of inactive template copies for the scripts' short-lived objects (effects,
// list entries, markers): a pool grows by one copy when it runs dry and takes copies back.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/scene/GameObject.h"
#include "src/assets/TemplatePool.h"

namespace game {

class ObjectPoolManager : public engine::MonoBehaviour {
public:
    void OnDestroy() override;

    TemplatePool* CreatePool(const std::string& poolName, int32_t size, engine::GameObject* prefab);
    TemplatePool* GetPool(const std::string& poolName);
    engine::GameObject* Get(const std::string& poolName);
    void Release(const std::string& poolName, engine::GameObject* copy);

    engine::Ref<engine::GameObject> m_PoolRootObject;

private:
    engine::Transform* PoolRoot();
    std::map<std::string, std::shared_ptr<TemplatePool>> pools_;
};

}  // namespace game
