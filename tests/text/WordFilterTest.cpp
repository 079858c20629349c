#include <gtest/gtest.h>

#include <random>

#include "src/utils/Utils.h"
#include "src/text/WordFilter.h"
#include "tests/support/TestWorld.h"

using game::WordFilter;

namespace {
// The rule written out directly: each word in order, every occurrence in the text as it
// stands replaced by one "*" per UTF-16 unit.
std::string Reference(const std::vector<std::string>& words, const std::string& text) {
    std::u16string t = WordFilter::ToUtf16(text);
    for (const std::string& w8 : words) {
        const std::u16string w = WordFilter::ToUtf16(w8);
        if (w.empty() || t.find(w) == std::u16string::npos) continue;
        std::u16string out;
        size_t pos = 0;
        for (size_t hit = t.find(w); hit != std::u16string::npos; hit = t.find(w, pos)) {
            out += t.substr(pos, hit - pos);
            out += std::u16string(w.size(), u'*');
            pos = hit + w.size();
        }
        out += t.substr(pos);
        t = out;
    }
    return WordFilter::ToUtf8(t);
}
}  // namespace

TEST(WordFilter, CensorsInListOrderAgainstTheCensoredText) {
    struct Case {
        std::vector<std::string> words;
        std::string text, expected;
    };
    const Case cases[] = {
        {{"abc"}, "xabcyabc", "x***y***"},
        {{"ab", "abc"}, "abc", "**c"},  // the second word no longer matches
        {{"abc"}, "ABC abc", "ABC ***"},
        {{"aa"}, "aaaaa", "****a"},      // non-overlapping, left to right
        {{"a", "**"}, "aa b", "** b"},   // a word with "*" matches what others censored
        {{"中文"}, "说中文吧", "说**吧"},
        {{"😀"}, "hi😀", "hi**"},        // two UTF-16 units, two asterisks
        {{"two words"}, "say two words", "say *********"},
        {{"b", "abc"}, "abc", "a*c"},
        {{"x", "x"}, "xx", "**"},
        {{"ab", "*c", "*c"}, "abc *c", "*** **"},  // a listed-twice word with "*"
    };
    for (const auto& c : cases) {
        WordFilter f(c.words);
        EXPECT_EQ(f.Process(c.text), c.expected) << c.text;
        EXPECT_EQ(Reference(c.words, c.text), c.expected) << "reference " << c.text;
        EXPECT_EQ(f.Check(c.text), c.expected == c.text) << c.text;
    }
}

TEST(WordFilter, MatchesTheDirectRuleOnRandomListsAndTexts) {
    std::mt19937 rng(1234);
    const std::vector<std::string> alphabet = {"a", "b", "c", "*", " ", "é", "中", "😀"};
    auto randomString = [&](int maxLen) {
        std::string s;
        const int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(maxLen));
        for (int i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> words;
        const int count = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < count; ++i) words.push_back(randomString(4));
        const std::string text = randomString(24);
        WordFilter f(words);
        ASSERT_EQ(f.Process(text), Reference(words, text)) << "round " << round << " text " << text;
        bool clean = true;
        for (const auto& w : words) clean = clean && text.find(w) == std::string::npos;
        ASSERT_EQ(f.Check(text), clean) << "round " << round;
    }
}

TEST(WordFilter, TextWithoutMatchesIsStillDecoded) {
    WordFilter f({"zz", "**"});
    EXPECT_EQ(f.Process("a\xFF" "b"), "a\xEF\xBF\xBD" "b");  // invalid UTF-8 repaired, as the rule does
    EXPECT_EQ(f.Process("a**b"), "a**b");                    // stars over stars change nothing
    EXPECT_FALSE(f.Check("a**b"));
}

// Long lists with repeats, words inside words and words with "*": the words the automaton
// does not visit must be exactly those the rule finds nothing for.
TEST(WordFilter, MatchesTheDirectRuleWithLongLists) {
    std::mt19937 rng(99);
    const std::vector<std::string> alphabet = {"a", "b", "c", "d", " ", "中", "*"};
    size_t letters = alphabet.size();
    auto randomString = [&](int minLen, int maxLen) {
        std::string s;
        const int n = minLen + static_cast<int>(rng() % static_cast<unsigned>(maxLen - minLen + 1));
        for (int i = 0; i < n; ++i) s += alphabet[rng() % letters];
        return s;
    };
    for (int round = 0; round < 400; ++round) {
        letters = alphabet.size() - round % 2;  // every other round without "*"
        std::vector<std::string> words;
        const int count = 50 + static_cast<int>(rng() % 300);
        for (int i = 0; i < count; ++i)
            words.push_back(i > 0 && rng() % 10 == 0 ? words[rng() % words.size()] : randomString(1, 5));
        const std::string text = randomString(40, 200);
        WordFilter f(words);
        ASSERT_EQ(f.Process(text), Reference(words, text)) << "round " << round << " text " << text;
        bool clean = true;
        for (const auto& w : words) clean = clean && text.find(w) == std::string::npos;
        ASSERT_EQ(f.Check(text), clean) << "round " << round;
    }
}

// A list big enough that most of its automaton lies beyond the part kept as look-up rows.
TEST(WordFilter, MatchesTheDirectRuleWithAHugeList) {
    std::mt19937 rng(5);
    auto word = [&](int minLen, int maxLen) {
        std::string w;
        const int n = minLen + static_cast<int>(rng() % static_cast<unsigned>(maxLen - minLen + 1));
        for (int i = 0; i < n; ++i) w += static_cast<char>('a' + rng() % 26);
        return w;
    };
    std::vector<std::string> words;
    for (int i = 0; i < 150000; ++i) words.push_back(word(3, 9));
    WordFilter f(words);
    for (int round = 0; round < 12; ++round) {
        std::string text;
        while (text.size() < 300) text += (rng() % 3 ? word(1, 12) : words[rng() % words.size()]) + " ";
        ASSERT_EQ(f.Process(text), Reference(words, text)) << "round " << round << " text " << text;
    }
}

TEST(WordFilter, ListFromTheDataFileLoadedOnce) {
    testing_support::TestWorld world;
    game::Utils::MaskWordReset();
    world.dir().Write("package/StreamingAssets/Data/MaskWord.txt", "word\tnote\nabc\t1\n\t(empty)\nab\t2\n");
    // A table ends at a record with an empty first field, so "ab" is never read.
    EXPECT_EQ(game::Utils::MaskWordProcess("xabcyab"), "x***yab");
    EXPECT_EQ(*game::Utils::s_MaskWord, std::vector<std::string>{"abc"});
    EXPECT_FALSE(game::Utils::MaskWordCheck("xabc"));
    EXPECT_TRUE(game::Utils::MaskWordCheck(""));
    EXPECT_EQ(game::Utils::MaskWordProcess(""), "");
    world.dir().Write("package/StreamingAssets/Data/MaskWord.txt", "word\nzzz\n");
    EXPECT_EQ(game::Utils::MaskWordProcess("zzz"), "zzz") << "the list is loaded once per process";
    game::Utils::MaskWordReset();
}

TEST(WordFilter, MissingFileLeavesEverythingClean) {
    testing_support::TestWorld world;
    game::Utils::MaskWordReset();
    EXPECT_EQ(game::Utils::MaskWordProcess("abc"), "abc");
    EXPECT_TRUE(game::Utils::MaskWordCheck("abc"));
    EXPECT_TRUE(game::Utils::s_MaskWord->empty());
    game::Utils::MaskWordReset();
}
