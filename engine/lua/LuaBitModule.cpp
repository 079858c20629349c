#include "engine/lua/LuaBitModule.h"

#include <cmath>
#include <cstdint>

namespace engine {
namespace {

// Every function names itself in its argument errors: scripts often call these through
// locals, where Lua's own guess at the name would be the local's.
[[noreturn]] void ArgError(lua_State* L, int arg, const char* fname, const char* problem) {
    luaL_error(L, "bad argument #%d to '%s' (%s)", arg, fname, problem);
    __builtin_unreachable();
}

// Reads argument `arg` as a whole number reduced modulo 2^32. Floats are accepted when
// they hold a whole value of any size (fmod is exact), as the classic library does.
uint32_t Arg(lua_State* L, int arg, const char* fname) {
    int isInteger = 0;
    lua_Integer i = lua_tointegerx(L, arg, &isInteger);
    if (isInteger) return static_cast<uint32_t>(static_cast<uint64_t>(i));
    int isNumber = 0;
    lua_Number n = lua_tonumberx(L, arg, &isNumber);
    if (!isNumber) {
        const char* got = lua_isnone(L, arg) ? "no value" : luaL_typename(L, arg);
        luaL_error(L, "bad argument #%d to '%s' (number expected, got %s)", arg, fname, got);
    }
    if (!std::isfinite(n) || std::floor(n) != n)
        ArgError(L, arg, fname, "number has no integer representation");
    double m = std::fmod(n, 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<uint32_t>(m);
}

int Push(lua_State* L, uint32_t v) {
    lua_pushinteger(L, static_cast<lua_Integer>(static_cast<int32_t>(v)));
    return 1;
}

template <class Op>
int Fold(lua_State* L, const char* fname, Op op) {
    uint32_t v = Arg(L, 1, fname);
    for (int i = 2, n = lua_gettop(L); i <= n; ++i) v = op(v, Arg(L, i, fname));
    return Push(L, v);
}

int Band(lua_State* L) {
    return Fold(L, "band", [](uint32_t a, uint32_t b) { return a & b; });
}
int Bor(lua_State* L) {
    return Fold(L, "bor", [](uint32_t a, uint32_t b) { return a | b; });
}
int Bxor(lua_State* L) {
    return Fold(L, "bxor", [](uint32_t a, uint32_t b) { return a ^ b; });
}
int Bnot(lua_State* L) {
    return Push(L, ~Arg(L, 1, "bnot"));
}
int Tobit(lua_State* L) {
    return Push(L, Arg(L, 1, "tobit"));
}

int Lshift(lua_State* L) {
    uint32_t v = Arg(L, 1, "lshift");
    return Push(L, v << (Arg(L, 2, "lshift") & 31));
}
int Rshift(lua_State* L) {
    uint32_t v = Arg(L, 1, "rshift");
    return Push(L, v >> (Arg(L, 2, "rshift") & 31));
}
int Arshift(lua_State* L) {
    int32_t v = static_cast<int32_t>(Arg(L, 1, "arshift"));
    return Push(L, static_cast<uint32_t>(v >> (Arg(L, 2, "arshift") & 31)));
}
int Rol(lua_State* L) {
    uint32_t v = Arg(L, 1, "rol");
    uint32_t n = Arg(L, 2, "rol") & 31;
    return Push(L, n == 0 ? v : (v << n) | (v >> (32 - n)));
}
int Ror(lua_State* L) {
    uint32_t v = Arg(L, 1, "ror");
    uint32_t n = Arg(L, 2, "ror") & 31;
    return Push(L, n == 0 ? v : (v >> n) | (v << (32 - n)));
}
int Bswap(lua_State* L) {
    return Push(L, __builtin_bswap32(Arg(L, 1, "bswap")));
}

// tohex(x [, n]): the low |n| hex digits of x (at most 8), upper case when n is negative.
int Tohex(lua_State* L) {
    uint32_t v = Arg(L, 1, "tohex");
    int64_t n = lua_isnoneornil(L, 2) ? 8 : static_cast<int32_t>(Arg(L, 2, "tohex"));
    const char* digits = "0123456789abcdef";
    if (n < 0) {
        n = -n;
        digits = "0123456789ABCDEF";
    }
    if (n > 8) n = 8;
    char buf[8];
    for (int64_t i = n - 1; i >= 0; --i) {
        buf[i] = digits[v & 15];
        v >>= 4;
    }
    lua_pushlstring(L, buf, static_cast<size_t>(n));
    return 1;
}

const luaL_Reg kFunctions[] = {
    {"band", Band},     {"bor", Bor},         {"bxor", Bxor},     {"bnot", Bnot}, {"lshift", Lshift},
    {"rshift", Rshift}, {"arshift", Arshift}, {"rol", Rol},       {"ror", Ror},   {"bswap", Bswap},
    {"tobit", Tobit},   {"tohex", Tohex},     {nullptr, nullptr},
};

}  // namespace
}  // namespace engine

extern "C" int luaopen_bit(lua_State* L) {
    luaL_newlib(L, engine::kFunctions);
    return 1;
}
