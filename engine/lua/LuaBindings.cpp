/*
 * Sets up everything scripts need to reach native classes in one Lua state. The per-state record
 * comes first because binding a class stores its method groups and field indexes there. Registered
 * classes follow, then copied classes and extensions.
 */
#include "engine/lua/LuaBindings.h"

#include <lua.hpp>

#include <algorithm>
#include <new>
#include <vector>

#include "engine/lua/LuaBindingsInternal.h"
#include "engine/lua/LuaExtensions.h"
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
    // Built in memory Lua owns, so the `__gc` set below must run the destructor; Lua itself would
    // only release the bytes.
    auto* data = new (mem) BindingData();
    lua_newtable(L);
    lua_pushcfunction(L, DestroyUserdata<BindingData>);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kBindingData);

    OpenHandleCache(runtime);
    OpenContainerProxies(L);
    OpenFunctionValues(L);
    OpenValueTypes(runtime);

    // Declaring classes before the types nested in them.
    std::vector<const ClassInfo*> classes = Registry::Get().All();
    // Depth is the number of dots in the name: "A" (0) comes before "A.B" (1), and equal depths
    // keep their registry order.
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
