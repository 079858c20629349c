// Enumerations as the scripts see them: their values plus CheckType, IntToEnum and Push, in a
// table the scripts can read but not change. The table they hold stays empty, so every
// assignment reaches its __newindex; reads go on through __index to the table of values, which
// the interpreter follows without calling out.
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

// upvalue 1: the enumeration's name.
int EnumNewIndex(lua_State* L) {
    const char* key = luaL_tolstring(L, 2, nullptr);
    return luaL_error(L, "cannot set '%s' of %s: enumerations are read-only", key,
                      lua_tostring(L, lua_upvalueindex(1)));
}

// pairs() walks the values and functions. upvalue 1: `next`, upvalue 2: what reads find.
int EnumPairs(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushnil(L);
    return 3;
}

// The table the scripts read: the values, CheckType, IntToEnum and Push.
void PushEnumMembers(lua_State* L, const EnumInfo& e, const std::string& fullName) {
    lua_newtable(L);
    const int members = lua_gettop(L);
    lua_newtable(L);  // the values alone, for the checks
    const int values = lua_gettop(L);
    for (const auto& [name, v] : e.values) {
        lua_pushinteger(L, v);
        lua_setfield(L, members, name.c_str());
        lua_pushinteger(L, v);
        lua_setfield(L, values, name.c_str());
    }
    lua_pushvalue(L, values);
    lua_pushcclosure(L, EnumCheckType, 1);
    lua_setfield(L, members, "CheckType");
    lua_pushvalue(L, values);
    lua_pushlstring(L, fullName.data(), fullName.size());
    lua_pushcclosure(L, EnumIntToEnum, 2);
    lua_pushvalue(L, -1);
    lua_setfield(L, members, "IntToEnum");
    lua_setfield(L, members, "Push");
    lua_pop(L, 1);  // values
}

}  // namespace

void PushEnumTable(lua_State* L, const EnumInfo& e, const std::string& fullName) {
    lua_newtable(L);
    const int proxy = lua_gettop(L);
    PushEnumMembers(L, e, fullName);
    const int members = lua_gettop(L);
    lua_createtable(L, 0, 4);
    const int meta = lua_gettop(L);
    lua_pushvalue(L, members);
    lua_setfield(L, meta, "__index");
    lua_pushlstring(L, fullName.data(), fullName.size());
    lua_pushcclosure(L, EnumNewIndex, 1);
    lua_setfield(L, meta, "__newindex");
    lua_getglobal(L, "next");
    lua_pushvalue(L, members);
    lua_pushcclosure(L, EnumPairs, 2);
    lua_setfield(L, meta, "__pairs");
    // The metatable is the enumeration's own: scripts can neither see nor replace it.
    lua_pushlstring(L, fullName.data(), fullName.size());
    lua_setfield(L, meta, "__metatable");
    lua_setmetatable(L, proxy);
    lua_settop(L, proxy);
}

}  // namespace engine::lua::detail
