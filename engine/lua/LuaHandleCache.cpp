// Handles of native objects: one userdata per live object, found again through a weak cache
// indexed by the object's dense slot.
#include <new>
#include <string>
#include <unordered_map>

#include "engine/lua/LuaBindingsInternal.h"
#include "engine/lua/LuaRuntime.h"

namespace engine::lua {
namespace detail {

namespace {
const FieldIndex kNoFields;  // for handles of unregistered classes
}  // namespace

void MarkHandleMetatable(lua_State* L, int meta) {
    lua_pushboolean(L, 1);
    lua_rawseti(L, meta, kHandleMark);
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

void PushHandle(lua_State* L, Object* o, std::shared_ptr<Object> owned, int cacheIndex) {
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

int IsNull(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        lua_pushboolean(L, 1);
        return 1;
    }
    Handle* h = ToHandle(L, 1);
    lua_pushboolean(L, h && !h->get());
    return 1;
}

void OpenHandleCache(LuaRuntime& runtime) {
    lua_State* L = runtime.state();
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
    lua_pushlightuserdata(L, const_cast<FieldIndex*>(&kNoFields));
    lua_pushcclosure(L, HandleIndex, 3);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, HandleEq);
    lua_setfield(L, -2, "__eq");
    lua_pushcfunction(L, HandleToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, DestroyUserdata<Handle>);
    lua_setfield(L, -2, "__gc");
    ProtectMetatable(L, lua_gettop(L));
    lua_pop(L, 1);
}

void ProtectMetatable(lua_State* L, int meta) {
    lua_getfield(L, meta, "__name");
    lua_setfield(L, meta, "__metatable");
}

}  // namespace detail

using namespace detail;

void PushObject(lua_State* L, Object* o) { PushHandle(L, o, nullptr); }

// Native code hands the scripts the same objects again and again (a callback's arguments): the
// cached handle is pushed without the general path's set-up, which takes everything else.
void PushObjectAtTopLevel(lua_State* L, Object* o) {
    if (o) {
        if (lua_rawgeti(L, LuaRuntime::kHandleCacheSlot, o->anchor()->DenseSlot()) == LUA_TUSERDATA &&
            static_cast<const Handle*>(lua_touserdata(L, -1))->get() == o)
            return;
        lua_pop(L, 1);
    }
    PushHandle(L, o, nullptr, LuaRuntime::kHandleCacheSlot);
}

void PushOwned(lua_State* L, std::shared_ptr<Object> o) {
    Object* raw = o.get();
    PushHandle(L, raw, std::move(o));
}

Object* ToObject(lua_State* L, int index) {
    Handle* h = ToHandle(L, index);
    return h ? h->get() : nullptr;
}

bool IsHandle(lua_State* L, int index) { return ToHandle(L, index) != nullptr; }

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

}  // namespace engine::lua
