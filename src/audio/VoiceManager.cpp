/*
 * Makes VoiceManager known to the reflection registry under that name, with its static instance.
 */
#include "src/audio/VoiceManager.h"

#include "engine/reflect/Registry.h"

namespace game {
namespace {
engine::ClassRegistrar<VoiceManager, engine::MonoBehaviour> reg("VoiceManager", [](engine::ClassBuilder<VoiceManager>& c) {
    c.staticField("instance", &VoiceManager::instance);
});
}
}  // namespace game
