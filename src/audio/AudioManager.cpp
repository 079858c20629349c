#include "src/audio/AudioManager.h"

#include "engine/reflect/Registry.h"

namespace game {
namespace {
engine::ClassRegistrar<AudioManager> reg("AudioManager", "MonoBehaviour");
}
}  // namespace game
