// The class tables: static fields, construction and the tables under the namespace path.
#include <string>

#include "engine/lua/LuaBindingsInternal.h"
#include "engine/lua/LuaResult.h"

namespace engine::lua::detail {

// Reads a key missing from the class table itself. A method is returned as the closure found in
// the members, and an unknown name as the nil that the lookup left.
int ClassIndex(lua_State* L) {
    return Guarded(L, [&](std::string&) {
        // upvalue 1: the members (methods and fields); static fields are read here
        lua_pushvalue(L, 2);
        if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) {
            auto* f = static_cast<const FieldInfo*>(lua_touserdata(L, -1));
            lua_pop(L, 1);
            // An instance field has no object to be read from here, so it reads as nil instead of
            // raising an error.
            if (!f->isStatic) {
                lua_pushnil(L);
            } else if (f->read) {
                LuaResult result(L);
                f->read(nullptr, result);
            } else {
                PushValue(L, f->get(nullptr));
            }
        }
        return 1;
    });
}

int ClassNewIndex(lua_State* L) {
    return Guarded(L, [&](std::string& error) {
        lua_pushvalue(L, 2);
        // The lookup uses the fields alone, so assigning to a name that is only a method falls
        // through to the raw set below and shadows that method on the class table.
        if (lua_rawget(L, lua_upvalueindex(2)) == LUA_TLIGHTUSERDATA) {
            auto* f = static_cast<const FieldInfo*>(lua_touserdata(L, -1));
            lua_pop(L, 1);
            if (f->isStatic && f->set && !f->readOnly) {
                if (!f->set(nullptr, ToFieldValue(L, 3, *f)))
                    error = "bad value for static field '" + f->name + "' (got " + LuaTypeName(L, 3) + ")";
                return 0;
            }
            error = "'" + f->name + "' cannot be set on the class";
            return 0;
        }
        lua_pop(L, 1);
        // With the failed lookup popped, the key and value are on top again, as lua_rawset
        // expects. A raw set avoids calling this metamethod again.
        lua_rawset(L, 1);  // scripts may add their own entries
        return 0;
    });
}

int Construct(lua_State* L) {
    return Guarded(L, [&](std::string& error) {
        auto* c = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
        std::shared_ptr<Object> o = c->construct();
        if (!o) {
            error = c->name + ".New failed";
            return 0;
        }
        // Taken before the call because argument evaluation order is unspecified: the move could
        // empty `o` before `o.get()` ran.
        Object* raw = o.get();
        PushHandle(L, raw, std::move(o));
        return 1;
    });
}

int RefuseConstruct(lua_State* L) {
    auto* c = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    // Raised directly, without Guarded, as no C++ object here needs its destructor run.
    return luaL_error(L, "%s is a static class and cannot be constructed", c->name.c_str());
}

// Walks (creating plain tables) to the table at a dotted path below the globals.
void PushTablePath(lua_State* L, const std::string& path) {
    lua_pushglobaltable(L);
    size_t start = 0;
    // For "A.B" the first pass takes "A" and sets `start` to 2, and the second takes "B" and
    // stops. An empty path stops at once and leaves the globals table pushed.
    while (start <= path.size()) {
        size_t dot = path.find('.', start);
        std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty()) break;
        lua_pushlstring(L, part.data(), part.size());
        // Anything other than a table under this name is replaced by a new table.
        if (lua_rawget(L, -2) != LUA_TTABLE) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, part.data(), part.size());
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        }
        // Drops the parent, so exactly one table stays pushed however deep the path is.
        lua_remove(L, -2);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
}

}  // namespace engine::lua::detail
