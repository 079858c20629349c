#include "src/net/SocketClient.h"

#include "engine/reflect/Registry.h"

namespace game {
namespace {
engine::ClassRegistrar<SocketClient> reg("SocketClient", "MonoBehaviour");
}
}  // namespace game
