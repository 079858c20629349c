/*
 * Churns through Lua strings and tables over the block cache and checks that kept values stay
 * intact, that freed blocks are used again and that the cache stays within its byte limit. One
 * test puts the cache over a counting allocator, so reuse shows as fewer new blocks in the second
 * round. The other runs the same script twice in a whole runtime and then closes it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <lua.hpp>

#include "engine/lua/LuaBlockCache.h"
#include "engine/lua/LuaRuntime.h"

using engine::lua::LuaBlockCache;

namespace {

// The state's own allocator, counting the blocks it makes.
struct Counting {
    size_t made = 0;
    static void* Allocate(void* self, void* block, size_t, size_t newSize) {
        if (newSize == 0) {
            std::free(block);
            return nullptr;
        }
        // A null block asks for a new one; resizing an existing block is not counted.
        if (!block) ++static_cast<Counting*>(self)->made;
        return std::realloc(block, newSize);
    }
};

// Values of many sizes made and dropped; every seventh kept, with a check value for its content.
constexpr char kChurn[] = R"(
    kept = kept or {}
    for i = 1, 20000 do
      local s = string.rep(string.char(65 + i % 26), i % 200 + 1)
      local t = {i, s, {i * 2}}
      if i % 7 == 0 then kept[#kept + 1] = t end
    end
    collectgarbage()
    for _, t in ipairs(kept) do
      local i = t[1]
      assert(t[2] == string.rep(string.char(65 + i % 26), i % 200 + 1), "string " .. i)
      assert(t[3][1] == i * 2, "table " .. i)
    end
    return #kept)";

int RunChurn(lua_State* L) {
    if (luaL_dostring(L, kChurn) != LUA_OK) {
        ADD_FAILURE() << lua_tostring(L, -1);
        return -1;
    }
    const int kept = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return kept;
}
}  // namespace

TEST(LuaBlockCache, KeptValuesSurviveChurnAndFreedBlocksServeTheNextRequests) {
    Counting counting;
    LuaBlockCache cache;
    lua_State* L = lua_newstate(&Counting::Allocate, &counting);
    luaL_openlibs(L);
    cache.Attach(L);
    EXPECT_EQ(RunChurn(L), 20000 / 7);
    const size_t firstRound = counting.made;
    EXPECT_LE(cache.bytes(), LuaBlockCache::kMostBytes);
    EXPECT_GT(cache.bytes(), 0u);
    // The same values again: most come from the blocks the first round gave back.
    lua_pushnil(L);
    // Without dropping kept, the second round would add to it and return 5714 instead of 2857.
    lua_setglobal(L, "kept");
    lua_gc(L, LUA_GCCOLLECT);
    counting.made = 0;
    EXPECT_EQ(RunChurn(L), 20000 / 7);
    EXPECT_LT(counting.made, firstRound / 2) << "first round made " << firstRound;
    // Closing frees the state's remaining blocks, so the limit is checked once more before Release
    // empties the cache.
    lua_close(L);
    EXPECT_LE(cache.bytes(), LuaBlockCache::kMostBytes);
    cache.Release();
    EXPECT_EQ(cache.bytes(), 0u);
}

TEST(LuaBlockCache, TheRuntimeRunsScriptsOverItFromStartToClose) {
    engine::lua::LuaRuntime runtime;
    lua_State* L = runtime.state();
    EXPECT_EQ(RunChurn(L), 20000 / 7);
    // kept is a global that lives on between the runs, so the count doubles to 5714.
    EXPECT_EQ(RunChurn(L), 2 * (20000 / 7));
    runtime.Close();
    EXPECT_TRUE(runtime.closed());
}
