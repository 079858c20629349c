/*
 * Registers LuaDelegateSelf with the engine's class registry, so its function, its value and
 * Execute can be reached by name; Execute passes param to execute and does nothing while execute
 * is empty.
 */
#include "src/script/LuaDelegateSelf.h"

#include "engine/reflect/Registry.h"

namespace game {
namespace {
engine::ClassRegistrar<LuaDelegateSelf, engine::MonoBehaviour> reg("LuaDelegateSelf",
                                            [](engine::ClassBuilder<LuaDelegateSelf>& c) {
                                                c.field("execute", &LuaDelegateSelf::execute);
                                                c.field("param", &LuaDelegateSelf::param);
                                                c.method("Execute", &LuaDelegateSelf::Execute);
                                            });
}
}  // namespace game
