#pragma once
// One pending asynchronous asset load, served by its bundle's load routine.
#include <functional>
#include <memory>
#include <string>

#include "engine/assets/AssetKinds.h"
#include "engine/reflect/Value.h"

namespace game {

struct LoadAssetRequest {
    engine::AssetType assetType = engine::AssetType::Any;
    std::string assetNames;
    std::shared_ptr<engine::ValueFunction> luaFunc;  // a script function, or none
    std::function<void(engine::Object*)> sharpFunc;  // a native callback, or none
};

}  // namespace game
