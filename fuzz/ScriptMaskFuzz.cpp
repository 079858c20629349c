// The script descrambler on arbitrary bytes (downloaded script files), then the result
// compiled as the loader compiles it (text chunks only). Besides not crashing: descrambling
// keeps the length and undoes scrambling.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <lua.hpp>

#include "src/script/ScriptMask.h"

namespace {
lua_State* L = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    L = luaL_newstate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> input(data, data + size);
    const std::vector<uint8_t> plain = game::DescrambleScript(input);
    if (plain.size() != input.size()) std::abort();
    const bool marked = size >= 2 && data[0] == game::kScriptMarker0 && data[1] == game::kScriptMarker1;
    if (!marked && plain != input) std::abort();

    std::vector<uint8_t> again = game::DescrambleScript(game::ScrambleScript(input));
    again.resize(again.size() - 2);
    if (again != input) std::abort();

    luaL_loadbufferx(L, reinterpret_cast<const char*>(plain.data()), plain.size(), "=fuzz", "t");
    lua_settop(L, 0);
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
