#include "src/startup/ScenceManager.h"

#include "engine/reflect/Registry.h"

namespace game {
namespace {
engine::ClassRegistrar<ScenceManager, engine::MonoBehaviour> reg("ScenceManager");
}
}  // namespace game
