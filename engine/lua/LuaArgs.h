/*
 * Gives a native operation typed access to one run of Lua stack slots, without copying the
 * arguments first. A typed reader looks at the slot's Lua type, then either fills `out` and
 * returns true or returns false to refuse the argument. Arguments are numbered from 0, and Index
 * turns that number into a stack slot.
 */
#pragma once
// The arguments of a script's call to a native operation, read off the Lua stack.
#include <lua.hpp>

#include "engine/lua/LuaBindingsInternal.h"

namespace engine::lua::detail {

// Arguments straight off the Lua stack, converted the way the value types convert.
class LuaArgs : public ArgReader {
public:
    LuaArgs(lua_State* L, int first, int count) : L_(L), first_(first), count_(count) {}
    size_t size() const override { return static_cast<size_t>(count_); }
    bool Number(size_t i, double& out) const override {
        const int at = Index(i);
        if (lua_type(L_, at) != LUA_TNUMBER) return false;
        out = lua_tonumber(L_, at);
        return true;
    }
    bool Integer(size_t i, int64_t& out) const override {
        const int at = Index(i);
        switch (lua_type(L_, at)) {
            case LUA_TNUMBER:
                // Floats lose their fraction toward zero: 2.7 gives 2 and -2.7 gives -2. True
                // integers skip the double, which would round values above 2^53.
                out = lua_isinteger(L_, at) ? static_cast<int64_t>(lua_tointeger(L_, at))
                                            : static_cast<int64_t>(lua_tonumber(L_, at));
                return true;
            case LUA_TBOOLEAN: out = lua_toboolean(L_, at); return true;
            default: return false;
        }
    }
    bool Boolean(size_t i, bool& out) const override {
        const int at = Index(i);
        switch (lua_type(L_, at)) {
            case LUA_TBOOLEAN: out = lua_toboolean(L_, at); return true;
            case LUA_TNUMBER: out = lua_tonumber(L_, at) != 0; return true;
            default: return false;
        }
    }
    bool Text(size_t i, std::string& out) const override {
        const int at = Index(i);
        // Only real strings take this path, since lua_tolstring would turn a number into a string
        // in its stack slot. The explicit length keeps embedded zero bytes.
        if (lua_type(L_, at) == LUA_TSTRING) {
            size_t len = 0;
            const char* p = lua_tolstring(L_, at, &len);
            out.assign(p, len);
            return true;
        }
        return ValueTraits<std::string>::From(ToValue(L_, at), out);
    }
    bool ObjectAt(size_t i, Object*& out) const override {
        const int at = Index(i);
        // Nil is a valid null object, while a value that is no handle is refused below.
        if (lua_isnil(L_, at)) {
            out = nullptr;
            return true;
        }
        Handle* h = ToHandle(L_, at);
        if (!h) return false;
        out = h->get();
        return true;
    }
    Value Get(size_t i) const override { return ToValue(L_, Index(i)); }

private:
    int Index(size_t i) const { return first_ + static_cast<int>(i); }
    lua_State* L_;
    int first_;
    int count_;
};

}  // namespace engine::lua::detail
