/*
 * Start goes straight to OnInited, which is also registered under its name.
 */
#include "src/update/UpdateManager.h"

#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"

namespace game {

void UpdateManager::Start() { OnInited(); }

void UpdateManager::OnInited() {
    engine::Destroy(gameObject());
    // The pointer is static, so reading it needs nothing from the destroyed object.
    if (handOver) handOver();
}

namespace {
engine::ClassRegistrar<UpdateManager, engine::MonoBehaviour> reg("UpdateManager", [](engine::ClassBuilder<UpdateManager>& c) {
    c.method("OnInited", &UpdateManager::OnInited);
});
}  // namespace

}  // namespace game
