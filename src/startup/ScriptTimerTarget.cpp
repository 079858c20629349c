/*
 * Lets a Lua table receive timer ticks. NewTimerInfo takes the place of the "New" entry in the
 * scripts' TimerInfo table and wraps a table target in a ScriptTimerTarget, stored as the entry's
 * scriptTarget. TimerManager::Run later invokes Call on that value once per tick.
 */
#include "src/startup/ScriptTimerTarget.h"

#include <lua.hpp>

#include <memory>
#include <string>

#include "engine/lua/LuaBindings.h"
#include "engine/lua/LuaExtensions.h"
#include "src/startup/TimerManager.h"

namespace game {

engine::Value ScriptTimerTarget::Call(std::span<const engine::Value>) {
    lua_State* L = token()->state;
    if (!L) return engine::Value();
    // Both exits restore this height, so a tick leaves nothing behind on the Lua stack.
    const int top = lua_gettop(L);
    Push();
    lua_getfield(L, -1, "TimerUpdate");  // may run the table's own __index
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        engine::lua::LuaRuntime::From(L)->ReportError("timer target table has no TimerUpdate function");
        return engine::Value();
    }
    // The stack holds the table, then the function; the swap puts the function below its single
    // argument, as a protected call expects.
    lua_insert(L, -2);  // TimerUpdate, self
    engine::lua::LuaRuntime::From(L)->PCall(1, 0, "TimerUpdate");
    lua_settop(L, top);
    return engine::Value();
}

namespace {
// TimerInfo.New(className, target) in the scripts: the target is an object, nil, or a table
// with a TimerUpdate method.
int NewTimerInfo(lua_State* L) {
    size_t length = 0;
    const char* name = luaL_optlstring(L, 1, "", &length);
    const bool table = lua_type(L, 2) == LUA_TTABLE;
    engine::Object* object = table ? nullptr : engine::lua::ToObject(L, 2);
    // A handle that yields no object is accepted and gives an entry without a target. The error is
    // raised before any C++ object with a destructor exists here, so leaving through it skips no
    // cleanup.
    if (!table && !object && !lua_isnoneornil(L, 2) && !engine::lua::IsHandle(L, 2))
        return luaL_error(
            L, "bad arguments to 'TimerInfo.New' (expected (string, object or table), got (%s, %s))",
            luaL_typename(L, 1), luaL_typename(L, 2));
    {
        auto info = std::make_shared<TimerInfo>(std::string(name, length), object);
        engine::lua::LuaRuntime* runtime = engine::lua::LuaRuntime::From(L);
        if (table && runtime)
            info->scriptTarget = engine::Value(
                std::shared_ptr<engine::ValueFunction>(std::make_shared<ScriptTimerTarget>(*runtime, 2, L)));
        engine::lua::PushOwned(L, std::move(info));
    }
    return 1;
}

void OpenNewTimerInfo(lua_State* L) {
    lua_getglobal(L, "TimerInfo");
    if (!lua_istable(L, -1)) return;
    lua_pushliteral(L, "New");
    // The raw set below stores the function without running a metamethod of the TimerInfo table.
    lua_pushcfunction(L, NewTimerInfo);
    lua_rawset(L, -3);
}
const int kNewTimerInfo = engine::lua::RegisterScriptExtension(OpenNewTimerInfo);
}  // namespace

}  // namespace game
