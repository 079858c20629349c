#pragma once
// The UI root with its four layers. Until the window stack is built in, it only
// registers its instance and offers the layer containers.
#include "engine/scene/Transform.h"
#include "src/common/Manager.h"

namespace game {

class UIManager : public Manager<UIManager> {
public:
    static constexpr int LAYER_COUNT = 4;
    // The layer container; null for an index below 0 or not below 4.
    engine::Transform* GetLayer(int index);

protected:
    void OnCreated() override;
    void OnDestroyed() override;

private:
    engine::Ref<engine::GameObject> root_;
};

}  // namespace game
