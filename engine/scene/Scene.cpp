/*
 * Owns game objects in a map keyed by their address and keeps the parentless ones in an ordered
 * list of plain pointers. Adopt and Release move ownership in and out and keep both in step.
 */
#include "engine/scene/Scene.h"

#include <algorithm>

#include "engine/scene/GameObject.h"

namespace engine {

Scene::Scene(std::string name, bool running) : name_(std::move(name)), running_(running) {}

Scene::~Scene() {
    // Objects die without hooks here; the engine destroys running scenes with hooks first.
    roots_.clear();
    // Ownership leaves the map and every back pointer is cleared before the first object dies, so
    // no object's destructor can reach this scene through `scene_`.
    std::vector<std::unique_ptr<GameObject>> all;
    for (auto& [ptr, owned] : objects_) all.push_back(std::move(owned));
    objects_.clear();
    for (auto& go : all) go->scene_ = nullptr;
    all.clear();
}

GameObject* Scene::Adopt(std::unique_ptr<GameObject> go) {
    GameObject* raw = go.get();
    raw->scene_ = this;
    objects_[raw] = std::move(go);
    if (!raw->transform()->parent()) AddRoot(raw);
    return raw;
}

// Gives null for an object this scene does not own. The object's own `scene_` is left unchanged.
std::unique_ptr<GameObject> Scene::Release(GameObject* go) {
    auto it = objects_.find(go);
    if (it == objects_.end()) return nullptr;
    auto owned = std::move(it->second);
    objects_.erase(it);
    RemoveRoot(go);
    return owned;
}

void Scene::AddRoot(GameObject* go) {
    // Adding a root twice keeps its first position.
    if (std::find(roots_.begin(), roots_.end(), go) == roots_.end()) roots_.push_back(go);
}

void Scene::RemoveRoot(GameObject* go) {
    auto it = std::find(roots_.begin(), roots_.end(), go);
    if (it != roots_.end()) roots_.erase(it);
}

}  // namespace engine
