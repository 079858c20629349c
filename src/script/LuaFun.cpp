/*
 * Keeps one slot for each listed script function and fills it on first use: an accessor hands its
 * slot and script name to Resolve, which asks LuaManager.
 */
#include "src/script/LuaFun.h"

#include "src/script/LuaManager.h"

namespace game {
namespace {
struct Slots {
#define GAME_LUAFUN_SLOT(name, script) LuaFun::Fn name;
    GAME_LUAFUN_LIST(GAME_LUAFUN_SLOT)
#undef GAME_LUAFUN_SLOT
};

Slots& Cache() {
    static Slots slots;
    return slots;
}
}  // namespace

LuaFun::Fn LuaFun::Resolve(Fn& slot, const char* name) {
    if (slot && slot->callable()) return slot;
    // Dropped before the lookup, so without a LuaManager the caller gets null and not a function
    // that can no longer be called.
    slot.reset();
    if (LuaManager::instance) slot = LuaManager::instance->GetFunction(name);
    return slot;
}

#define GAME_LUAFUN_DEFINE(name, script) \
    LuaFun::Fn LuaFun::name() { return Resolve(Cache().name, script); }
GAME_LUAFUN_LIST(GAME_LUAFUN_DEFINE)
#undef GAME_LUAFUN_DEFINE

int32_t LuaFun::serverTime() {
    Fn fn = serverTimeFunction();
    return fn ? static_cast<int32_t>(fn->Call({}).asInt()) : 0;
}

engine::Value LuaFun::Call(const Fn& fn, std::vector<engine::Value> args) {
    return fn ? fn->Call(args) : engine::Value();
}

void LuaFun::Destroy() { Cache() = Slots{}; }

}  // namespace game
