/*
 * Registers AudioManager with the reflection registry as a MonoBehaviour, exposing its static
 * instance field.
 */
#include "src/audio/AudioManager.h"

#include "engine/reflect/Registry.h"

namespace game {
namespace {
engine::ClassRegistrar<AudioManager, engine::MonoBehaviour> reg("AudioManager", [](engine::ClassBuilder<AudioManager>& c) {
    c.staticField("instance", &AudioManager::instance);
});
}
}  // namespace game
