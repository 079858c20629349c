#pragma once
// The "bit" extension module: 32-bit bitwise operations for scripts written against the
// classic bit library. Results are signed 32-bit values returned as Lua integers.
#include <lua.hpp>

// Opens the module and leaves its table on the stack; the script host registers it with
// luaL_requiref(L, "bit", luaopen_bit, 1).
extern "C" int luaopen_bit(lua_State* L);
