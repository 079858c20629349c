#pragma once
// The asset bundle registry as the start-up sees it. Until bundles are built in it
// reports ready at once and serves the templates the start-up needs from a small
// built-in set.
#include <functional>
#include <string>

#include "engine/scene/GameObject.h"
#include "src/startup/Manager.h"

namespace game {

class ResourceManager : public Manager<ResourceManager> {
public:
    const char* className() const override { return "ResourceManager"; }
    // Prepares the registry and calls `onReady` when it can serve loads.
    void Initialize(std::function<void()> onReady);
    // The template of that key, or null with "<LoadPrefab> {0} is not found".
    static engine::GameObject* LoadPrefab(const std::string& key);
    // Adds a template to the built-in set (tests use it; null removes it).
    static void SetBuiltInTemplate(const std::string& key, std::function<engine::GameObject*(engine::Scene&)> build);
};

}  // namespace game
