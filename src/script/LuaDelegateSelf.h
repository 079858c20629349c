#pragma once
// Binds one script function and a value to a scene object; Execute() calls the
// function with the value (controls and animation events of a template call it).
#include "engine/scene/Component.h"
#include "src/startup/GameManager.h"

namespace game {

class LuaDelegateSelf : public engine::MonoBehaviour {
public:
    GameManager::LuaExecute execute;
    engine::Value param;
    void Execute() {
        if (execute) execute(param);
    }
};

}  // namespace game
