#include "engine/lua/LuaBindings.h"

#include <lua.hpp>

#include <algorithm>
#include <new>
#include <vector>

#include "engine/lua/LuaBindingsInternal.h"
#include "engine/lua/LuaRuntime.h"
#include "engine/lua/LuaValueTypes.h"

namespace engine::lua {
namespace {

// Registry key: the address of this byte.
char kBindingData;

}  // namespace

using namespace detail;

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

    lua_pushcfunction(L, IsNull);
    lua_setglobal(L, "IsNull");
}

}  // namespace engine::lua
