// Enumerations as the scripts see them: their values plus CheckType, IntToEnum and Push.
#include "engine/lua/LuaBindingsInternal.h"

namespace engine::lua::detail {

// Enumerations: EnumName.Value, plus Push, CheckType and IntToEnum.
int EnumCheckType(lua_State* L) {
    bool ok = false;
    if (lua_isinteger(L, 1)) {
        lua_Integer v = lua_tointeger(L, 1);
        lua_pushnil(L);
        while (lua_next(L, lua_upvalueindex(1))) {
            if (lua_isinteger(L, -1) && lua_tointeger(L, -1) == v) ok = true;
            lua_pop(L, 1);
        }
    }
    lua_pushboolean(L, ok);
    return 1;
}

int EnumIntToEnum(lua_State* L) {
    lua_Integer v = luaL_checkinteger(L, 1);
    bool member = false;
    lua_pushnil(L);
    while (lua_next(L, lua_upvalueindex(1))) {
        if (lua_isinteger(L, -1) && lua_tointeger(L, -1) == v) member = true;
        lua_pop(L, 1);
    }
    if (!member)
        return luaL_error(L, "%d is not a value of %s", static_cast<int>(v), lua_tostring(L, lua_upvalueindex(2)));
    lua_pushinteger(L, v);
    return 1;
}

}  // namespace engine::lua::detail
