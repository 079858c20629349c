/*
 * Runs small Lua expressions through the bit module and compares the results with values that are
 * written as Lua too. The result tests hand tables of cases to one helper, which builds a script
 * per case and expects an empty string back from the state, so a mismatch appears as Lua error
 * text. Argument errors take another path: the call is wrapped in pcall and its message is
 * compared after the chunk position is cut off. The last test checks how the module is registered.
 * Every test makes its own state, so scripts of one test cannot affect another.
 */
#include "engine/lua/LuaBitModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/engine/lua/LuaTestState.h"

using lua_testing::LuaState;

namespace {

// Both members are pasted into a script as source text. A number can therefore be written in
// whatever form reads best, 0x0c for 12, while a string result needs its own Lua quotes, as in
// 'ff'.
struct Case {
    const char* expression;
    const char* expected;  // a Lua expression; the result must equal it and have its number subtype
};

// Evaluates every case in one state; reports each mismatch with its expression.
void ExpectAll(LuaState& lua, const Case* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        // The value and the math.type are compared separately because Lua holds 3 == 3.0 to be
        // true: a tobit(3.0) that returned a float would pass the first comparison and fail the
        // second. For strings and booleans math.type gives nil on both sides, so the value alone
        // decides. Level 0 keeps the position out of the error text.
        const std::string chunk =
            std::string("local got = ") + c.expression + "\nlocal want = " + c.expected +
            "\n"
            "if got ~= want or math.type(got) ~= math.type(want) then\n"
            "  error(('got %s (%s)'):format(tostring(got), math.type(got) or type(got)), 0)\n"
            "end";
        EXPECT_EQ(lua.Run(chunk), "") << c.expression;
    }
}

}  // namespace

TEST(LuaBitModuleTest, ResultsAreSigned32BitIntegers) {
    // Inputs are reduced modulo 2^32 and the result is read as signed: 2^32 + 5 gives 5, and 1e20
    // leaves 0x63100000, which is 1661992960. Shift counts use their low five bits, so lshift by
    // 33 shifts by 1 and lshift by -1 shifts by 31. The second argument of tohex is a number of
    // digits taken from the low end, so 0x1234 with 3 gives '234'; a negative count asks for upper
    // case, and counts beyond 8 give 8 digits.
    const Case cases[] = {
        {"bit.tobit(0xffffffff)", "-1"},
        {"bit.tobit(0x80000000)", "-2147483648"},
        {"bit.tobit(0x7fffffff)", "2147483647"},
        {"bit.tobit(-1)", "-1"},
        {"bit.tobit(3.0)", "3"},
        {"bit.tobit(2^32 + 5)", "5"},
        {"bit.tobit(-2^32 - 1)", "-1"},
        {"bit.tobit(2^64)", "0"},
        {"bit.tobit(1e20)", "1661992960"},
        {"bit.tobit(math.maxinteger)", "-1"},
        {"bit.tobit(math.mininteger)", "0"},
        {"bit.tobit('0x10')", "16"},
        {"bit.band(-1, 0xff)", "255"},
        {"bit.band(0xff, 0x0f, 0x3c)", "0x0c"},
        {"bit.band(7)", "7"},
        {"bit.band(0xffffffff, 0x80000000)", "-2147483648"},
        {"bit.bor(1, 2, 4, 8)", "15"},
        {"bit.bor(0x80000000, 1)", "-2147483647"},
        {"bit.bor(0)", "0"},
        {"bit.bxor(0xff, 0x0f)", "0xf0"},
        {"bit.bxor(-1, 1)", "-2"},
        {"bit.bxor(1, 1, 1)", "1"},
        {"bit.bnot(0)", "-1"},
        {"bit.bnot(-1)", "0"},
        {"bit.bnot(0xffffffff)", "0"},
        {"bit.bnot(0x0f)", "-16"},
        {"bit.lshift(1, 31)", "-2147483648"},
        {"bit.lshift(1, 32)", "1"},
        {"bit.lshift(1, 33)", "2"},
        {"bit.lshift(1, -1)", "-2147483648"},
        {"bit.lshift(0xff, 28)", "-268435456"},
        {"bit.lshift(0x100000000 + 3, 1)", "6"},
        {"bit.rshift(-1, 28)", "15"},
        {"bit.rshift(0x80000000, 31)", "1"},
        {"bit.rshift(256, 36)", "16"},
        {"bit.rshift(-1, 0)", "-1"},
        {"bit.arshift(-256, 4)", "-16"},
        {"bit.arshift(0x80000000, 31)", "-1"},
        {"bit.arshift(256, 4)", "16"},
        {"bit.arshift(-1, 63)", "-1"},
        {"bit.rol(0x12345678, 8)", "0x34567812"},
        {"bit.rol(1, 32)", "1"},
        {"bit.rol(0x80000000, 1)", "1"},
        {"bit.ror(0x12345678, 8)", "0x78123456"},
        {"bit.ror(1, 1)", "-2147483648"},
        {"bit.bswap(0x12345678)", "0x78563412"},
        {"bit.bswap(0xff)", "-16777216"},
        {"bit.tohex(255)", "'000000ff'"},
        {"bit.tohex(-1)", "'ffffffff'"},
        {"bit.tohex(255, 2)", "'ff'"},
        {"bit.tohex(0x1234, 3)", "'234'"},
        {"bit.tohex(255, -4)", "'00FF'"},
        {"bit.tohex(0xabcdef, -8)", "'00ABCDEF'"},
        {"bit.tohex(0x12345678, 12)", "'12345678'"},
        {"bit.tohex(0x12345678, -12)", "'12345678'"},
        {"bit.tohex(1, 0)", "''"},
        {"bit.tohex(2^32 + 0xbeef, 4)", "'beef'"},
    };
    LuaState lua;
    ExpectAll(lua, cases, std::size(cases));
}

TEST(LuaBitModuleTest, ClassicIdiomsGiveTheirUsualResults) {
    // What game scripts do with the module: flags, packing, colour channels.
    const Case cases[] = {
        {"bit.band(bit.bor(0, bit.lshift(1, 5)), bit.lshift(1, 5)) ~= 0", "true"},
        {"bit.band(bit.bor(0x20, 0x01), bit.bnot(0x20))", "1"},
        {"bit.bor(bit.lshift(0x12, 24), bit.lshift(0x34, 16), bit.lshift(0x56, 8), 0x78)", "0x12345678"},
        {"bit.band(bit.rshift(0xff8000ff, 16), 0xff)", "0x80"},
        {"bit.tohex(bit.bor(bit.lshift(200, 24), 0x00ff00))", "'c800ff00'"},
        {"bit.tobit(bit.lshift(3, 30) + 0)", "-1073741824"},
    };
    LuaState lua;
    ExpectAll(lua, cases, std::size(cases));
}

TEST(LuaBitModuleTest, BadArgumentsAreErrorsNamingTheFunction) {
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"bit.band(1.5)", "bad argument #1 to 'band' (number has no integer representation)"},
        {"bit.bor(1, 2, 0.5)", "bad argument #3 to 'bor' (number has no integer representation)"},
        {"bit.tobit(0/0)", "bad argument #1 to 'tobit' (number has no integer representation)"},
        {"bit.tobit(math.huge)", "bad argument #1 to 'tobit' (number has no integer representation)"},
        {"bit.tobit('1.25')", "bad argument #1 to 'tobit' (number has no integer representation)"},
        {"bit.band()", "bad argument #1 to 'band' (number expected, got no value)"},
        {"bit.bxor(1, {})", "bad argument #2 to 'bxor' (number expected, got table)"},
        {"bit.bnot(nil)", "bad argument #1 to 'bnot' (number expected, got nil)"},
        {"bit.lshift(1)", "bad argument #2 to 'lshift' (number expected, got no value)"},
        {"bit.arshift(true, 1)", "bad argument #1 to 'arshift' (number expected, got boolean)"},
        {"bit.tohex('x')", "bad argument #1 to 'tohex' (number expected, got string)"},
        {"bit.tohex(1, 2.5)", "bad argument #2 to 'tohex' (number has no integer representation)"},
        // Called through a local, the message still names the module's function.
        {"local shift = bit.rshift; shift(1, 'far')",
         "bad argument #2 to 'rshift' (number expected, got string)"},
    };
    LuaState lua;
    for (const auto& c : cases) {
        // The message follows the position of the calling line.
        const std::string result = lua.RunString(std::string("local ok, err = pcall(function() ") + c.code +
                                                 " end)\nreturn ok and 'no error' or tostring(err)");
        const std::string where = "]:1: ";
        // The compared text starts after the position marker. If the marker is absent, find
        // returns npos and the unsigned sum wraps to 4, so 'no error' turns into 'rror' and the
        // comparison still fails. The min keeps the start inside a shorter result, where substr
        // would otherwise throw.
        EXPECT_EQ(result.substr(std::min(result.size(), result.find(where) + where.size())), c.message)
            << c.code;
    }
}

TEST(LuaBitModuleTest, RegisteredUnderItsNameWithEveryFunction) {
    LuaState lua;
    // pairs has no fixed order, so the names are sorted before they are joined. Comparing the
    // whole list catches an extra function as well as a lost one.
    EXPECT_EQ(lua.RunString(
                  "assert(require('bit') == bit)\n"
                  "local names = {}\n"
                  "for k, v in pairs(bit) do assert(type(v) == 'function', k); names[#names + 1] = k end\n"
                  "table.sort(names)\n"
                  "return table.concat(names, ' ')"),
              "arshift band bnot bor bswap bxor lshift rol ror rshift tobit tohex");
}
