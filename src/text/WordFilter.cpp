#include "src/text/WordFilter.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "src/storage/TextDecode.h"

namespace game {

std::u16string WordFilter::ToUtf16(const std::string& s) { return text::Utf16FromUtf8(s); }

std::string WordFilter::ToUtf8(const std::u16string& s) { return text::Utf8FromUtf16(s); }

namespace {
// The trie as it is built: one small sorted edge list per node.
struct BuildNode {
    std::vector<std::pair<char16_t, int32_t>> next;
    int32_t word = -1;
};

int32_t BuildChild(const std::vector<BuildNode>& nodes, int32_t node, char16_t unit) {
    const auto& next = nodes[static_cast<size_t>(node)].next;
    auto it = std::lower_bound(next.begin(), next.end(), unit,
                               [](const std::pair<char16_t, int32_t>& p, char16_t u) { return p.first < u; });
    return it != next.end() && it->first == unit ? it->second : -1;
}
}  // namespace

int32_t WordFilter::Child(int32_t node, char16_t unit) const {
    if (node == 0 && unit < 128) return rootAscii_[unit];
    const size_t begin = nodes_[static_cast<size_t>(node)].firstEdge;
    const size_t end = nodes_[static_cast<size_t>(node) + 1].firstEdge;
    const char16_t* units = edgeUnits_.data();
    const char16_t* it = std::lower_bound(units + begin, units + end, unit);
    return it != units + end && *it == unit ? edgeTargets_[static_cast<size_t>(it - units)] : -1;
}

int32_t WordFilter::Step(int32_t node, char16_t unit) const {
    while (true) {
        const int32_t next = Child(node, unit);
        if (next >= 0) return next;
        if (node == 0) return 0;
        node = nodes_[static_cast<size_t>(node)].fail;
    }
}

WordFilter::WordFilter(const std::vector<std::string>& words) {
    std::vector<BuildNode> trie(1);
    for (const std::string& w8 : words) {
        std::u16string w = ToUtf16(w8);
        if (w.empty()) continue;
        const int32_t index = static_cast<int32_t>(words_.size());
        if (w.find(u'*') != std::u16string::npos) starWords_.push_back(index);
        int32_t node = 0;
        for (char16_t u : w) {
            int32_t child = BuildChild(trie, node, u);
            if (child < 0) {
                child = static_cast<int32_t>(trie.size());
                trie.emplace_back();
                auto& next = trie[static_cast<size_t>(node)].next;
                next.insert(std::upper_bound(next.begin(), next.end(), std::make_pair(u, INT32_MIN)),
                            {u, child});
            }
            node = child;
        }
        if (trie[static_cast<size_t>(node)].word < 0) trie[static_cast<size_t>(node)].word = index;
        words_.push_back(std::move(w));
    }
    // Renumber breadth first, so that the nodes near the root, which every text walks
    // through, sit together, and lay the edges out flat.
    std::vector<int32_t> order;  // new number -> trie node
    std::vector<int32_t> renumber(trie.size(), -1);
    order.reserve(trie.size());
    order.push_back(0);
    renumber[0] = 0;
    for (size_t i = 0; i < order.size(); ++i)
        for (auto [u, child] : trie[static_cast<size_t>(order[i])].next) {
            renumber[static_cast<size_t>(child)] = static_cast<int32_t>(order.size());
            order.push_back(child);
        }
    nodes_.resize(order.size() + 1);
    for (size_t i = 0; i < order.size(); ++i) {
        const BuildNode& b = trie[static_cast<size_t>(order[i])];
        nodes_[i].firstEdge = static_cast<uint32_t>(edgeUnits_.size());
        nodes_[i].word = b.word;
        for (auto [u, child] : b.next) {
            edgeUnits_.push_back(u);
            edgeTargets_.push_back(renumber[static_cast<size_t>(child)]);
        }
    }
    nodes_.back().firstEdge = static_cast<uint32_t>(edgeUnits_.size());
    std::fill(std::begin(rootAscii_), std::end(rootAscii_), -1);
    for (uint32_t e = nodes_[0].firstEdge; e < nodes_[1].firstEdge; ++e)
        if (edgeUnits_[e] < 128) rootAscii_[edgeUnits_[e]] = edgeTargets_[e];
    // Failure and output links, breadth first: the numbering already is that order. The
    // root's children keep the defaults (fail to the root, no output).
    for (size_t n = 1; n < order.size(); ++n) {
        // Children of n get their links from n's own, which are set by now.
        for (uint32_t e = nodes_[n].firstEdge; e < nodes_[n + 1].firstEdge; ++e) {
            const char16_t u = edgeUnits_[e];
            const int32_t child = edgeTargets_[e];
            int32_t target = Step(nodes_[n].fail, u);
            if (target == child) target = 0;
            Node& c = nodes_[static_cast<size_t>(child)];
            c.fail = target;
            const Node& t = nodes_[static_cast<size_t>(target)];
            c.outputLink = t.word >= 0 ? target : t.outputLink;
        }
    }
}

void WordFilter::FindAll(const std::u16string& text, std::vector<Match>& out) const {
    out.clear();
    int32_t node = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(text.size()); ++i) {
        node = Step(node, text[static_cast<size_t>(i)]);
        const Node& n = nodes_[static_cast<size_t>(node)];
        for (int32_t at = n.word >= 0 ? node : n.outputLink; at >= 0; at = nodes_[static_cast<size_t>(at)].outputLink)
            out.push_back({nodes_[static_cast<size_t>(at)].word, i});
    }
    // Found in text order; the replacements go word by word, each word left to right.
    std::sort(out.begin(), out.end(),
              [](const Match& a, const Match& b) { return a.word != b.word ? a.word < b.word : a.end < b.end; });
}

std::string WordFilter::Process(const std::string& text) const {
    if (text.empty() || words_.empty()) return text;
    std::u16string t = ToUtf16(text);
    std::vector<Match> matches;
    FindAll(t, matches);
    // Nothing found: nothing can change (a word with "*" needs a censored text or a match).
    if (matches.empty()) return ToUtf8(t);
    // Censoring keeps every position in place (one "*" per unit), so each word's
    // occurrences in the censored text are its occurrences in the original text that
    // no earlier replacement touched, unless the word itself contains "*". Only the words
    // found, and the words with "*", are visited, in list order.
    std::vector<bool> changed;
    bool anyChanged = false;
    auto censor = [&](int32_t start, int32_t len) {
        if (changed.empty()) changed.assign(t.size(), false);
        for (int32_t k = start; k < start + len; ++k) {
            if (t[static_cast<size_t>(k)] != u'*') {
                changed[static_cast<size_t>(k)] = true;
                anyChanged = true;
            }
            t[static_cast<size_t>(k)] = u'*';
        }
    };
    size_t m = 0;
    size_t s = 0;
    while (m < matches.size() || s < starWords_.size()) {
        const int32_t nextMatched = m < matches.size() ? matches[m].word : INT32_MAX;
        const int32_t nextStar = s < starWords_.size() ? starWords_[s] : INT32_MAX;
        const int32_t w = std::min(nextMatched, nextStar);
        const std::u16string& word = words_[static_cast<size_t>(w)];
        const int32_t len = static_cast<int32_t>(word.size());
        const size_t first = m;
        while (m < matches.size() && matches[m].word == w) ++m;
        if (w == nextStar) {
            ++s;
            // Rare: search the current text directly, left to right, without overlaps. While
            // nothing is censored the text is the original, where the automaton saw no match
            // unless it listed one.
            if (!anyChanged && first == m) continue;
            for (size_t pos = t.find(word); pos != std::u16string::npos; pos = t.find(word, pos + word.size()))
                censor(static_cast<int32_t>(pos), len);
            continue;
        }
        int32_t nextFree = 0;  // replacements do not overlap: the scan resumes after each
        for (size_t k = first; k < m; ++k) {
            const int32_t end = matches[k].end;
            const int32_t start = end - len + 1;
            if (start < nextFree) continue;
            bool intact = true;
            if (anyChanged)
                for (int32_t q = start; q <= end && intact; ++q) intact = !changed[static_cast<size_t>(q)];
            if (!intact) continue;
            censor(start, len);
            nextFree = end + 1;
        }
    }
    return ToUtf8(t);
}

bool WordFilter::Check(const std::string& text) const {
    if (text.empty() || words_.empty()) return true;
    const std::u16string t = ToUtf16(text);
    int32_t node = 0;
    for (char16_t u : t) {
        node = Step(node, u);
        const Node& n = nodes_[static_cast<size_t>(node)];
        if (n.word >= 0 || n.outputLink >= 0) return false;
    }
    return true;
}

}  // namespace game
