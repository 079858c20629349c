#pragma once
// One named pool of inactive copies of a template.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/GameObject.h"

namespace game {

class TemplatePool : public engine::Object {
public:
    std::string poolName;
    engine::Ref<engine::Transform> poolRoot;
    engine::Ref<engine::GameObject> poolObjectPrefab;
    std::vector<engine::Ref<engine::GameObject>> availableObjStack;  // last given back on top
    int32_t autoNumber = 0;

    // Deactivates the copy, puts it on top and under the pool root (world position not kept).
    void AddObjectToPool(engine::GameObject* copy);
    // The top live copy, active; a new copy when none is left (copies destroyed meanwhile are
    // dropped). Null when the template itself is gone.
    engine::GameObject* NextAvailableObject();
    // A new copy of the template, added to the pool.
    void NewObjectInstance();
};

}  // namespace game
