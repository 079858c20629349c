#include "src/assets/ResourceManager.h"

#include <map>
#include <memory>

#include "engine/reflect/Registry.h"
#include "engine/scene/Scene.h"
#include "src/storage/LogUtil.h"
#include "src/update/UpdateManager.h"

namespace game {
namespace {
using Builder = std::function<engine::GameObject*(engine::Scene&)>;

std::map<std::string, Builder>& Builders() {
    static std::map<std::string, Builder> builders = {
        {"UpdateManager",
         [](engine::Scene& s) {
             engine::GameObject* go = engine::GameObject::Create("UpdateManager", &s, true);
             go->set_layer(5);
             go->AddComponent<UpdateManager>();
             return go;
         }},
    };
    return builders;
}

// Templates are held in a scene that never runs, as loaded assets are.
engine::Scene& TemplateScene() {
    static engine::Scene scene("(templates)", false);
    return scene;
}

std::map<std::string, engine::Ref<engine::GameObject>>& Loaded() {
    static std::map<std::string, engine::Ref<engine::GameObject>> loaded;
    return loaded;
}
}  // namespace

void ResourceManager::Initialize(std::function<void()> onReady) {
    if (onReady) onReady();
}

engine::GameObject* ResourceManager::LoadPrefab(const std::string& key) {
    auto& loaded = Loaded();
    if (auto it = loaded.find(key); it != loaded.end() && it->second) return it->second.get();
    auto it = Builders().find(key);
    if (it == Builders().end() || !it->second) {
        LogUtil::WriteGame("<LoadPrefab> {0} is not found", key);
        return nullptr;
    }
    engine::GameObject* go = it->second(TemplateScene());
    loaded[key] = engine::Ref<engine::GameObject>(go);
    return go;
}

void ResourceManager::SetBuiltInTemplate(const std::string& key, Builder build) {
    Loaded().erase(key);
    if (build)
        Builders()[key] = std::move(build);
    else
        Builders().erase(key);
}

namespace {
engine::ClassRegistrar<ResourceManager> reg("ResourceManager", "MonoBehaviour");
}

}  // namespace game
