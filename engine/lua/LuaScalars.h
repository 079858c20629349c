#pragma once
// Numbers and flags moved between the Lua stack and native calls unboxed (the fast paths of
// field reads and of operations on numbers).
#include <lua.hpp>

#include "engine/reflect/Registry.h"

namespace engine::lua::detail {

// Unboxed arguments read only where the general path would read the same value (a number
// for a number, a whole number for an integer, a boolean for a flag); anything else goes the
// general way, which also converts and reports.
inline bool ReadScalar(lua_State* L, int index, ScalarKind kind, Scalar& out) {
    switch (kind) {
        case ScalarKind::Number:
            if (lua_type(L, index) != LUA_TNUMBER) return false;
            out.d = lua_tonumber(L, index);
            return true;
        case ScalarKind::Integer: {
            int isInteger = 0;
            out.i = lua_tointegerx(L, index, &isInteger);
            return isInteger && lua_type(L, index) == LUA_TNUMBER;
        }
        case ScalarKind::Bool:
            if (lua_type(L, index) != LUA_TBOOLEAN) return false;
            out.b = lua_toboolean(L, index);
            return true;
        default: return false;
    }
}

inline int PushScalar(lua_State* L, ScalarKind kind, const Scalar& v) {
    switch (kind) {
        case ScalarKind::Number: lua_pushnumber(L, v.d); return 1;
        case ScalarKind::Integer: lua_pushinteger(L, static_cast<lua_Integer>(v.i)); return 1;
        case ScalarKind::Bool: lua_pushboolean(L, v.b); return 1;
        default: return 0;
    }
}

}  // namespace engine::lua::detail
