/*
 * Hands the string it receives, unchanged and as the only argument, to the script function that
 * LuaFun::photoCustomHead() gives at the time of the call.
 */
#include "src/device/PhotoManager.h"

#include "engine/reflect/Registry.h"
#include "src/script/LuaFun.h"

namespace game {

void PhotoManager::messgae(const std::string& str) {
    LuaFun::Call(LuaFun::photoCustomHead(), {engine::Value(str)});
}

}  // namespace game

namespace game {
namespace {
engine::ClassRegistrar<PhotoManager, engine::MonoBehaviour> reg("PhotoManager",
                                         [](engine::ClassBuilder<PhotoManager>& c) {
                                             c.staticField("instance", &PhotoManager::instance);
                                             // The registered text must stay spelled exactly as
                                             // the Java message names it, or the message no longer
                                             // finds this method.
                                             c.method("messgae", &PhotoManager::messgae);
                                         });
}  // namespace
}  // namespace game
