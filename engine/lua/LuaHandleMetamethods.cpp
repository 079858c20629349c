// The metamethods of handles: field reads and writes, equality by native object, text.
#include <string>

#include "engine/lua/LuaBindingsInternal.h"
#include "engine/lua/LuaResult.h"
#include "engine/lua/LuaScalars.h"

namespace engine::lua::detail {

namespace {

// Everything but a read of a number or flag field of a live object.
[[gnu::noinline]] int HandleIndexSlow(lua_State* L) {
    return Guarded(L, [&](std::string& error) {
        auto* h = static_cast<Handle*>(lua_touserdata(L, 1));
        Object* o = h->get();
        if (!o) {
            const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "?";
            error = std::string("attempt to read '") + key + "' of a destroyed " +
                    (h->cls ? h->cls->name : "object") + " (instance " + std::to_string(h->id) + ")";
            return 0;
        }
        // One look-up: the members table holds methods (functions) and fields (light userdata).
        lua_pushvalue(L, 2);
        const int type = lua_rawget(L, lua_upvalueindex(1));
        if (type == LUA_TLIGHTUSERDATA) {
            auto* f = static_cast<const FieldInfo*>(lua_touserdata(L, -1));
            lua_pop(L, 1);
            if (f->read) {
                LuaResult result(L);
                f->read(o, result);
            } else {
                PushValue(L, f->get(o));
            }
            return 1;
        }
        return 1;  // a method, or nil
    });
}

}  // namespace

int HandleIndex(lua_State* L) {
    // A field holding a number or flag: a member read, which cannot throw, so no guard. (A
    // number key turns into text here, which finds no member either way.)
    auto* h = static_cast<Handle*>(lua_touserdata(L, 1));
    if (Object* o = h->get()) {
        if (!h->fields) h->fields = static_cast<const FieldIndex*>(lua_touserdata(L, lua_upvalueindex(3)));
        if (const FieldInfo* f = h->fields->Find(lua_tolstring(L, 2, nullptr))) {
            Scalar v;
            f->readScalar(o, v);
            return PushScalar(L, f->scalarKind, v);  // the value returned is the top one
        }
    }
    return HandleIndexSlow(L);
}

// The value at `index` as field `f` takes it: an empty table is an empty list for list fields
// (Lua cannot tell an empty array from an empty map).
Value ToFieldValue(lua_State* L, int index, const FieldInfo& f) {
    Value v = ToValue(L, index);
    if (f.kind == FieldKind::List && v.isMap() && v.asMap().empty()) return Value(ValueList{});
    return v;
}

int HandleNewIndex(lua_State* L) {
    return Guarded(L, [&](std::string& error) {
        auto* h = static_cast<Handle*>(lua_touserdata(L, 1));
        const char* key = lua_tostring(L, 2);
        const std::string cls = h->cls ? h->cls->name : "object";
        Object* o = h->get();
        if (!o) {
            error = std::string("attempt to set '") + (key ? key : "?") + "' of a destroyed " + cls + " (instance " +
                    std::to_string(h->id) + ")";
            return 0;
        }
        lua_pushvalue(L, 2);
        if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TLIGHTUSERDATA) {
            lua_pop(L, 1);
            error = std::string("'") + (key ? key : "?") + "' is not a field of " + cls;
            return 0;
        }
        auto* f = static_cast<const FieldInfo*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        if (f->readOnly || !f->set) {
            error = cls + "." + f->name + " is read-only";
            return 0;
        }
        if (!f->set(o, ToFieldValue(L, 3, *f))) error = "bad value for " + cls + "." + f->name + " (got " + LuaTypeName(L, 3) + ")";
        return 0;
    });
}

int HandleEq(lua_State* L) {
    Handle* a = ToHandle(L, 1);
    Handle* b = ToHandle(L, 2);
    bool same = a && b && (a->get() ? a->get() == b->get() : a->id == b->id);
    lua_pushboolean(L, same);
    return 1;
}

int HandleToString(lua_State* L) {
    auto* h = static_cast<Handle*>(lua_touserdata(L, 1));
    const std::string cls = h->cls ? h->cls->name : "object";
    if (Object* o = h->get())
        lua_pushfstring(L, "%s: %s (%d)", cls.c_str(), o->name().c_str(), static_cast<int>(h->id));
    else
        lua_pushfstring(L, "destroyed %s (%d)", cls.c_str(), static_cast<int>(h->id));
    return 1;
}

}  // namespace engine::lua::detail
