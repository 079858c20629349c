#include "engine/lua/LuaBindings.h"

#include <lua.hpp>

#include <algorithm>
#include <deque>
#include <new>
#include <set>
#include <span>
#include <string>
#include <unordered_map>

#include "engine/lua/LuaExtensions.h"
#include "engine/lua/LuaRuntime.h"
#include "engine/lua/LuaValueTypes.h"
#include "engine/reflect/Registry.h"

namespace engine::lua {
namespace {

// Registry key: the address of this byte.
char kBindingData;

struct Handle {
    Ref<Object> ref;
    std::shared_ptr<Object> owned;
    const ClassInfo* cls = nullptr;
    int64_t id = 0;
    Object* get() const { return owned ? owned.get() : ref.get(); }
};

struct MethodGroup {
    std::string qualified;  // "GameObject.SetActive"
    const ClassInfo* cls = nullptr;
    std::vector<const MethodInfo*> overloads;
    bool anyInstance = false;
};

struct BindingData {
    std::deque<MethodGroup> groups;
    std::deque<std::shared_ptr<ValueList>> keepLists;
};

std::string ScriptName(const ClassInfo* c) { return c->ns.empty() ? c->name : c->ns + "." + c->name; }

const char* MetaKey(const ClassInfo* c) {
    // One metatable per class, kept in the registry under its address.
    return reinterpret_cast<const char*>(c);
}

// Runs `impl`; when it leaves a message, raises it as a Lua error once every C++ object of
// `impl` is gone (a Lua error unwinds without running destructors).
template <class F>
int Guarded(lua_State* L, F&& impl) {
    {
        std::string error;
        int n = 0;
        try {
            n = impl(error);
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "unknown native exception";
        }
        if (error.empty()) return n;
        lua_pushlstring(L, error.data(), error.size());
    }
    return lua_error(L);
}

// Handle metatables carry `true` at this integer key: an array slot, found without hashing.
constexpr lua_Integer kHandleMark = 1;

void MarkHandleMetatable(lua_State* L, int meta) {
    lua_pushboolean(L, 1);
    lua_rawseti(L, meta, kHandleMark);
}

// Metatables of copies carry their class record at this one.
constexpr lua_Integer kCopiedMark = 2;

struct CopiedEntry {
    const CopiedClass* copied;
    const ClassInfo* cls;  // resolved when bindings open
};
std::vector<CopiedEntry>& CopiedClasses() {
    static std::vector<CopiedEntry> classes;
    return classes;
}
const CopiedClass* CopiedFor(const ClassInfo* cls) {
    for (const CopiedEntry& e : CopiedClasses())
        if (e.cls == cls) return e.copied;
    return nullptr;
}

Handle* ToHandle(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
    const bool isHandle = lua_rawgeti(L, -1, kHandleMark) == LUA_TBOOLEAN && lua_toboolean(L, -1);
    lua_pop(L, 2);
    return isHandle ? static_cast<Handle*>(lua_touserdata(L, index)) : nullptr;
}

// By the address of the class name each object returns, so a class is looked up by name once.
const ClassInfo* ClassOf(const Object* o) {
    static std::unordered_map<const char*, const ClassInfo*> byName;
    const char* name = o->className();
    auto it = byName.find(name);
    if (it != byName.end()) return it->second;
    const Registry& r = Registry::Get();
    const ClassInfo* c = r.Find(name);
    if (!c) c = r.Find("Object");
    byName.emplace(name, c);
    return c;
}

std::string LuaTypeName(lua_State* L, int index) {
    if (Handle* h = ToHandle(L, index)) return h->cls ? h->cls->name : "object";
    if (const CopiedClass* c = ToCopied(L, index)) return c->className;
    return luaL_typename(L, index);
}

// The cache sits in an integer slot of the registry (an array access), found through the
// runtime the bindings were opened in.
void PushHandleCache(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LuaRuntime::From(L)->handleCacheRef);
}

// `cacheIndex`: where the cache already sits on the stack (0: fetch it).
void PushHandle(lua_State* L, Object* o, std::shared_ptr<Object> owned, int cacheIndex = 0) {
    if (!o) {
        lua_pushnil(L);
        return;
    }
    const int64_t id = o->GetInstanceID();
    // Keyed by the anchor's dense slot: while a handle holds the anchor, no other object has it.
    const lua_Integer slot = o->anchor()->DenseSlot();
    if (cacheIndex) {
        // Only handles are stored in the cache, so its entries need no metatable check.
        if (lua_rawgeti(L, cacheIndex, slot) == LUA_TUSERDATA) {
            auto* h = static_cast<Handle*>(lua_touserdata(L, -1));
            if (h->get() == o) {
                if (owned && !h->owned) h->owned = std::move(owned);
                return;
            }
        }
        lua_pop(L, 1);
        lua_pushvalue(L, cacheIndex);
    } else {
        PushHandleCache(L);
        if (lua_rawgeti(L, -1, slot) == LUA_TUSERDATA) {
            auto* h = static_cast<Handle*>(lua_touserdata(L, -1));
            if (h->get() == o) {
                if (owned && !h->owned) h->owned = std::move(owned);
                lua_replace(L, -2);  // the handle takes the cache's slot
                return;
            }
        }
        lua_pop(L, 1);
    }
    const ClassInfo* cls = ClassOf(o);
    if (const CopiedClass* copied = CopiedFor(cls)) {
        lua_pop(L, 1);  // the cache
        copied->push(L, *o);
        return;
    }
    void* mem = lua_newuserdatauv(L, sizeof(Handle), 0);
    auto* h = new (mem) Handle();
    h->ref = Ref<Object>(o);
    h->owned = std::move(owned);
    h->cls = cls;
    h->id = id;
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, MetaKey(h->cls)) != LUA_TTABLE) {
        lua_pop(L, 1);
        luaL_getmetatable(L, "engine.handle");
    }
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawseti(L, -3, slot);
    lua_remove(L, -2);
}

// ------------------------------------------------------------- lists and maps

std::shared_ptr<ValueList>* ToList(lua_State* L, int index) {
    return static_cast<std::shared_ptr<ValueList>*>(luaL_testudata(L, index, "engine.list"));
}

std::shared_ptr<ValueMap>* ToMap(lua_State* L, int index) {
    return static_cast<std::shared_ptr<ValueMap>*>(luaL_testudata(L, index, "engine.map"));
}

int ListToTable(lua_State* L) {
    auto* list = ToList(L, 1);
    if (!list) return luaL_error(L, "ToTable: a list expected");
    lua_createtable(L, static_cast<int>((*list)->size()), 0);
    for (size_t i = 0; i < (*list)->size(); ++i) {
        PushValue(L, (**list)[i]);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    return 1;
}

int ListIndex(lua_State* L) {
    auto& list = **ToList(L, 1);
    if (lua_isinteger(L, 2)) {
        lua_Integer k = lua_tointeger(L, 2);
        if (k < 0 || static_cast<size_t>(k) >= list.size())
            return luaL_error(L, "index %d is outside the list (Length %d)", static_cast<int>(k),
                              static_cast<int>(list.size()));
        PushValue(L, list[static_cast<size_t>(k)]);
        return 1;
    }
    const char* key = lua_tostring(L, 2);
    if (key && (std::string(key) == "Length" || std::string(key) == "Count")) {
        lua_pushinteger(L, static_cast<lua_Integer>(list.size()));
        return 1;
    }
    if (key && std::string(key) == "ToTable") {
        lua_pushcfunction(L, ListToTable);
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

int ListNewIndex(lua_State* L) {
    return Guarded(L, [&](std::string& error) {
        auto& list = **ToList(L, 1);
        if (!lua_isinteger(L, 2)) {
            error = "a list takes whole-number indexes from 0";
            return 0;
        }
        lua_Integer k = lua_tointeger(L, 2);
        if (k < 0 || static_cast<size_t>(k) > list.size()) {
            error = "index " + std::to_string(k) + " is outside the list (Length " + std::to_string(list.size()) + ")";
            return 0;
        }
        Value v = ToValue(L, 3);
        if (static_cast<size_t>(k) == list.size())
            list.push_back(std::move(v));
        else
            list[static_cast<size_t>(k)] = std::move(v);
        return 0;
    });
}

int ListLen(lua_State* L) {
    lua_pushinteger(L, static_cast<lua_Integer>((*ToList(L, 1))->size()));
    return 1;
}

bool SameKey(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) return a.asNumber() == b.asNumber();
    if (a.isString() && b.isString()) return a.asString() == b.asString();
    if (a.isObject() && b.isObject()) return a.asObject() == b.asObject();
    return a.isBool() && b.isBool() && a.asBool() == b.asBool();
}

int MapToTable(lua_State* L) {
    auto* map = ToMap(L, 1);
    if (!map) return luaL_error(L, "ToTable: a map expected");
    lua_createtable(L, 0, static_cast<int>((*map)->size()));
    for (const auto& [k, v] : **map) {
        PushValue(L, k);
        PushValue(L, v);
        lua_rawset(L, -3);
    }
    return 1;
}

int MapContainsKey(lua_State* L) {
    auto* map = ToMap(L, 1);
    if (!map) return luaL_error(L, "ContainsKey: a map expected");
    bool found = false;
    {
        Value key = ToValue(L, 2);
        for (const auto& kv : **map) found = found || SameKey(kv.first, key);
    }
    lua_pushboolean(L, found);
    return 1;
}

int MapIndex(lua_State* L) {
    auto& map = **ToMap(L, 1);
    if (lua_type(L, 2) == LUA_TSTRING) {
        std::string key = lua_tostring(L, 2);
        if (key == "Count") {
            lua_pushinteger(L, static_cast<lua_Integer>(map.size()));
            return 1;
        }
        if (key == "ToTable" || key == "ContainsKey") {
            lua_pushcfunction(L, key == "ToTable" ? MapToTable : MapContainsKey);
            return 1;
        }
    }
    Value key = ToValue(L, 2);
    for (const auto& kv : map)
        if (SameKey(kv.first, key)) {
            PushValue(L, kv.second);
            return 1;
        }
    lua_pushnil(L);
    return 1;
}

int MapNewIndex(lua_State* L) {
    auto& map = **ToMap(L, 1);
    Value key = ToValue(L, 2);
    Value value = ToValue(L, 3);
    for (auto& kv : map)
        if (SameKey(kv.first, key)) {
            kv.second = std::move(value);
            return 0;
        }
    map.emplace_back(std::move(key), std::move(value));
    return 0;
}

int MapPairs(lua_State* L) {
    lua_getglobal(L, "next");
    MapToTable(L);
    lua_pushnil(L);
    return 3;
}

template <class T>
int DestroyUserdata(lua_State* L) {
    static_cast<T*>(lua_touserdata(L, 1))->~T();
    return 0;
}

// ------------------------------------------------------------------- functions

int CallNativeFunction(lua_State* L) {
    return Guarded(L, [&](std::string&) {
        auto* fn = static_cast<std::shared_ptr<ValueFunction>*>(lua_touserdata(L, lua_upvalueindex(1)));
        ValueList args;
        for (int i = 1; i <= lua_gettop(L); ++i) args.push_back(ToValue(L, i));
        Value result = (*fn)->Call(args);
        if (result.isNil()) return 0;
        PushValue(L, result);
        return 1;
    });
}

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

// Unboxed arguments read only where the general path would read the same value (a number
// for a number, a whole number for an integer, a boolean for a flag); anything else goes the
// general way, which also converts and reports.
bool ReadScalar(lua_State* L, int index, ScalarKind kind, Scalar& out) {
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

int PushScalar(lua_State* L, ScalarKind kind, const Scalar& v) {
    switch (kind) {
        case ScalarKind::Number: lua_pushnumber(L, v.d); return 1;
        case ScalarKind::Integer: lua_pushinteger(L, static_cast<lua_Integer>(v.i)); return 1;
        case ScalarKind::Bool: lua_pushboolean(L, v.b); return 1;
        default: return 0;
    }
}

// --------------------------------------------------------------------- handles

int HandleIndex(lua_State* L) {
    // Fields holding a number or flag: a member read, which cannot throw, so no guard.
    if (Object* o = static_cast<Handle*>(lua_touserdata(L, 1))->get()) {
        lua_pushvalue(L, 2);
        if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) {
            auto* f = static_cast<const FieldInfo*>(lua_touserdata(L, -1));
            if (f->readScalar) {
                Scalar v;
                f->readScalar(o, v);
                return PushScalar(L, f->scalarKind, v);  // the value returned is the top one
            }
        }
        lua_settop(L, 2);
    }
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

// --------------------------------------------------------------------- methods

std::string Expected(const MethodGroup& g) {
    std::string out;
    for (const MethodInfo* m : g.overloads) {
        if (!out.empty()) out += " or ";
        out += "(";
        for (size_t i = 0; i < m->paramTypes.size(); ++i) out += (i ? ", " : "") + m->paramTypes[i];
        out += ")";
    }
    return out;
}

int CallMethod(lua_State* L) {
    return Guarded(L, [&](std::string& error) {
        auto* g = static_cast<MethodGroup*>(lua_touserdata(L, lua_upvalueindex(1)));
        const int nargs = lua_gettop(L);
        Object* self = nullptr;
        int first = 1;
        if (g->anyInstance && nargs >= 1) {
            if (Handle* h = ToHandle(L, 1); h && h->cls && h->cls->IsA(g->cls)) {
                self = h->get();
                if (!self) {
                    error = "attempt to call '" + g->qualified + "' on a destroyed " + h->cls->name + " (instance " +
                            std::to_string(h->id) + ")";
                    return 0;
                }
                first = 2;
            }
        }
        const LuaArgs args(L, first, nargs - first + 1);
        bool needsSelf = false;
        for (int pass = 0; pass < 2; ++pass) {
            for (const MethodInfo* m : g->overloads) {
                if (!m->isStatic && !self) {
                    needsSelf = true;
                    continue;
                }
                const bool fits = pass == 0 ? m->arity == static_cast<int>(args.size())
                                            : m->arity > static_cast<int>(args.size());
                if (!fits) continue;
                LuaResult result(L);
                if (!m->call(m->isStatic ? nullptr : self, args, result)) continue;
                return result.pushed;
            }
        }
        std::string got;
        for (int i = first; i <= nargs; ++i) got += (got.empty() ? "" : ", ") + LuaTypeName(L, i);
        if (needsSelf && !self)
            error = "'" + g->qualified + "' needs an object: call it as obj:" + g->overloads[0]->name + "(...)";
        else
            error = "bad arguments to '" + g->qualified + "' (expected " + Expected(*g) + ", got (" + got + "))";
        return 0;
    });
}

// An operation of one overload whose parameters and result are numbers or flags: arguments
// straight off the stack into the call. Whatever this path does not take (another count,
// another type, a missing or destroyed object) goes the general way, which gives the same
// results and the same errors.
int CallScalar(lua_State* L, const MethodInfo& m, Object* self, int first) {
    Scalar in[kMaxScalarParams];
    for (int i = 0; i < m.arity; ++i)
        if (!ReadScalar(L, first + i, m.scalarParams[i], in[i])) return CallMethod(L);
    // The message outlives the handler: a Lua error must not unwind past a live C++ object.
    static thread_local std::string failure;
    const char* failed = nullptr;
    Scalar out;
    try {
        m.scalarCall(self, in, out);
    } catch (const std::exception& e) {
        failure = e.what();
        failed = failure.c_str();
    } catch (...) {
        failed = "unknown native exception";
    }
    if (failed) {
        lua_pushstring(L, failed);
        return lua_error(L);
    }
    return PushScalar(L, m.scalarResult, out);
}

int CallScalarStatic(lua_State* L) {
    const auto& m = *static_cast<const MethodInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
    if (lua_gettop(L) != m.arity) return CallMethod(L);
    return CallScalar(L, m, nullptr, 1);
}

// Called as obj:Op(...): the object first.
int CallScalarMethod(lua_State* L) {
    const auto* g = static_cast<const MethodGroup*>(lua_touserdata(L, lua_upvalueindex(1)));
    const auto& m = *static_cast<const MethodInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
    if (lua_gettop(L) != m.arity + 1) return CallMethod(L);
    Handle* h = ToHandle(L, 1);
    Object* self = h && h->cls && h->cls->IsA(g->cls) ? h->get() : nullptr;
    if (!self) return CallMethod(L);
    return CallScalar(L, m, self, 2);
}

// ------------------------------------------------------------------ class tables

int ClassIndex(lua_State* L) {
    return Guarded(L, [&](std::string&) {
        // upvalue 1: the members (methods and fields); static fields are read here
        lua_pushvalue(L, 2);
        if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) {
            auto* f = static_cast<const FieldInfo*>(lua_touserdata(L, -1));
            lua_pop(L, 1);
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
        Object* raw = o.get();
        PushHandle(L, raw, std::move(o));
        return 1;
    });
}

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

// Walks (creating plain tables) to the table at a dotted path below the globals.
void PushTablePath(lua_State* L, const std::string& path) {
    lua_pushglobaltable(L);
    size_t start = 0;
    while (start <= path.size()) {
        size_t dot = path.find('.', start);
        std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty()) break;
        lua_pushlstring(L, part.data(), part.size());
        if (lua_rawget(L, -2) != LUA_TTABLE) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, part.data(), part.size());
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        }
        lua_remove(L, -2);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
}

int IsNull(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        lua_pushboolean(L, 1);
        return 1;
    }
    Handle* h = ToHandle(L, 1);
    lua_pushboolean(L, h && !h->get());
    return 1;
}

void BindClass(lua_State* L, BindingData& data, const ClassInfo* cls) {
    std::vector<const ClassInfo*> chain;
    for (const ClassInfo* c = cls; c; c = c->baseInfo()) chain.push_back(c);

    // Members, derived classes first so their entries win.
    lua_newtable(L);  // methods
    const int methods = lua_gettop(L);
    lua_newtable(L);  // fields
    const int fields = lua_gettop(L);
    std::set<std::string> seenMethods;
    for (const ClassInfo* c : chain) {
        for (const FieldInfo& f : c->fields) {
            lua_pushlstring(L, f.name.data(), f.name.size());
            if (lua_rawget(L, fields) == LUA_TNIL) {
                lua_pop(L, 1);
                lua_pushlstring(L, f.name.data(), f.name.size());
                lua_pushlightuserdata(L, const_cast<FieldInfo*>(&f));
                lua_rawset(L, fields);
            } else {
                lua_pop(L, 1);
            }
        }
        for (const MethodInfo& m : c->methods) {
            if (!seenMethods.insert(m.name).second) continue;
            MethodGroup& g = data.groups.emplace_back();
            g.qualified = cls->name + "." + m.name;
            g.cls = cls;
            for (const ClassInfo* cc : chain)
                for (const MethodInfo& mm : cc->methods)
                    if (mm.name == m.name) {
                        g.overloads.push_back(&mm);
                        g.anyInstance = g.anyInstance || !mm.isStatic;
                    }
            lua_pushlstring(L, m.name.data(), m.name.size());
            lua_pushlightuserdata(L, &g);
            if (g.overloads.size() == 1 && g.overloads[0]->scalarCall) {
                lua_pushlightuserdata(L, const_cast<MethodInfo*>(g.overloads[0]));
                lua_pushcclosure(L, g.overloads[0]->isStatic ? CallScalarStatic : CallScalarMethod, 2);
            } else {
                lua_pushcclosure(L, CallMethod, 1);
            }
            lua_rawset(L, methods);
        }
    }

    // Fields join the methods in one members table (methods win a name they share).
    lua_pushnil(L);
    while (lua_next(L, fields)) {
        lua_pushvalue(L, -2);
        if (lua_rawget(L, methods) == LUA_TNIL) {
            lua_pop(L, 1);
            lua_pushvalue(L, -2);
            lua_pushvalue(L, -2);
            lua_rawset(L, methods);
        } else {
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }

    // The instances' metatable.
    lua_newtable(L);
    const int meta = lua_gettop(L);
    MarkHandleMetatable(L, meta);
    lua_pushvalue(L, methods);
    lua_pushvalue(L, fields);
    lua_pushcclosure(L, HandleIndex, 2);
    lua_setfield(L, meta, "__index");
    lua_pushvalue(L, methods);
    lua_pushvalue(L, fields);
    lua_pushcclosure(L, HandleNewIndex, 2);
    lua_setfield(L, meta, "__newindex");
    lua_pushcfunction(L, HandleEq);
    lua_setfield(L, meta, "__eq");
    lua_pushcfunction(L, HandleToString);
    lua_setfield(L, meta, "__tostring");
    lua_pushcfunction(L, DestroyUserdata<Handle>);
    lua_setfield(L, meta, "__gc");
    const std::string scriptName = ScriptName(cls);
    lua_pushlstring(L, scriptName.data(), scriptName.size());
    lua_setfield(L, meta, "__name");
    lua_pushvalue(L, meta);
    lua_rawsetp(L, LUA_REGISTRYINDEX, MetaKey(cls));

    // The class table under its (namespace and declaring class) path.
    const std::string path = scriptName;
    const size_t lastDot = path.rfind('.');
    PushTablePath(L, lastDot == std::string::npos ? "" : path.substr(0, lastDot));
    const std::string leaf = lastDot == std::string::npos ? path : path.substr(lastDot + 1);
    lua_pushlstring(L, leaf.data(), leaf.size());
    if (lua_rawget(L, -2) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlstring(L, leaf.data(), leaf.size());
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    const int table = lua_gettop(L);
    lua_newtable(L);
    lua_pushvalue(L, methods);
    lua_pushvalue(L, fields);
    lua_pushcclosure(L, ClassIndex, 2);
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, methods);
    lua_pushvalue(L, fields);
    lua_pushcclosure(L, ClassNewIndex, 2);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, table);
    if (cls->construct) {
        lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
        lua_pushcclosure(L, Construct, 1);
        lua_setfield(L, table, "New");
    }
    for (const EnumInfo& e : cls->enums) {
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
        const std::string full = cls->name + "." + e.name;
        lua_pushvalue(L, values);
        lua_pushcclosure(L, EnumCheckType, 1);
        lua_setfield(L, en, "CheckType");
        lua_pushvalue(L, values);
        lua_pushlstring(L, full.data(), full.size());
        lua_pushcclosure(L, EnumIntToEnum, 2);
        lua_pushvalue(L, -1);
        lua_setfield(L, en, "IntToEnum");
        lua_setfield(L, en, "Push");
        lua_pop(L, 1);  // values
        lua_setfield(L, table, e.name.c_str());
    }
    lua_settop(L, methods - 1);
}
}  // namespace

// ---------------------------------------------------------------------- public

void PushObject(lua_State* L, Object* o) { PushHandle(L, o, nullptr); }

void PushObjectAtTopLevel(lua_State* L, Object* o) { PushHandle(L, o, nullptr, LuaRuntime::kHandleCacheSlot); }

void PushOwned(lua_State* L, std::shared_ptr<Object> o) {
    Object* raw = o.get();
    PushHandle(L, raw, std::move(o));
}

Object* ToObject(lua_State* L, int index) {
    Handle* h = ToHandle(L, index);
    return h ? h->get() : nullptr;
}

bool IsHandle(lua_State* L, int index) { return ToHandle(L, index) != nullptr; }

int RegisterCopiedClass(const CopiedClass& c) {
    CopiedClasses().push_back({&c, nullptr});
    return static_cast<int>(CopiedClasses().size()) - 1;
}

void MarkCopiedMetatable(lua_State* L, int meta, const CopiedClass& c) {
    meta = lua_absindex(L, meta);
    lua_pushlightuserdata(L, const_cast<CopiedClass*>(&c));
    lua_rawseti(L, meta, kCopiedMark);
    LuaRuntime* runtime = LuaRuntime::From(L);
    const auto& classes = CopiedClasses();
    for (size_t i = 0; runtime && i < classes.size(); ++i) {
        if (classes[i].copied != &c) continue;
        if (runtime->copiedMetatableRefs.size() <= i) runtime->copiedMetatableRefs.resize(i + 1, LUA_NOREF);
        lua_pushvalue(L, meta);
        runtime->copiedMetatableRefs[i] = luaL_ref(L, LUA_REGISTRYINDEX);
    }
}

// Bindings open only in a runtime, so a state without one has no copies: nil then.
void PushCopiedMetatable(lua_State* L, int registered) {
    LuaRuntime* runtime = LuaRuntime::From(L);
    if (runtime && static_cast<size_t>(registered) < runtime->copiedMetatableRefs.size())
        lua_rawgeti(L, LUA_REGISTRYINDEX, runtime->copiedMetatableRefs[static_cast<size_t>(registered)]);
    else
        lua_pushnil(L);
}

const CopiedClass* ToCopied(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
    const CopiedClass* c = lua_rawgeti(L, -1, kCopiedMark) == LUA_TLIGHTUSERDATA
                               ? static_cast<const CopiedClass*>(lua_touserdata(L, -1))
                               : nullptr;
    lua_pop(L, 2);
    return c;
}

int CachedHandleCount(lua_State* L) {
    PushHandleCache(L);
    int n = 0;
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        ++n;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return n;
}

void PushValue(lua_State* L, const Value& v) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                lua_pushnil(L);
            } else if constexpr (std::is_same_v<T, bool>) {
                lua_pushboolean(L, x);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                lua_pushinteger(L, static_cast<lua_Integer>(x));
            } else if constexpr (std::is_same_v<T, double>) {
                lua_pushnumber(L, x);
            } else if constexpr (std::is_same_v<T, std::string>) {
                lua_pushlstring(L, x.data(), x.size());
            } else if constexpr (std::is_same_v<T, Ref<Object>>) {
                PushObject(L, x.get());
            } else if constexpr (std::is_same_v<T, std::shared_ptr<Object>>) {
                PushOwned(L, x);
            } else if constexpr (std::is_same_v<T, std::shared_ptr<ValueList>>) {
                void* mem = lua_newuserdatauv(L, sizeof(std::shared_ptr<ValueList>), 0);
                new (mem) std::shared_ptr<ValueList>(x ? x : std::make_shared<ValueList>());
                luaL_setmetatable(L, "engine.list");
            } else if constexpr (std::is_same_v<T, std::shared_ptr<ValueMap>>) {
                void* mem = lua_newuserdatauv(L, sizeof(std::shared_ptr<ValueMap>), 0);
                new (mem) std::shared_ptr<ValueMap>(x ? x : std::make_shared<ValueMap>());
                luaL_setmetatable(L, "engine.map");
            } else if constexpr (std::is_same_v<T, std::shared_ptr<ValueFunction>>) {
                // A function of this runtime goes back as itself, on whichever coroutine asks.
                if (auto* lf = dynamic_cast<LuaFunction*>(x.get()); lf && lf->callable() &&
                                                                     LuaRuntime::From(L) &&
                                                                     LuaRuntime::From(L)->token() == lf->token()) {
                    lua_rawgeti(L, LUA_REGISTRYINDEX, lf->ref());
                    return;
                }
                if (!x) {
                    lua_pushnil(L);
                    return;
                }
                void* mem = lua_newuserdatauv(L, sizeof(std::shared_ptr<ValueFunction>), 0);
                new (mem) std::shared_ptr<ValueFunction>(x);
                luaL_setmetatable(L, "engine.function");
                lua_pushcclosure(L, CallNativeFunction, 1);
            } else {
                PushValueType(L, x);
            }
        },
        v.storage());
}

Value ToValue(lua_State* L, int index) {
    index = lua_absindex(L, index);
    switch (lua_type(L, index)) {
        case LUA_TNIL:
        case LUA_TNONE: return Value();
        case LUA_TBOOLEAN: return Value(lua_toboolean(L, index) != 0);
        case LUA_TNUMBER:
            if (lua_isinteger(L, index)) return Value(static_cast<int64_t>(lua_tointeger(L, index)));
            return Value(lua_tonumber(L, index));
        case LUA_TSTRING: {
            size_t len = 0;
            const char* s = lua_tolstring(L, index, &len);
            return Value(std::string(s, len));
        }
        case LUA_TFUNCTION: {
            LuaRuntime* runtime = LuaRuntime::From(L);
            if (!runtime) return Value();
            return Value(std::shared_ptr<ValueFunction>(std::make_shared<LuaFunction>(*runtime, index, L)));
        }
        case LUA_TUSERDATA: {
            if (Handle* h = ToHandle(L, index)) {
                if (h->owned) return Value(h->owned);
                return Value(h->ref);
            }
            if (const CopiedClass* c = ToCopied(L, index)) return Value(c->toNative(L, index));
            if (auto* list = ToList(L, index)) return Value(*list);
            if (auto* map = ToMap(L, index)) return Value(*map);
            return Value();
        }
        case LUA_TTABLE: {
            Value typed;
            if (ToValueType(L, index, typed)) return typed;
            const lua_Unsigned n = lua_rawlen(L, index);
            if (n > 0) {
                ValueList list;
                list.reserve(n);
                for (lua_Unsigned i = 1; i <= n; ++i) {
                    lua_rawgeti(L, index, static_cast<lua_Integer>(i));
                    list.push_back(ToValue(L, -1));
                    lua_pop(L, 1);
                }
                return Value(std::move(list));
            }
            ValueMap map;
            lua_pushnil(L);
            while (lua_next(L, index)) {
                map.emplace_back(ToValue(L, -2), ToValue(L, -1));
                lua_pop(L, 1);
            }
            return Value(std::move(map));
        }
        default: return Value();
    }
}

void OpenBindings(LuaRuntime& runtime) {
    lua_State* L = runtime.state();
    // Per-state data owned by the state.
    void* mem = lua_newuserdatauv(L, sizeof(BindingData), 0);
    auto* data = new (mem) BindingData();
    lua_newtable(L);
    lua_pushcfunction(L, DestroyUserdata<BindingData>);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kBindingData);

    // Handle cache: dense object slot -> userdata, weak so scripts' handles can be collected;
    // kept in a registry slot and, for calls made while no script function runs, at the
    // main stack's reserved slot.
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_replace(L, LuaRuntime::kHandleCacheSlot);
    runtime.handleCacheRef = luaL_ref(L, LUA_REGISTRYINDEX);

    luaL_newmetatable(L, "engine.handle");  // for objects of unregistered classes
    MarkHandleMetatable(L, lua_gettop(L));
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcclosure(L, HandleIndex, 2);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, HandleEq);
    lua_setfield(L, -2, "__eq");
    lua_pushcfunction(L, HandleToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, DestroyUserdata<Handle>);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);

    const luaL_Reg listMeta[] = {{"__index", ListIndex},
                                 {"__newindex", ListNewIndex},
                                 {"__len", ListLen},
                                 {"__gc", DestroyUserdata<std::shared_ptr<ValueList>>},
                                 {nullptr, nullptr}};
    const luaL_Reg mapMeta[] = {{"__index", MapIndex},
                                {"__newindex", MapNewIndex},
                                {"__pairs", MapPairs},
                                {"__gc", DestroyUserdata<std::shared_ptr<ValueMap>>},
                                {nullptr, nullptr}};
    const luaL_Reg functionMeta[] = {{"__gc", DestroyUserdata<std::shared_ptr<ValueFunction>>}, {nullptr, nullptr}};
    for (auto [name, fns] : {std::pair{"engine.list", listMeta}, std::pair{"engine.map", mapMeta},
                             std::pair{"engine.function", functionMeta}}) {
        luaL_newmetatable(L, name);
        luaL_setfuncs(L, fns, 0);
        lua_pop(L, 1);
    }

    OpenValueTypes(runtime);

    // Declaring classes before the types nested in them.
    std::vector<const ClassInfo*> classes = Registry::Get().All();
    std::stable_sort(classes.begin(), classes.end(), [](const ClassInfo* a, const ClassInfo* b) {
        return std::count(a->name.begin(), a->name.end(), '.') < std::count(b->name.begin(), b->name.end(), '.');
    });
    for (const ClassInfo* c : classes) BindClass(L, *data, c);
    for (CopiedEntry& e : CopiedClasses()) {
        e.cls = Registry::Get().Find(e.copied->className);
        e.copied->open(L);
    }
    OpenScriptExtensions(L);

    lua_pushcfunction(L, IsNull);
    lua_setglobal(L, "IsNull");
}

}  // namespace engine::lua
