// Texts: ids, Base64, per-unit arrays, composite formatting, replacement, the e-mail pattern,
// the emoji test, the duration text and the UTF-8 conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <stdexcept>

#include "src/utils/StringUtil.h"
#include "src/utils/Utils.h"

using engine::Value;
using game::StringUtil;
using game::Utils;

TEST(UtilsText, UidIsThePartAfterTheLastUnderscore) {
    // Without an underscore the whole text is the id, and one at the very end leaves an empty id.
    const std::pair<const char*, const char*> cases[] = {
        {"s1_1002_588", "588"}, {"588", "588"}, {"a_", ""}, {"_x", "x"}, {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Utils::Uid(in), out) << in;
}

TEST(UtilsText, EncodeAndDecode) {
    for (const std::string& text : {std::string(""), std::string("foobar"), std::string("Grüße 你好 😀")})
        EXPECT_EQ(Utils::Decode(Utils::Encode(text)), text);
    EXPECT_EQ(Utils::Encode("foob"), "Zm9vYg==");
    // Decode is more lenient than Base64Decode, which refuses a trailing line feed, but it throws
    // on bad input where Base64Decode returns an empty optional.
    EXPECT_EQ(Utils::Decode("Zm9v\r\nYmFy "), "foobar") << "blanks and line breaks are skipped";
    // "/w==" holds the single byte FF, which cannot occur in UTF-8.
    EXPECT_EQ(Utils::Decode("/w=="), "\xEF\xBF\xBD") << "bytes that are no UTF-8 read as U+FFFD";
    for (const char* bad : {"Zg=", "Zm-v", "!!!!"})
        EXPECT_THROW(Utils::Decode(bad), std::invalid_argument) << bad;
}

TEST(UtilsText, String2ArrayGivesOneTextPerUtf16Unit) {
    // 😀 is the pair D83D DE00. Neither half can be written as UTF-8 alone, so each becomes U+FFFD,
    // and four characters give five entries.
    const std::vector<std::string> expected = {"a", "é", "\xEF\xBF\xBD", "\xEF\xBF\xBD", "你"};
    EXPECT_EQ(Utils::String2Array("aé😀你"), expected) << "an astral character is two halves";
    EXPECT_TRUE(Utils::String2Array("").empty());
}

TEST(UtilsText, StringFormatFillsPlaceholdersFromScriptValues) {
    struct Case {
        const char* format;
        std::vector<Value> args;
        const char* out;
    };
    // An empty Value prints as nothing, which leaves the blank at the end of "True ". Doubled
    // braces stand for literal ones, so "{{0}}" does not use its argument.
    const Case cases[] = {
        {"{0}/{1}", {Value(int64_t{3}), Value("x")}, "3/x"},
        {"{0:D2}:{1:D2}", {Value(int64_t{5}), Value(int64_t{7})}, "05:07"},
        {"{0:0.00}", {Value(1.5)}, "1.50"},
        {"{0}", {Value(0.1)}, "0.1"},
        {"{0} {1}", {Value(true), Value()}, "True "},
        {"{1}{0}", {Value("a"), Value("b")}, "ba"},
        {"{0} and {1}", {Value("only")}, "only and {1}"},  // a missing argument stays as written
        {"{{0}}", {Value(int64_t{1})}, "{0}"},
        {"plain", {}, "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utils::StringFormat(c.format, c.args), c.out) << c.format;
}

TEST(UtilsText, StringReplaceReplacesEveryOccurrenceLeftToRight) {
    struct Case {
        const char *text, *from, *to, *out;
    };
    // The search goes on behind each match and does not look at inserted text. In "aaaa" the
    // matches at 0 and 2 each become "a", giving "aa", and replacing "." by ".." comes to an end.
    // An empty search text changes nothing.
    const Case cases[] = {
        {"aaa", "a", "b", "bbb"},        {"abab", "ab", "", ""},
        {"aaaa", "aa", "a", "aa"},       {"x", "", "y", "x"},
        {"héllo", "é", "e", "hello"},    {"none", "z", "y", "none"},
        {"a.b.c", ".", "..", "a..b..c"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utils::StringReplace(c.text, c.from, c.to), c.out) << c.text;
}

TEST(UtilsText, EmailPattern) {
    // The last part is 2 to 4 ASCII letters or 1 to 3 digits, so "éé" fails there although such
    // letters pass in the other parts. The bracketed form needs three dotted groups before that
    // last part, and "[1.2.3]" has two.
    const std::pair<std::string, bool> cases[] = {
        {"a@b.com", true},
        {"first.last-x@mail.example.co", true},
        {"user_1@b_c.org", true},  // "_" is a word character
        {"user@[1.2.3.4]", true},  // an address in brackets
        {"user@[1.2.3.4", true},   // the closing bracket is optional
        {"a@b.com]", true},        // ... and allowed on its own
        {"ü@straße.de", true},     // letters beyond ASCII are word characters
        {"a@b.123", true},         // the last part may be 1 to 3 digits
        {"a@b.com\n", true},       // the end also matches before a final line feed
        {"a@b.c", false},
        {"a@b.abcde", false},
        {"a@b.1234", false},
        {"a@b.éé", false},
        {"@b.com", false},
        {"a@@b.com", false},
        {"a@b..com", false},
        {"a@.com", false},
        {"a b@c.com", false},
        {"a@b.com\n\n", false},
        {"a@b", false},
        {"a@b.com.", false},
        {"a@[1.2.3]", false},
        {"a@[1234.2.3.4]", false},
        {"", false},
        {"a+b@c.com", false},
        {"😀@b.com", false},
        {"a@b-.c-d.com", true},
        {std::string(100000, 'a') + "@" + std::string(100000, 'b') + ".", false},  // long input, one pass
    };
    // The message is cut to 40 characters so that a failure on the long input stays readable.
    for (const auto& [text, ok] : cases) EXPECT_EQ(Utils::IsEmail(text), ok) << text.substr(0, 40);
}

TEST(UtilsText, EmojiTestByUnit) {
    // The values sit on the borders of the ranges. Among the control characters tested, zero, tab,
    // line feed and carriage return are not emoji, while 0x01 and 0x1F are. Both kinds of
    // surrogate count, so either half of an astral character is enough.
    const std::pair<char16_t, bool> cases[] = {
        {0x0000, false}, {0x0009, false}, {0x000A, false}, {0x000D, false}, {0x0001, true}, {0x001F, true},
        {0x0020, false}, {u'a', false},   {0xD7FF, false}, {0xD800, true},  {0xDBFF, true}, {0xDC00, true},
        {0xDFFF, true},  {0xE000, false}, {0xFFFD, false}, {0xFFFE, true},  {0xFFFF, true},
    };
    for (const auto& [unit, emoji] : cases)
        EXPECT_EQ(Utils::IsEmojiCharacter(unit), emoji) << static_cast<int>(unit);
}

TEST(UtilsText, DurationText) {
    // Units that are zero are left out, as in "1h 1s", but 0 itself still prints "0s". From one
    // day on the seconds are dropped: INT32_MAX is 24855 days plus 11647 seconds, which is 3h 14m
    // 7s, and the 7 is not shown.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0s"},
        {59, "59s"},
        {60, "1m"},
        {61, "1m 1s"},
        {125, "2m 5s"},
        {3600, "1h"},
        {3601, "1h 1s"},
        {3605, "1h 5s"},
        {3661, "1h 1m 1s"},
        {7260, "2h 1m"},
        {86399, "23h 59m 59s"},
        {86400, "1d"},
        {86401, "1d"},
        {90000, "1d 1h"},
        {90061, "1d 1h 1m"},
        {86400 + 60, "1d 1m"},
        {INT32_MAX, "24855d 3h 14m"},
    };
    for (const auto& [s, text] : cases) EXPECT_EQ(Utils::GetTimeFormat(s), text) << s;
}

TEST(StringUtilText, BytesAndTexts) {
    const std::string text = "héllo 😀";
    const std::vector<uint8_t> bytes = StringUtil::StringToByte(text);
    EXPECT_EQ(bytes, std::vector<uint8_t>(text.begin(), text.end())) << "UTF-8 without a byte-order mark";
    EXPECT_EQ(StringUtil::ByteToString(bytes), text);
    struct Case {
        std::string in, out;
    };
    // E2 82 is the start of a valid sequence and is replaced as one. After ED the byte A0 is not
    // allowed, so the three bytes of the encoded surrogate are replaced one by one.
    const Case cases[] = {
        {"plain", "plain"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},                                                     // an invalid byte
        {"\xE2\x82", "\xEF\xBF\xBD"},                              // a cut sequence
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate half is no UTF-8
        {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},                        // a byte-order mark is text and stays
    };
    // Text and byte input take different entries but must repair bad bytes in the same way.
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtil::ConvertToUtf8(c.in), c.out);
        EXPECT_EQ(StringUtil::ByteToString(std::vector<uint8_t>(c.in.begin(), c.in.end())), c.out);
    }
    // One byte for "a" and three for the U+FFFD that replaces FF.
    EXPECT_EQ(StringUtil::StringToByte("a\xFF").size(), 4u) << "what goes out is valid UTF-8";
}

// On ASCII texts without line feeds the hand matcher and a regular-expression engine running
// the same pattern must agree, for every text built from up to four of these pieces.
TEST(UtilsText, EmailAgreesWithTheRegularExpressionOnAsciiTexts) {
    // The comparison stays with ASCII and without line feeds because IsEmail also accepts letters
    // beyond ASCII and one final line feed, where this expression does not.
    const std::regex pattern(
        R"(^([\w\-.]+)@((\[[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.)|(([\w\-]+\.)+))([a-zA-Z]{2,4}|[0-9]{1,3})(\]?)$)");
    const std::vector<std::string> pieces = {"a",  "1",   "_",    "-", ".",  "@",   "[",       "]",
                                             "ab", "com", "1234", "+", "x.", "@b.", "[1.2.3.", "99"};
    // The empty text is a case of its own and the seed from which the longer texts grow.
    std::vector<std::string> texts = {""};
    for (int length = 0; length < 4; ++length) {
        // The last 16^length entries are the texts built from exactly that many pieces. With
        // length 1 the list holds 17 texts, so from is 1 and the empty text is not extended again.
        // After four rounds there are 69905 texts.
        const size_t from = texts.size() - static_cast<size_t>(std::pow(pieces.size(), length));
        // The end is fixed before the loop, because the loop appends to the same vector and would
        // otherwise run on over its own results.
        const size_t to = texts.size();
        for (size_t i = from; i < to; ++i)
            for (const std::string& p : pieces) texts.push_back(texts[i] + p);
    }
    // Addresses around the pieces, so the "@" splits meaningful parts.
    for (const char* local : {"a", "a.b", "-"})
        for (const char* host : {"b.com", "[1.2.3.4]", "b.c", "1.2.3.4", "x-.y_.zz", "[1.2.3.44", "b.1234"})
            texts.push_back(std::string(local) + "@" + host);
    int matches = 0;
    for (const std::string& t : texts) {
        const bool expected = std::regex_match(t, pattern);
        matches += expected;
        // Stops at the first disagreement, so a broken matcher does not print thousands of
        // failures.
        ASSERT_EQ(Utils::IsEmail(t), expected) << t;
    }
    // Agreement on rejected texts alone would prove little, so a minimum number of accepted ones
    // is required.
    EXPECT_GT(matches, 100) << "the pieces make enough addresses to compare";
}
