// Numeric conversions with the platform's rounding, random ranges and the number tests.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

#include "src/utils/Utils.h"

using engine::Value;
using game::Utils;

// Numbers are rounded but text is not: the double 2.5 gives 2, while the text "1.5" is refused
// because text must be a whole decimal integer, with optional blanks around it and one sign.
TEST(UtilsConvert, IntRoundsHalvesToEvenAndParsesText) {
    // The range applies to the rounded value. 2147483647.4 rounds down to INT32_MAX and fits, and
    // -2147483648.5 is a tie that goes to the even INT32_MIN.
    const std::pair<Value, int32_t> cases[] = {
        {2.5, 2},
        {3.5, 4},
        {-2.5, -2},
        {-3.5, -4},
        {2.4999, 2},
        {2.5001, 3},
        {0.5, 0},
        {1.5, 2},
        {Value("42"), 42},
        {Value(" -17\t"), -17},
        {Value("+8"), 8},
        {Value("007"), 7},
        {true, 1},
        {false, 0},
        {Value(), 0},
        {Value(int64_t{7}), 7},
        {2147483647.4, INT32_MAX},
        {-2147483648.5, INT32_MIN},
        {Value("-2147483648"), INT32_MIN},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Utils::Int(in), out) << in.asString();

    // Text that is not an integer throws invalid_argument. A readable number that does not fit
    // throws out_of_range, so callers can tell the two apart.
    for (const char* bad : {"1.5", "abc", "", " ", "0x10", "1 2", "--1", "1e3"})
        EXPECT_THROW(Utils::Int(Value(bad)), std::invalid_argument) << bad;
    // 2147483647.5 is a tie whose even neighbour is 2147483648, one past the range. NaN counts as
    // out of range too.
    for (const Value& big : {Value(2147483647.5), Value(3e9), Value(int64_t{1} << 40), Value("2147483648"),
                             Value(std::nan("")), Value(-2147483649.0)})
        EXPECT_THROW(Utils::Int(big), std::out_of_range) << big.asString();
    EXPECT_THROW(Utils::Int(Value(engine::ValueList{})), std::invalid_argument);
}

TEST(UtilsConvert, LongCoversSixtyFourBits) {
    // The text limits need integer parsing: INT64_MAX has no exact double, and a detour through
    // double would turn it into 2^63.
    const std::pair<Value, int64_t> cases[] = {
        {2.5, 2},
        {-3.5, -4},
        {Value("9223372036854775807"), INT64_MAX},
        {Value("-9223372036854775808"), INT64_MIN},
        {Value(INT64_MIN), INT64_MIN},
        {1e15 + 0.5, 1000000000000000},  // 1e15 + 0.5 is exact: a half, even below
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Utils::Long(in), out) << in.asString();
    for (const Value& big : {Value(9.3e18), Value("9223372036854775808"), Value("-9223372036854775809"),
                             Value("99999999999999999999999")})
        EXPECT_THROW(Utils::Long(big), std::out_of_range) << big.asString();
    EXPECT_DOUBLE_EQ(Utils::LongDivide(7, 2), 3.5);
    // The comparison is a strict greater-than on integers. As doubles these two values would be
    // equal, and the result would be false.
    EXPECT_TRUE(Utils::LongCompare(INT64_MAX, INT64_MAX - 1));
    EXPECT_FALSE(Utils::LongCompare(5, 5));
}

TEST(UtilsConvert, FloatGoesToFloat32ThenTwoDecimalsHalvesToEven) {
    // The order of the two steps decides near-halves: rounding works on the float32 value, not on
    // the decimal that was written. 0.375 is exact in binary, so 37.5 hundredths is a true tie and
    // goes to the even 38. Commas among the digits are skipped, but the leading one in ",5" is
    // refused below.
    const std::pair<Value, float> cases[] = {
        {0.125, 0.12f},
        {0.375, 0.38f},
        {-0.125, -0.12f},  // exact halves go to the even digit
        {2.345, 2.35f},    // float32 stores 2.345 just above the half
        {1.005, 1.0f},     // and 1.005 just below it
        {Value("2.345"), 2.35f},
        {Value(" 1,234.5 "), 1234.5f},
        {Value("1e2"), 100.0f},
        {Value("-.5"), -0.5f},
        {Value(int64_t{3}), 3.0f},
        {Value(), 0.0f},
        {true, 1.0f},
        {123456.789, 123456.79f},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Utils::Float(in), out) << in.asString();
    // Overflow gives an infinity with the sign of the input here, where Int and Long throw.
    EXPECT_TRUE(std::isinf(Utils::Float(Value("1e50")))) << "too large for float32";
    EXPECT_TRUE(std::isinf(Utils::Float(Value("1e400")))) << "too large for double";
    EXPECT_TRUE(std::isinf(Utils::Float(Value("-" + std::string(400, '9') + ".5"))));
    EXPECT_EQ(Utils::Float(Value("1e-400")), 0.0f);
    // The digits stand for 1e-401, and the exponent lifts that to 1e-396, still below the smallest
    // double, so the result is zero.
    EXPECT_EQ(Utils::Float(Value("0." + std::string(400, '0') + "1e5")), 0.0f);
    EXPECT_TRUE(std::isinf(Utils::Float(Value("-Infinity"))));
    EXPECT_TRUE(std::isnan(Utils::Float(Value("NaN"))));
    for (const char* bad : {"", "abc", ".", "1e", "1.2.3", ",5"})
        EXPECT_THROW(Utils::Float(Value(bad)), std::invalid_argument) << bad;
}

TEST(UtilsConvert, RandomRanges) {
    std::set<int32_t> seen;
    // With 2000 draws, the chance that one of 0, 1 and 2 stays unseen is negligible, so the size
    // check after the loop is stable.
    for (int i = 0; i < 2000; ++i) {
        const int32_t v = Utils::Random(0, 3);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 3) << "the upper end is excluded";
        seen.insert(v);
        const int32_t r = Utils::Random(3, 1);
        ASSERT_TRUE(r == 2 || r == 3) << "a reversed range lies above max, min included";
        const float f = Utils::Random(-1.5f, 2.5f);
        ASSERT_GE(f, -1.5f);
        // The float range may return its upper end, unlike the integer range.
        ASSERT_LE(f, 2.5f);
    }
    EXPECT_EQ(seen.size(), 3u);
    // Equal ends are a valid range that returns the end itself, although the integer form
    // otherwise excludes its upper end.
    EXPECT_EQ(Utils::Random(5, 5), 5);
    EXPECT_EQ(Utils::Random(INT32_MIN, INT32_MIN + 1), INT32_MIN);
    EXPECT_EQ(Utils::Random(0.25f, 0.25f), 0.25f);
}

TEST(UtilsConvert, NumberTestsAndAndOperations) {
    struct Case {
        const char* text;
        bool numeric, number;
    };
    // The two tests part on the empty text and on numerals beyond ASCII. IsNumeric needs at least
    // one character and takes Unicode numerals, while IsNumber takes ASCII digits and passes the
    // empty text. Signs, blanks and decimal points fail both.
    const Case cases[] = {
        {"", false, true},
        {"123", true, true},
        {"\u0661\u0662\u0663", true, false},  // Arabic-Indic
        {"\u00BD", true, false},
        {"\u216B", true, false},  // vulgar fraction, Roman numeral
        {"12a", false, false},
        {"-1", false, false},
        {" 1", false, false},
        {"1.5", false, false},
        {"\xF0\x9D\x9F\x8E", false, false},  // a digit above U+FFFF: two surrogate units
        {"\xFF", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utils::IsNumeric(c.text), c.numeric) << c.text;
        EXPECT_EQ(Utils::IsNumber(c.text), c.number) << c.text;
    }
    // 1111 0000 and 0011 1100 share the bits 0011 0000.
    EXPECT_EQ(Utils::byteAndOp(0xF0, 0x3C), 0x30);
    EXPECT_EQ(Utils::IntAndOp(-1, 0x1234), 0x1234);
    EXPECT_EQ(Utils::IntAndOp(INT32_MIN, -1), INT32_MIN);
}
