#include "src/audio/VoiceManager.h"

#include "engine/reflect/Registry.h"

namespace game {
namespace {
engine::ClassRegistrar<VoiceManager, engine::MonoBehaviour> reg("VoiceManager");
}
}  // namespace game
