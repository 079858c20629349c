#include "src/text/WordFilter.h"

#include <algorithm>
#include <bit>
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
    const Node& n = nodes_[static_cast<size_t>(node)];
    if (unit < 128) {
        const uint64_t word = n.ascii[unit >> 6];
        const uint64_t bit = uint64_t{1} << (unit & 63);
        if (!(word & bit)) return -1;
        const int below = (unit >= 64 ? std::popcount(n.ascii[0]) : 0) + std::popcount(word & (bit - 1));
        return edgeTargets_[n.firstEdge + static_cast<uint32_t>(below)];
    }
    const size_t begin = n.firstEdge;
    const size_t end = nodes_[static_cast<size_t>(node) + 1].firstEdge;
    const char16_t* units = edgeUnits_.data();
    const char16_t* it = std::lower_bound(units + begin, units + end, unit);
    return it != units + end && *it == unit ? edgeTargets_[static_cast<size_t>(it - units)] : -1;
}

int32_t WordFilter::Step(int32_t node, char16_t unit) const {
    while (true) {
        if (unit < 128 && static_cast<size_t>(node) < denseCount_)
            return dense_[static_cast<size_t>(node) * rowWidth_ + asciiClass_[unit]];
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
            if (u < 128) nodes_[i].ascii[u >> 6] |= uint64_t{1} << (u & 63);
            edgeUnits_.push_back(u);
            edgeTargets_.push_back(renumber[static_cast<size_t>(child)]);
        }
    }
    nodes_.back().firstEdge = static_cast<uint32_t>(edgeUnits_.size());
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
    for (size_t e = 0; e < edgeUnits_.size(); ++e)
        if (edgeUnits_[e] < 128 && asciiClass_[edgeUnits_[e]] == 0)
            asciiClass_[edgeUnits_[e]] = static_cast<uint8_t>(rowWidth_++);
    // Rows in breadth-first order: a row's fail targets are nearer the root, so theirs are done.
    const size_t dense = std::min(order.size(), std::max<size_t>(1024, kDenseBytes / (rowWidth_ * sizeof(int32_t))));
    std::vector<int32_t> rows(dense * rowWidth_, 0);
    for (size_t n = 0; n < dense; ++n)
        for (char16_t u = 0; u < 128; ++u) {
            const uint8_t c = asciiClass_[u];
            if (c == 0) continue;  // no edge anywhere: back to the root
            const int32_t child = Child(static_cast<int32_t>(n), u);
            rows[n * rowWidth_ + c] =
                child >= 0 ? child : n == 0 ? 0 : rows[static_cast<size_t>(nodes_[n].fail) * rowWidth_ + c];
        }
    dense_ = std::move(rows);
    denseCount_ = dense;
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
    // no earlier replacement touched, unless the word itself contains "*".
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
    auto length = [&](const Match& m) { return static_cast<int32_t>(words_[static_cast<size_t>(m.word)].size()); };
    // The occurrences of matches[first, last), ordered by word then end, replaced word by
    // word, each left to right without overlaps.
    auto replaceInOrder = [&](size_t first, size_t last) {
        for (size_t m = first; m < last;) {
            const int32_t len = length(matches[m]);
            const int32_t w = matches[m].word;
            int32_t nextFree = 0;  // replacements do not overlap: the scan resumes after each
            for (; m < last && matches[m].word == w; ++m) {
                const int32_t end = matches[m].end;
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
    };
    auto byWordThenEnd = [](const Match& a, const Match& b) {
        return a.word != b.word ? a.word < b.word : a.end < b.end;
    };
    if (starWords_.empty()) {
        // Occurrences that share no unit with any other cannot be changed by the order of the
        // words: each is replaced as found. Only groups of overlapping ones are put in list
        // order, each on its own (a replacement changes nothing outside its group).
        struct Group {
            size_t first;  // matches[first, next group's first)
            int32_t start, end;
        };
        std::vector<Group> groups;  // disjoint, in text order
        // Matches come by end, so a new one can only reach back: into the last groups.
        for (size_t m = 0; m < matches.size(); ++m) {
            Group g{m, matches[m].end - length(matches[m]) + 1, matches[m].end};
            while (!groups.empty() && g.start <= groups.back().end) {
                g.first = groups.back().first;
                g.start = std::min(g.start, groups.back().start);
                groups.pop_back();
            }
            groups.push_back(g);
        }
        for (size_t k = 0; k < groups.size(); ++k) {
            const size_t first = groups[k].first;
            const size_t last = k + 1 < groups.size() ? groups[k + 1].first : matches.size();
            if (last - first == 1) {
                censor(groups[k].start, length(matches[first]));
                continue;
            }
            std::sort(matches.begin() + static_cast<std::ptrdiff_t>(first),
                      matches.begin() + static_cast<std::ptrdiff_t>(last), byWordThenEnd);
            replaceInOrder(first, last);
        }
        return ToUtf8(t);
    }
    // With words holding "*", every word found and every word with "*" is visited in list order.
    std::sort(matches.begin(), matches.end(), byWordThenEnd);
    size_t m = 0;
    size_t s = 0;
    while (m < matches.size() || s < starWords_.size()) {
        const int32_t nextMatched = m < matches.size() ? matches[m].word : INT32_MAX;
        const int32_t nextStar = s < starWords_.size() ? starWords_[s] : INT32_MAX;
        const int32_t w = std::min(nextMatched, nextStar);
        const size_t first = m;
        while (m < matches.size() && matches[m].word == w) ++m;
        if (w != nextStar) {
            replaceInOrder(first, m);
            continue;
        }
        ++s;
        // Search the current text directly, left to right, without overlaps. While nothing is
        // censored the text is the original, where the automaton saw no match unless it listed one.
        if (!anyChanged && first == m) continue;
        const std::u16string& word = words_[static_cast<size_t>(w)];
        for (size_t pos = t.find(word); pos != std::u16string::npos; pos = t.find(word, pos + word.size()))
            censor(static_cast<int32_t>(pos), static_cast<int32_t>(word.size()));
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
