#pragma once
// Lives in the launcher scene: opens the logs, writes the storage paths and loads
// the main scene "game".
#include "engine/scene/Component.h"

namespace game {

class LaunchLoad : public engine::MonoBehaviour {
public:
    void Start() override;
};

}  // namespace game
