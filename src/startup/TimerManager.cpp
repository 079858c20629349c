#include "src/startup/TimerManager.h"

#include "engine/reflect/Registry.h"

namespace game {
namespace {
engine::ClassRegistrar<TimerManager> reg("TimerManager", "MonoBehaviour");
}
}  // namespace game
