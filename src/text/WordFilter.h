#pragma once
// Forbidden-word censoring with the exact results of replacing the words one after the
// other, in list order, each against the text as already censored by the ones before
// (every occurrence becomes as many "*" as the word has UTF-16 units), but computed
// with one pass of a multi-pattern automaton over the text.
#include <cstdint>
#include <string>
#include <vector>

namespace game {

class WordFilter {
public:
    // Builds the automaton; empty words are ignored.
    explicit WordFilter(const std::vector<std::string>& words = {});

    size_t size() const { return words_.size(); }
    // The text with every forbidden word replaced by asterisks.
    std::string Process(const std::string& text) const;
    // True when the text contains no forbidden word.
    bool Check(const std::string& text) const;

    static std::u16string ToUtf16(const std::string& text);
    static std::string ToUtf8(const std::u16string& text);

private:
    struct Node {
        std::vector<std::pair<char16_t, int32_t>> next;  // sorted by unit
        int32_t fail = 0;
        int32_t outputLink = -1;  // nearest node on the fail chain that ends a word
        int32_t word = -1;        // the word ending exactly here (first one if listed twice)
    };
    int32_t Child(int32_t node, char16_t unit) const;
    // Every occurrence (end position) of every word in `text`, listed per word.
    std::vector<std::vector<int32_t>> FindAll(const std::u16string& text) const;

    std::vector<std::u16string> words_;
    std::vector<bool> hasStar_;  // words with "*" can match text that earlier words censored
    std::vector<Node> nodes_;
};

}  // namespace game
