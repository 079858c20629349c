/*
 * Keeps one process-wide list of extension functions and runs it for each Lua state passed to
 * OpenScriptExtensions. Before the extensions, every callback type a class declares gets a
 * callable table inside that class's own table, which PushGlobalPath finds by its dotted name. The
 * class tables must therefore exist by then, as a class without one is passed over. Calling such a
 * table checks the function given and, if asked, binds a self to it.
 */
#include "engine/lua/LuaExtensions.h"

#include <lua.hpp>

#include <string>
#include <vector>

#include "engine/reflect/Registry.h"

namespace engine::lua {
namespace {

std::vector<ScriptExtension>& Extensions() {
    static std::vector<ScriptExtension> extensions;
    return extensions;
}

// Class.Callback(fn [, self]): the function itself, or one that calls fn(self, ...), checked
// to be a function; it becomes the native callback where it is given.
int CallbackFromFunction(lua_State* L) {
    // Runs as __call, so index 1 is the callback type's table itself, the function is at 2 and the
    // optional self at 3.
    if (lua_type(L, 2) != LUA_TFUNCTION) {
        return luaL_error(L, "bad arguments to '%s' (expected (function), got (%s))",
                          lua_tostring(L, lua_upvalueindex(1)), luaL_typename(L, 2));
    }
    if (lua_isnoneornil(L, 3)) {
        lua_pushvalue(L, 2);
        return 1;
    }
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_pushcclosure(
        L,
        [](lua_State* S) -> int {
            const int n = lua_gettop(S);
            lua_pushvalue(S, lua_upvalueindex(1));
            lua_pushvalue(S, lua_upvalueindex(2));
            // Moves the two upvalues below the arguments: for a call with (a, b) the stack goes
            // from a, b, fn, self to fn, self, a, b. lua_call then consumes all of it, so what
            // remains is exactly the results.
            lua_rotate(S, 1, 2);
            lua_call(S, n + 1, LUA_MULTRET);
            return lua_gettop(S);
        },
        2);
    return 1;
}

void OpenCallbackTypes(lua_State* L) {
    for (const ClassInfo* c : Registry::Get().All()) {
        if (c->callbacks.empty()) continue;
        const std::string owner = c->ns.empty() ? c->name : c->ns + "." + c->name;
        PushGlobalPath(L, owner.c_str());
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        for (const CallbackInfo& cb : c->callbacks) {
            const std::string full = owner + "." + cb.name;
            lua_newtable(L);
            lua_newtable(L);
            lua_pushlstring(L, full.data(), full.size());
            lua_pushcclosure(L, CallbackFromFunction, 1);
            lua_setfield(L, -2, "__call");
            lua_pushlstring(L, full.data(), full.size());
            lua_setfield(L, -2, "__name");
            lua_setmetatable(L, -2);
            lua_pushlstring(L, cb.name.data(), cb.name.size());
            lua_insert(L, -2);
            // A raw set, so a __newindex on the class table is not triggered; the insert above put
            // the name below the new table, as key and value must lie.
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
    }
}

}  // namespace

int RegisterScriptExtension(ScriptExtension open) {
    Extensions().push_back(open);
    return static_cast<int>(Extensions().size());
}

void OpenScriptExtensions(lua_State* L) {
    const int top = lua_gettop(L);
    OpenCallbackTypes(L);
    for (ScriptExtension open : Extensions()) {
        open(L);
        lua_settop(L, top);
    }
}

// Leaves exactly one value on the stack. "Engine.Time" looks up "Engine", drops the globals, then
// looks up "Time" in the result. The last value is not checked to be a table, so callers test it
// themselves.
void PushGlobalPath(lua_State* L, const char* path) {
    lua_pushglobaltable(L);
    const std::string p = path;
    size_t start = 0;
    while (start <= p.size()) {
        const size_t dot = p.find('.', start);
        const std::string part = p.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_pushnil(L);
            return;
        }
        lua_pushlstring(L, part.data(), part.size());
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
}

}  // namespace engine::lua
