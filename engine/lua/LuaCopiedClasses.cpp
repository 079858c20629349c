// Classes the scripts hold as their own copies instead of handles.
#include "engine/lua/LuaBindingsInternal.h"
#include "engine/lua/LuaRuntime.h"

namespace engine::lua {
namespace detail {

// An entry's position is the number RegisterCopiedClass returns and also the index into
// copiedMetatableRefs, so entries must not be reordered or removed. Being a local static, the list
// is built on first use, even by a registrar that runs during static initialisation.
std::vector<CopiedEntry>& CopiedClasses() {
    static std::vector<CopiedEntry> classes;
    return classes;
}
const CopiedClass* CopiedFor(const ClassInfo* cls) {
    for (const CopiedEntry& e : CopiedClasses())
        if (e.cls == cls) return e.copied;
    return nullptr;
}

}  // namespace detail

using namespace detail;

int RegisterCopiedClass(const CopiedClass& c) {
    CopiedClasses().push_back({&c, nullptr});
    return static_cast<int>(CopiedClasses().size()) - 1;
}

void MarkCopiedMetatable(lua_State* L, int meta, const CopiedClass& c) {
    // Made absolute because the pushes below shift relative indexes: -1 would then name the mark
    // just pushed, not the metatable.
    meta = lua_absindex(L, meta);
    lua_pushlightuserdata(L, const_cast<CopiedClass*>(&c));
    lua_rawseti(L, meta, kCopiedMark);
    LuaRuntime* runtime = LuaRuntime::From(L);
    const auto& classes = CopiedClasses();
    for (size_t i = 0; runtime && i < classes.size(); ++i) {
        if (classes[i].copied != &c) continue;
        // Skipped positions get LUA_NOREF: with an empty vector and i = 2 it grows to three, and 0
        // and 1 read as nil until their own metatables are marked.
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

// Both returns leave the stack as it was: lua_getmetatable pushes nothing when it fails, and the
// final pop removes the mark and the metatable.
const CopiedClass* ToCopied(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
    const CopiedClass* c = lua_rawgeti(L, -1, kCopiedMark) == LUA_TLIGHTUSERDATA
                               ? static_cast<const CopiedClass*>(lua_touserdata(L, -1))
                               : nullptr;
    lua_pop(L, 2);
    return c;
}

}  // namespace engine::lua
