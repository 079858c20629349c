// Enumerations as the scripts see them: their values plus CheckType, IntToEnum and Push.
#include "engine/lua/LuaBindingsInternal.h"

namespace engine::lua::detail {
namespace {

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

}  // namespace

void PushEnumTable(lua_State* L, const EnumInfo& e, const std::string& fullName) {
    lua_newtable(L);
    const int en = lua_gettop(L);
    lua_newtable(L);  // the values alone, for the checks
    const int values = lua_gettop(L);
    for (const auto& [name, v] : e.values) {
        lua_pushinteger(L, v);
        lua_setfield(L, en, name.c_str());
        lua_pushinteger(L, v);
        lua_setfield(L, values, name.c_str());
    }
    lua_pushvalue(L, values);
    lua_pushcclosure(L, EnumCheckType, 1);
    lua_setfield(L, en, "CheckType");
    lua_pushvalue(L, values);
    lua_pushlstring(L, fullName.data(), fullName.size());
    lua_pushcclosure(L, EnumIntToEnum, 2);
    lua_pushvalue(L, -1);
    lua_setfield(L, en, "IntToEnum");
    lua_setfield(L, en, "Push");
    lua_pop(L, 1);  // values
}

}  // namespace engine::lua::detail
