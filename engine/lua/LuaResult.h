#pragma once
// The result of a native operation pushed for the script that called it.
#include <lua.hpp>

#include "engine/lua/LuaBindings.h"
#include "engine/reflect/Registry.h"

namespace engine::lua::detail {

// Results pushed onto the Lua stack.
class LuaResult : public ResultWriter {
public:
    explicit LuaResult(lua_State* L) : L_(L) {}
    void Number(double v) override { Push([&] { lua_pushnumber(L_, v); }); }
    void Integer(int64_t v) override { Push([&] { lua_pushinteger(L_, static_cast<lua_Integer>(v)); }); }
    void Boolean(bool v) override { Push([&] { lua_pushboolean(L_, v); }); }
    void Text(const std::string& v) override { Push([&] { lua_pushlstring(L_, v.data(), v.size()); }); }
    void ObjectPtr(Object* v) override { Push([&] { PushObject(L_, v); }); }
    void Generic(const Value& v) override { Push([&] { PushValue(L_, v); }); }
    int pushed = 0;

private:
    template <class F>
    void Push(F&& f) {
        f();
        ++pushed;
    }
    lua_State* L_;
};

}  // namespace engine::lua::detail
