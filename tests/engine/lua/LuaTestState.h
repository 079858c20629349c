#pragma once
// A real Lua state with the standard libraries and the "bit" and "pb" modules opened the
// way the script host opens them, for running test scripts.
#include <lua.hpp>

#include <string>

#include "engine/lua/LuaBitModule.h"
#include "engine/lua/LuaPbModule.h"

namespace lua_testing {

class LuaState {
public:
    LuaState() : L_(luaL_newstate()) {
        luaL_openlibs(L_);
        luaL_requiref(L_, "bit", luaopen_bit, 1);
        luaL_requiref(L_, "pb", luaopen_pb, 1);
        lua_settop(L_, 0);
    }
    ~LuaState() { Close(); }
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    lua_State* get() const { return L_; }
    void Close() {
        if (L_) lua_close(L_);
        L_ = nullptr;
    }

    // Runs a chunk; returns "" or the error it raised.
    std::string Run(const std::string& code) {
        std::string error;
        if (luaL_dostring(L_, code.c_str()) != LUA_OK) error = Pop();
        lua_settop(L_, 0);
        return error;
    }

    // Runs a chunk that returns one string; returns it, or "error: " and the error.
    std::string RunString(const std::string& code) {
        std::string result;
        if (luaL_loadstring(L_, code.c_str()) != LUA_OK || lua_pcall(L_, 0, 1, 0) != LUA_OK) {
            result = "error: " + Pop();
        } else if (lua_type(L_, -1) != LUA_TSTRING) {
            result = std::string("error: the chunk returned a ") + luaL_typename(L_, -1);
        } else {
            result = Pop();
        }
        lua_settop(L_, 0);
        return result;
    }

    void SetString(const char* name, const std::string& value) {
        lua_pushlstring(L_, value.data(), value.size());
        lua_setglobal(L_, name);
    }

private:
    std::string Pop() {
        size_t len = 0;
        const char* s = lua_tolstring(L_, -1, &len);
        std::string text = s ? std::string(s, len) : std::string("(") + luaL_typename(L_, -1) + ")";
        lua_pop(L_, 1);
        return text;
    }

    lua_State* L_;
};

}  // namespace lua_testing
