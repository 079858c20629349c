#pragma once
// Forbidden-word censoring with the exact results of replacing the words one after the
// other, in list order, each against the text as already censored by the ones before
// (every occurrence becomes as many "*" as the word has UTF-16 units), but computed
// with one pass of a multi-pattern automaton over the text. A call costs what its text
// and the words found in it cost, not what the list's length does.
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
    // Nodes are numbered breadth first; a node's edges are the range
    // [firstEdge, next node's firstEdge) of the edge arrays, sorted by unit.
    struct Node {
        uint32_t firstEdge = 0;
        int32_t fail = 0;
        int32_t outputLink = -1;  // nearest node on the fail chain that ends a word
        int32_t word = -1;        // the word ending exactly here (first one if listed twice)
        // Which ASCII units have an edge: those edges come first (edges are sorted), so an
        // edge's place is a count of bits, with no search.
        uint64_t ascii[2] = {0, 0};
    };
    struct Match {
        int32_t word;
        int32_t end;  // the unit index of the match's last unit
    };
    int32_t Child(int32_t node, char16_t unit) const;
    int32_t Step(int32_t node, char16_t unit) const;
    // Every occurrence of every word in `text`, ordered by word, then by end.
    void FindAll(const std::u16string& text, std::vector<Match>& out) const;

    std::vector<std::u16string> words_;
    std::vector<int32_t> starWords_;  // words with "*" can match text that earlier words censored
    std::vector<Node> nodes_;         // one past the last is a sentinel closing the edge ranges
    std::vector<char16_t> edgeUnits_;
    std::vector<int32_t> edgeTargets_;
    // The nodes nearest the root (which every text keeps returning to) take an ASCII unit in
    // one look-up: the node the whole step leads to, fail links included. Rows have one entry
    // per ASCII unit that some word uses (plus one for all others), and as many nodes get one
    // as fit in a few MiB.
    static constexpr size_t kDenseBytes = 4 << 20;
    uint8_t asciiClass_[128] = {};  // 0: a unit no word has
    size_t rowWidth_ = 1;
    size_t denseCount_ = 0;
    std::vector<int32_t> dense_;  // denseCount_ rows of rowWidth_
};

}  // namespace game
