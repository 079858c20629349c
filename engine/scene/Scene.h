#pragma once
// A set of game objects with their root order. The engine runs the active scene and
// the scene of objects kept across loads; templates live in scenes that do not run.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

class GameObject;

class Scene {
public:
    explicit Scene(std::string name, bool running);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const { return name_; }
    bool running() const { return running_; }
    const std::vector<GameObject*>& roots() const { return roots_; }
    size_t objectCount() const { return objects_.size(); }

    // Takes ownership of a new object and puts it at the end of the roots.
    GameObject* Adopt(std::unique_ptr<GameObject> go);
    void AddRoot(GameObject* go);
    void RemoveRoot(GameObject* go);

private:
    friend class Engine;
    friend class SceneLoader;
    friend class GameObject;
    friend class Transform;

    std::unique_ptr<GameObject> Release(GameObject* go);

    std::string name_;
    bool running_;
    std::vector<GameObject*> roots_;
    std::unordered_map<GameObject*, std::unique_ptr<GameObject>> objects_;
};

}  // namespace engine
