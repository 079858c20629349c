/*
 * Asset, memory and script helpers that answer an absent bundle, asset, Lua manager or function
 * with null or an empty Value, so callers test the result.
 */
#include "engine/assets/AssetBundle.h"
#include "src/script/LuaManager.h"
#include "src/utils/Utils.h"

namespace game {

engine::GameObject* Utils::LoadAsset(engine::AssetBundle* bundle, const std::string& name) {
    if (!bundle || bundle->unloaded()) return nullptr;
    // An asset of another type makes the cast give null, the same answer as a closed bundle.
    return dynamic_cast<engine::GameObject*>(bundle->LoadAsset(name, engine::AssetType::GameObject));
}

engine::GameObject* Utils::LoadAsset(const std::string& bundleName, const std::string& name) {
    return LoadAsset(engine::AssetBundle::FindLoaded(bundleName), name);
}

void Utils::ClearMemory() {
    engine::AssetBundle::UnloadUnusedAssets();
    if (LuaManager::instance) LuaManager::instance->LuaGC();
}

engine::Value Utils::ExcuteLuaFunction(const std::string& name, std::span<const engine::Value> args) {
    if (!LuaManager::instance) return engine::Value();
    std::shared_ptr<engine::lua::LuaFunction> fn = LuaManager::instance->GetFunction(name);
    // The shared pointer keeps the function alive while it runs.
    return fn ? fn->Call(args) : engine::Value();
}

}  // namespace game
