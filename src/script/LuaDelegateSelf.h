#pragma once
// Binds one script function and a value to a scene object; Execute() calls the
// function with the value (controls and animation events of a template call it).
#include <functional>

#include "engine/reflect/Value.h"
#include "engine/scene/Component.h"

namespace game {

class LuaDelegateSelf : public engine::MonoBehaviour {
public:
    // The same callable as GameManager::LuaExecute, spelled out: the script host sits below the game manager.
    std::function<void(const engine::Value&)> execute;
    engine::Value param;
    void Execute() {
        if (execute) execute(param);
    }
};

}  // namespace game
