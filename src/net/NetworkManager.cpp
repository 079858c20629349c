#include "src/net/NetworkManager.h"

#include "engine/reflect/Registry.h"

namespace game {
namespace {
engine::ClassRegistrar<NetworkManager> reg("NetworkManager", "MonoBehaviour");
}
}  // namespace game
