/*
 * Checks composite formatting against tables of format, arguments and expected text. RunTable
 * sends each row through FormatList, and the C++ type of a literal in the row decides which kind
 * of argument is formatted. A few direct checks cover ToText and FormatValue, and the last test
 * covers the variadic and appending calls. The tests share no state, so they can run in any order.
 */
#include "engine/core/Format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using engine::DateTime;
using engine::Format;
using engine::FormatArg;

// The arguments convert implicitly from the literals in a row, so 5, 5.0, 5.0f and int64_t{5} are
// different cases. Changing a literal's type can change the expected text.
struct Case {
    const char* format;
    std::vector<FormatArg> args;
    std::string expected;
};

void RunTable(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // All rows fail at this same source line, so the format is printed to tell them apart.
        // EXPECT lets the remaining rows run after a failure.
        EXPECT_EQ(engine::FormatList(c.format, c.args), c.expected) << "format: " << c.format;
    }
}

// Sets no weekday, so the day names expected for a date have to be worked out from year, month and
// day.
DateTime At(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    DateTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    t.millisecond = ms;
    return t;
}

TEST(Format, PlaceholdersAlignmentAndEscapes) {
    // A positive width pads on the left, a negative one on the right, and a width smaller than the
    // text cuts nothing. The value is formatted before it is padded: 2.25 becomes 2.3 and then
    // fills six places. In {{{0}}} the outer pairs collapse to single braces around the value,
    // while {{0}} is an escaped text with no placeholder left in it.
    RunTable({
        {"{0}", {5}, "5"},
        {"{0} {1}", {1, "a"}, "1 a"},
        {"{1}{0}{1}", {"a", "b"}, "bab"},
        {"[{0,5}]", {42}, "[   42]"},
        {"[{0,-5}]", {42}, "[42   ]"},
        {"[{0,6:F1}]", {2.25}, "[   2.3]"},
        {"[{0,-4}]", {"n\xC3\xA9"}, "[n\xC3\xA9  ]"},  // width counts letters, not bytes
        {"[{0,2}]", {"long"}, "[long]"},
        {"{{{0}}}", {7}, "{7}"},
        {"{{0}}", {7}, "{0}"},
        {"no placeholders", {}, "no placeholders"},
        {"{0}{0}", {"x"}, "xx"},
    });
}

TEST(Format, BadPlaceholdersStayVerbatim) {
    // Only the bad placeholder is kept as written, and scanning goes on after it: in "{abc {0}"
    // the first brace is plain text and {0} is still replaced. An index with no argument, an
    // unreadable width and a format that does not suit the type all end the same way.
    RunTable({
        {"{0}", {}, "{0}"},
        {"a{1}b", {1}, "a{1}b"},
        {"{x}", {1}, "{x}"},
        {"{0", {1}, "{0"},
        {"{", {1}, "{"},
        {"a}b", {1}, "a}b"},
        {"{0:D2", {1}, "{0:D2"},
        {"{-1}", {1}, "{-1}"},
        {"{ 0}", {1}, "{ 0}"},
        {"{0,abc}", {1}, "{0,abc}"},
        {"{abc {0}", {1}, "{abc 1"},
        {"{0:Q5}", {1}, "{0:Q5}"},    // unknown standard format
        {"{0:D2}", {1.5}, "{0:D2}"},  // D does not apply to a double
        {"{0:X}", {2.0f}, "{0:X}"},
        {"{0:D99999}", {1}, "D99999"},                  // precision above 99: a custom format, no padding
        {"{99999999999}", {1}, "{99999999999}"},        // index too large to read
        {"{0,9999999}", {1}, "{0,9999999}"},            // absurd width refused
        {"{0:H}", {At(2024, 1, 1, 0, 0, 0)}, "{0:H}"},  // one letter is a standard date format
    });
}

TEST(Format, DecimalAndHex) {
    // D pads the digits and does not count the sign, so -5 with D4 is five characters long, and a
    // number longer than the precision is not cut. X shows the two's complement at the argument's
    // own width: -1 gives 4, 8 or 16 F's for 16, 32 or 64 bits. The extreme values catch a sign
    // flip in int64_t, which overflows for its minimum, and a uint64_t forced into a signed type.
    RunTable({
        {"{0:D2}", {5}, "05"},
        {"{0:D4}", {2024}, "2024"},
        {"{0:D8}", {123}, "00000123"},
        {"{0:D4}", {-5}, "-0005"},
        {"{0:D}", {-12}, "-12"},
        {"{0:d3}", {7}, "007"},
        {"{0:D2}", {int64_t{123456789012}}, "123456789012"},
        {"{0}", {std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
        {"{0:D}", {std::numeric_limits<uint64_t>::max()}, "18446744073709551615"},
        {"{0:X}", {255}, "FF"},
        {"{0:x4}", {255}, "00ff"},
        {"{0:X}", {-1}, "FFFFFFFF"},
        {"{0:X}", {int64_t{-1}}, "FFFFFFFFFFFFFFFF"},
        {"{0:X}", {int16_t{-1}}, "FFFF"},
        {"{0:X}", {uint8_t{200}}, "C8"},
        {"{0}", {uint8_t{200}}, "200"},  // small integers are numbers, not characters
        {"{0}", {'x'}, "x"},             // a plain char is a character
    });
}

TEST(Format, FixedAndNumberRoundTheFifteenDigitsHalfAwayFromZero) {
    // Rounding takes two steps: first to 15 significant digits, or 7 for a float, then to the
    // requested places with halves away from zero. So 2.675, stored slightly lower, reads
    // 2.67500000000000 and gives 2.68. Integers must skip the first step, or the largest int64_t
    // would lose its last digits. Group separators go in after rounding, since -999.95 grows to
    // -1,000.0. P multiplies by 100 first.
    RunTable({
        {"{0:F2}", {0.125}, "0.13"},  // exactly halfway: away from zero
        {"{0:F0}", {2.5}, "3"},
        {"{0:F0}", {-2.5}, "-3"},
        {"{0:F0}", {0.5}, "1"},
        {"{0:F0}", {0.5f}, "1"},
        {"{0:F1}", {0.25}, "0.3"},
        {"{0:F2}", {2.675}, "2.68"},  // stored just below the tie, but its 15 digits read 2.675
        {"{0:F1}", {0.35}, "0.4"},    // likewise 0.35
        {"{0:F2}", {1.005}, "1.01"},
        {"{0:F2}", {123456.789f}, "123456.80"},  // a float has 7 digits: 123456.8
        {"{0:F2}", {1.797e308}, "179700000000000" + std::string(294, '0') + ".00"},
        {"{0:F}", {1.0}, "1.00"},
        {"{0:F3}", {5}, "5.000"},
        {"{0:F2}", {-0.001}, "0.00"},  // rounds to zero: no sign
        {"{0:F0}", {1e22}, "10000000000000000000000"},
        {"{0:F2}", {0.1f}, "0.10"},
        {"{0:f4}", {3.14159265}, "3.1416"},
        {"{0:N}", {1234567.891}, "1,234,567.89"},
        {"{0:N0}", {1234.5}, "1,235"},
        {"{0:N0}", {-1234.5}, "-1,235"},
        {"{0:N0}", {-1234567}, "-1,234,567"},
        {"{0:N0}", {1000}, "1,000"},
        {"{0:N0}", {100}, "100"},
        {"{0:N2}", {0.125}, "0.13"},
        {"{0:n1}", {-999.95}, "-1,000.0"},  // stored just beyond -999.95; the carry adds a group
        {"{0:N0}", {std::numeric_limits<int64_t>::max()}, "9,223,372,036,854,775,807"},
        {"{0:N0}", {1e22}, "10,000,000,000,000,000,000,000"},
        {"{0:P1}", {0.1234}, "12.3 %"},
    });
}

// E writes at least three exponent digits and G at least two. G3 turns 1234.5 into 1.23E+03
// because its exponent, 3, is not below the precision. Rounding can add a digit, which has to move
// the exponent: 9.96 with E1 becomes 10.0 and then 1.0E+001.
TEST(Format, ScientificAndGeneral) {
    // The currency texts are split into two literals because a hexadecimal escape takes every hex
    // digit that follows, so a 1 or 5 directly after \xA4 would become part of the escape.
    RunTable({
        {"{0:E}", {1234.5678}, "1.234568E+003"},
        {"{0:e2}", {0.000123}, "1.23e-004"},
        {"{0:E0}", {2.5}, "3E+000"},
        {"{0:E2}", {0.0}, "0.00E+000"},
        {"{0:E2}", {-12345}, "-1.23E+004"},
        {"{0:E1}", {9.96}, "1.0E+001"},
        {"{0:G3}", {1234.5}, "1.23E+03"},
        {"{0:G}", {0.5}, "0.5"},
        {"{0:G}", {0.1 + 0.2}, "0.3"},
        {"{0:G17}", {0.1 + 0.2}, "0.30000000000000004"},  // above 15 digits: up to 17
        {"{0:R}", {1.0 / 3}, "0.33333333333333331"},      // 15 digits do not read back: 17
        {"{0:C}",
         {-1234.567},
         "(\xC2\xA4"
         "1,234.57)"},
        {"{0:C0}",
         {5},
         "\xC2\xA4"
         "5"},
    });
}

TEST(Format, CustomNumericPatterns) {
    // A 0 always prints a digit and a # only a significant one, so # prints nothing for 0. Digits
    // fill the pattern from the right, which puts the dash of 00-00 in the middle of 1234.
    // Sections are split by semicolons into positive, negative and zero. The negative one gets the
    // value without its sign, and the zero one is chosen after rounding, so 0.01 in 0.0 counts as
    // zero.
    RunTable({
        {"{0:0.00}", {3.14159}, "3.14"},
        {"{0:0.00}", {0.125}, "0.13"},
        {"{0:0.00}", {2.675}, "2.68"},
        {"{0:0.00}", {-0.001}, "0.00"},
        {"{0:0.00}", {7}, "7.00"},
        {"{0:0.#}", {2}, "2"},
        {"{0:0.#}", {2.0}, "2"},
        {"{0:0.#}", {2.25}, "2.3"},
        {"{0:0.#}", {-2.25}, "-2.3"},
        {"{0:0.0}", {0.05}, "0.1"},
        {"{0:0.0}", {0.15}, "0.2"},
        {"{0:#.##}", {0.5}, ".5"},
        {"{0:#}", {0}, ""},
        {"{0:00}", {5}, "05"},
        {"{0:00}", {123}, "123"},
        {"{0:00}", {-5}, "-05"},
        {"{0:#,##0}", {1234567}, "1,234,567"},
        {"{0:#,##0}", {0}, "0"},
        {"{0:#,##0}", {-1234}, "-1,234"},
        {"{0:#,##0}", {1234567.5}, "1,234,568"},
        {"{0:#,##0.00}", {1234567.891}, "1,234,567.89"},
        {"{0:0,0}", {1234}, "1,234"},
        {"{0:00-00}", {1234}, "12-34"},
        {"{0:0%}", {0.25}, "25%"},
        {"{0:0,}", {123456}, "123"},  // a comma before the point scales by 1000
        {"{0:'#'0}", {5}, "#5"},
        {"{0:\\#0}", {5}, "#5"},
        {"{0:0.0;(0.0)}", {-1.25}, "(1.3)"},
        {"{0:0;neg;zero}", {0}, "zero"},
        {"{0:0.0;neg;zero}", {0.01}, "zero"},  // rounded to zero: the zero section
        {"{0:0x}", {5}, "5x"},                 // not a standard form: custom with a literal
        {"{0:0.0E+00}", {0.125}, "1.3E-01"},   // the exponent's zeros are not digit places
        {"{0:0.0E+00}", {123456.789}, "1.2E+05"},
        {"{0:#.##e0}", {-0.000123}, "-1.23e-4"},
    });
}

TEST(Format, DefaultTextOfValues) {
    // The switch to an exponent depends on the digits a type shows: 123456789012345.0 has 15 and
    // stays plain, while 16777216.0f has 8, one more than a float shows. On the small side 0.0001
    // stays plain and 1e-5 does not. A float widened to double reveals its stored value,
    // 0.100000001490116. NaN and the infinities ignore the numeric format.
    RunTable({
        {"{0}", {true}, "True"},
        {"{0}", {false}, "False"},
        {"{0}", {0.1}, "0.1"},
        {"{0}", {0.1f}, "0.1"},  // a float shows 7 digits, a double 15
        {"{0}", {1.0 / 3}, "0.333333333333333"},
        {"{0}", {0.1 + 0.2}, "0.3"},
        {"{0}", {static_cast<double>(0.1f)}, "0.100000001490116"},
        {"{0}", {-2.5}, "-2.5"},
        {"{0}", {1500.0}, "1500"},
        {"{0}", {1e20}, "1E+20"},
        {"{0}", {1e-5}, "1E-05"},
        {"{0}", {0.0001}, "0.0001"},
        {"{0}", {123456789012345.0}, "123456789012345"},
        {"{0}", {16777216.0f}, "1.677722E+07"},
        {"{0:R}", {16777216.0f}, "16777216"},  // R: 9 digits where 7 do not read back
        {"{0}", {std::nan("")}, "NaN"},
        {"{0}", {-std::numeric_limits<double>::infinity()}, "-Infinity"},
        {"{0:F2}", {std::numeric_limits<double>::infinity()}, "Infinity"},
        {"{0}", {std::string("text")}, "text"},
        {"{0:D2}", {"text"}, "text"},  // strings ignore a format
        {"{0}", {static_cast<const char*>(nullptr)}, ""},
    });
    EXPECT_EQ(engine::ToText(2.5f), "2.5");
    // Differs from a placeholder on purpose of the table above: {0:D2} with 1.5 stays verbatim in
    // a composite format, but here there is no placeholder to keep.
    EXPECT_EQ(engine::FormatValue(1.5, "D2"), "1.5");  // unusable format: default text
    EXPECT_EQ(engine::FormatValue(7, "D3"), "007");
}

TEST(Format, DateTimePatterns) {
    DateTime t = At(2024, 3, 5, 7, 8, 9, 123);
    DateTime evening = At(2024, 3, 5, 19, 5, 0);
    DateTime midnight = At(2024, 12, 31, 0, 30, 0);
    // One letter alone is a standard format, so d is the short date, while in d/M/yy it is the
    // day; %f forces the custom reading. Fractions are cut, not rounded, so ff of 123 ms is 12.
    // FFF drops trailing zeros, and with no milliseconds the point before it goes too. On the
    // 12-hour clock 19 is 7 PM and 0 is 12 AM.
    RunTable({
        {"{0}", {t}, "03/05/2024 07:08:09"},
        {"{0:yyyy-MM-dd HH:mm:ss}", {t}, "2024-03-05 07:08:09"},
        {"{0:HH:mm}", {t}, "07:08"},
        {"{0:H:m:s}", {t}, "7:8:9"},
        {"{0:d/M/yy}", {t}, "5/3/24"},
        {"{0:h:mm tt}", {evening}, "7:05 PM"},
        {"{0:hh:mm t}", {midnight}, "12:30 A"},
        {"{0:fff}", {t}, "123"},
        {"{0:ff}", {t}, "12"},
        {"{0:%f}", {t}, "1"},
        {"{0:ss.FFF}", {midnight}, "00"},
        {"{0:dddd ddd MMMM MMM}", {t}, "Tuesday Tue March Mar"},
        {"{0:yyyy'\xE5\xB9\xB4'MM}",
         {t},
         "2024\xE5\xB9\xB4"
         "03"},
        {"{0:\\H\\H HH}", {t}, "HH 07"},
        {"{0:s}", {t}, "2024-03-05T07:08:09"},
        {"{0:t}", {t}, "07:08"},
        {"{0:d}", {t}, "03/05/2024"},
        {"{0:f}", {t}, "Tuesday, 05 March 2024 07:08"},
        {"{0:yyyy 'open}", {t}, "{0:yyyy 'open}"},  // unterminated quote
    });
}

TEST(Format, VariadicAndAppendingForms) {
    EXPECT_EQ(Format("{0}/{1:D4}_{2:D2}", std::string("dir/"), 2024, 3), "dir//2024_03");
    std::string out = "[";
    // Appends to what is already in the string, so the opening bracket stays. The second call
    // shows that a format without arguments works as well.
    engine::FormatTo(out, "{0:D2}:{1:D2}", 9, 5);
    engine::FormatTo(out, "]");
    EXPECT_EQ(out, "[09:05]");
    short s = -3;
    // The largest 64-bit value would print as -1 if the variadic form passed it on as signed.
    unsigned long long big = 18446744073709551615ull;
    EXPECT_EQ(Format("{0} {1} {2} {3}", s, big, 1.5f, std::string_view("v")),
              "-3 18446744073709551615 1.5 v");
}

}  // namespace
