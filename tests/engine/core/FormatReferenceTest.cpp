// The formatter against the reference table: composite formats with native arguments and,
// through the real Lua runtime and Utils.StringFormat, with script arguments. The expected
// texts come from the classic .NET formatting rules as Mono implements them (invariant
// culture), written by tools/formatref; where .NET rejects a case the placeholder stays.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Format.h"
#include "engine/lua/LuaBindings.h"
#include "engine/lua/LuaRuntime.h"
#include "tests/support/TestWorld.h"

namespace {

// The included file supplies the string literal itself. Literals live as long as the program, so
// the views that Split and Rows cut from this text stay valid throughout.
constexpr std::string_view kReference =
#include "FormatReference.inc"
    ;

// One line of the table, cut at its tabs into five columns. The views point into kReference and
// own nothing; the whole line is kept to identify the row when a check fails.
struct Row {
    std::string_view source;  // "native" or "script"
    std::string_view format;
    std::vector<std::string_view> args;  // "type:value"
    bool rejected = false;               // .NET throws: the placeholder stays as written
    std::string_view expected;
    std::string_view line;
};

// Cuts at each separator. Empty pieces are dropped for a space but kept for other separators, so
// an empty tab column still counts as a column, while an empty argument column gives no arguments.
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Runs one step past the last character so that the final piece, which has no separator after
    // it, is added too.
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == sep) {
            if (sep != ' ' || i > start) parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

std::vector<Row> Rows(std::string_view source) {
    std::vector<Row> rows;
    for (std::string_view line : Split(kReference, '\n')) {
        std::vector<std::string_view> f = Split(line, '\t');
        // Lines without exactly five columns are skipped silently, which is why the tests demand a
        // minimum number of rows before they compare anything.
        if (f.size() != 5 || f[0] != source) continue;
        rows.push_back({f[0], f[1], Split(f[2], ' '), f[3] == "throws", f[4], line});
    }
    return rows;
}

std::string_view TypeOf(std::string_view arg) {
    // Without a colon, find gives npos and substr returns the whole text, so a bare "nil" is its
    // own type.
    return arg.substr(0, arg.find(':'));
}

// Cuts at the first colon only, so "str:a:b" has the value "a:b". It returns an owning string
// because the std::sto functions need one.
std::string ValueOf(std::string_view arg) {
    size_t colon = arg.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(arg.substr(colon + 1));
}

// Takes the hexadecimal bit pattern of the double, so no decimal parsing can change the value:
// 3ff8000000000000 is 1.5.
double DoubleBits(const std::string& v) {
    return std::bit_cast<double>(static_cast<uint64_t>(std::stoull(v, nullptr, 16)));
}

// What the formatter must give: Mono's text, or the format itself where .NET rejects it.
std::string Expected(const Row& row) {
    return std::string(row.rejected ? row.format : row.expected);
}

TEST(FormatReference, NativeArgumentsMatchTheReference) {
    std::vector<Row> rows = Rows("native");
    ASSERT_GT(rows.size(), 300u);
    for (const Row& row : rows) {
        std::vector<std::string> texts;
        // The string arguments are passed as views of these elements. Reserving room for all of
        // them prevents a reallocation, which would move the strings and leave earlier views
        // dangling.
        texts.reserve(row.args.size());
        std::vector<engine::FormatArg> args;
        for (std::string_view a : row.args) {
            std::string_view t = TypeOf(a);
            std::string v = ValueOf(a);
            // The C++ type handed over is part of the case, hence the narrow casts: with X, -1
            // gives FFFF as a 16-bit value and FFFFFFFF as an int.
            if (t == "double")
                args.emplace_back(DoubleBits(v));
            else if (t == "float")
                args.emplace_back(std::bit_cast<float>(static_cast<uint32_t>(std::stoul(v, nullptr, 16))));
            else if (t == "int8")
                args.emplace_back(static_cast<signed char>(std::stoi(v)));
            else if (t == "uint8")
                args.emplace_back(static_cast<unsigned char>(std::stoi(v)));
            else if (t == "int16")
                args.emplace_back(static_cast<short>(std::stoi(v)));
            else if (t == "uint16")
                args.emplace_back(static_cast<unsigned short>(std::stoi(v)));
            else if (t == "int32")
                args.emplace_back(static_cast<int>(std::stol(v)));
            else if (t == "uint32")
                args.emplace_back(static_cast<unsigned>(std::stoul(v)));
            else if (t == "int64")
                args.emplace_back(static_cast<long long>(std::stoll(v)));
            else if (t == "uint64")
                args.emplace_back(static_cast<unsigned long long>(std::stoull(v)));
            else if (t == "bool")
                args.emplace_back(v == "true");
            else if (t == "str")
                args.emplace_back(std::string_view(texts.emplace_back(v)));
            else
                ADD_FAILURE() << "unknown argument " << a << " in " << row.line;
        }
        EXPECT_EQ(engine::FormatList(row.format, args), Expected(row)) << row.line;
    }
}

// A Lua expression for one script argument, exact to the bit.
std::string LuaLiteral(std::string_view arg, std::vector<std::string>& strings) {
    std::string_view t = TypeOf(arg);
    std::string v = ValueOf(arg);
    // Lua reads a negative number as a minus applied to a positive literal. 9223372036854775808
    // does not fit its integers and would become a float, so the smallest integer needs its name.
    if (t == "int") return v == "-9223372036854775808" ? "math.mininteger" : v;
    if (t == "num") {
        double d = DoubleBits(v);
        // Lua has no literal for NaN or the infinities, so they are written as expressions.
        if (std::isnan(d)) return "(0/0)";
        if (std::isinf(d)) return d < 0 ? "-math.huge" : "math.huge";
        char buf[64];
        std::snprintf(buf, sizeof(buf), "%a", d);  // a hexadecimal float literal Lua reads exactly
        return buf;
    }
    if (t == "bool") return v;
    if (t == "nil") return "nil";
    // Text is not quoted into the script but placed in the table s, so quotes, newlines and other
    // bytes need no escaping. The size after the push is the 1-based Lua index: the first string
    // is s[1]. A type not handled above also ends up here.
    strings.push_back(v);
    return "s[" + std::to_string(strings.size()) + "]";
}

class FormatReferenceScript : public ::testing::Test {
protected:
    FormatReferenceScript() {
        rt.SetErrorSink([this](const std::string& m) { errors.push_back(m); });
        engine::lua::OpenBindings(rt);
    }

    // Utils.StringFormat(format, args...) run as a script; the result or the error.
    std::string RunScript(const Row& row) {
        // A row with the arguments int:5 and str:ab runs as: result = Utils.StringFormat(fmt, 5,
        // s[1]). The format and the strings travel as globals, pushed with their lengths, so their
        // bytes arrive unchanged.
        lua_State* L = rt.state();
        std::vector<std::string> strings;
        std::string call = "result = Utils.StringFormat(fmt";
        // LuaLiteral fills strings as a side effect, so this loop must finish before the table s
        // is built from them.
        for (std::string_view a : row.args) call += ", " + LuaLiteral(a, strings);
        call += ")";
        lua_pushlstring(L, row.format.data(), row.format.size());
        lua_setglobal(L, "fmt");
        lua_createtable(L, static_cast<int>(strings.size()), 0);
        for (size_t i = 0; i < strings.size(); ++i) {
            lua_pushlstring(L, strings[i].data(), strings[i].size());
            lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
        }
        lua_setglobal(L, "s");
        errors.clear();
        // Returning here matters because the global result still holds the text of an earlier row
        // when a script fails.
        if (!rt.DoString(call)) return "error: " + (errors.empty() ? std::string() : errors.back());
        lua_getglobal(L, "result");
        size_t len = 0;
        const char* text = lua_tolstring(L, -1, &len);
        // The text belongs to Lua and is only sure to stay valid while its value is on the stack,
        // so it is copied before the pop. A nil result gives a null pointer and becomes an error
        // text that shows up in the comparison.
        std::string result = text ? std::string(text, len) : "error: no text";
        lua_pop(L, 1);
        return result;
    }

    // Comes first so that the world is there before the runtime and its bindings, and goes after
    // them.
    testing_support::TestWorld world;
    engine::lua::LuaRuntime rt;
    std::vector<std::string> errors;
};

TEST_F(FormatReferenceScript, ScriptArgumentsThroughUtilsStringFormatMatchTheReference) {
    std::vector<Row> rows = Rows("script");
    ASSERT_GT(rows.size(), 50u);
    for (const Row& row : rows) EXPECT_EQ(RunScript(row), Expected(row)) << row.line;
}

}  // namespace
