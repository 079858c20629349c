#pragma once
// A script table used as a timer target: each tick calls its TimerUpdate method with the
// table as self. It is a reference to the table, so reading TimerInfo.target gives the
// scripts the same table back. The scripts' TimerInfo.New(className, target) makes one when
// the target is a table.
#include "engine/lua/LuaRuntime.h"

namespace game {

class ScriptTimerTarget : public engine::lua::LuaFunction {
public:
    // The table at `index` of the stack of `from`.
    ScriptTimerTarget(engine::lua::LuaRuntime& runtime, int index, lua_State* from)
        : LuaFunction(runtime, index, from) {}
    // table:TimerUpdate(); a missing method or a script error is reported, never thrown.
    engine::Value Call(std::span<const engine::Value> args) override;
};

}  // namespace game
