/*
 * Replaces the active scene with one read by name. The text is read and built into a scene that
 * does not run, then the old roots are destroyed, the new scene takes over and its roots are
 * activated.
 */
#include "engine/scene/SceneLoader.h"

#include <vector>

#include "engine/core/Debug.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneHost.h"
#include "engine/scene/TemplateLoader.h"

namespace engine {

void SceneLoader::RunPending(SceneHost& host, std::unique_ptr<Scene>& active, int frame) {
    if (pending_.empty()) return;
    // The request is taken out before loading, so one made by a hook during the load stays pending
    // for the next call.
    std::string name = std::move(pending_);
    pending_.clear();
    LoadNow(name, host, active, frame);
}

bool SceneLoader::Read(const std::string& name, std::string& json, std::string& error) {
    // A set source replaces the package reader entirely; its failure does not fall back to the
    // reader.
    if (source_) return source_(name, json, error);
    return packageReader_ && packageReader_(name, json, error);
}

bool SceneLoader::LoadNow(const std::string& name, SceneHost& host, std::unique_ptr<Scene>& active, int frame) {
    std::string json, error;
    if (!Read(name, json, error)) {
        Debug::LogError("Scene '" + name + "' couldn't be loaded: " + error);
        return false;
    }
    auto next = std::make_unique<Scene>(name, false);
    // Up to here the active scene is untouched, so a failed read or build leaves it running.
    if (!TemplateLoader::BuildScene(json, name, *next)) return false;

    // The old scene goes first, with every hook, as a single-mode load does.
    std::vector<Ref<GameObject>> roots;
    // Destroying one root can change the root list or take other roots with it, hence a separate
    // list of references, each checked before use.
    for (GameObject* g : active->roots()) roots.emplace_back(g);
    for (auto& r : roots)
        if (GameObject* g = r.get()) host.DestroyNow(g);
    active = std::move(next);
    // Set before the activation below, so that hooks see their scene as running.
    active->running_ = true;
    std::vector<Ref<GameObject>> fresh;
    for (GameObject* g : active->roots()) fresh.emplace_back(g);
    for (auto& r : fresh)
        if (GameObject* g = r.get()) g->RefreshActive(true);
    Debug::Trace("scene '" + name + "' loaded at frame " + std::to_string(frame));
    return true;
}

}  // namespace engine
