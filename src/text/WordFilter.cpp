#include "src/text/WordFilter.h"

#include <algorithm>
#include <deque>

#include "src/storage/TextDecode.h"

namespace game {

std::u16string WordFilter::ToUtf16(const std::string& s) { return text::Utf16FromUtf8(s); }

std::string WordFilter::ToUtf8(const std::u16string& s) { return text::Utf8FromUtf16(s); }

int32_t WordFilter::Child(int32_t node, char16_t unit) const {
    const auto& next = nodes_[static_cast<size_t>(node)].next;
    auto it = std::lower_bound(next.begin(), next.end(), unit,
                               [](const std::pair<char16_t, int32_t>& p, char16_t u) { return p.first < u; });
    return it != next.end() && it->first == unit ? it->second : -1;
}

WordFilter::WordFilter(const std::vector<std::string>& words) {
    nodes_.emplace_back();
    for (const std::string& w8 : words) {
        std::u16string w = ToUtf16(w8);
        if (w.empty()) continue;
        const int32_t index = static_cast<int32_t>(words_.size());
        words_.push_back(w);
        hasStar_.push_back(w.find(u'*') != std::u16string::npos);
        int32_t node = 0;
        for (char16_t u : w) {
            int32_t child = Child(node, u);
            if (child < 0) {
                child = static_cast<int32_t>(nodes_.size());
                nodes_.emplace_back();
                auto& next = nodes_[static_cast<size_t>(node)].next;
                next.insert(std::upper_bound(next.begin(), next.end(), std::make_pair(u, INT32_MIN)),
                            {u, child});
            }
            node = child;
        }
        if (nodes_[static_cast<size_t>(node)].word < 0) nodes_[static_cast<size_t>(node)].word = index;
    }
    // Failure and output links, breadth first.
    std::deque<int32_t> queue;
    for (auto [u, child] : nodes_[0].next) queue.push_back(child);
    while (!queue.empty()) {
        const int32_t node = queue.front();
        queue.pop_front();
        for (auto [u, child] : nodes_[static_cast<size_t>(node)].next) {
            int32_t f = nodes_[static_cast<size_t>(node)].fail;
            int32_t target = -1;
            while (true) {
                target = Child(f, u);
                if (target >= 0 || f == 0) break;
                f = nodes_[static_cast<size_t>(f)].fail;
            }
            if (target < 0 || target == child) target = 0;
            Node& c = nodes_[static_cast<size_t>(child)];
            c.fail = target;
            const Node& t = nodes_[static_cast<size_t>(target)];
            c.outputLink = t.word >= 0 ? target : t.outputLink;
            queue.push_back(child);
        }
    }
}

std::vector<std::vector<int32_t>> WordFilter::FindAll(const std::u16string& text) const {
    std::vector<std::vector<int32_t>> ends(words_.size());
    int32_t node = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(text.size()); ++i) {
        const char16_t u = text[static_cast<size_t>(i)];
        while (true) {
            const int32_t next = Child(node, u);
            if (next >= 0) {
                node = next;
                break;
            }
            if (node == 0) break;
            node = nodes_[static_cast<size_t>(node)].fail;
        }
        for (int32_t out = nodes_[static_cast<size_t>(node)].word >= 0 ? node : nodes_[static_cast<size_t>(node)].outputLink;
             out >= 0; out = nodes_[static_cast<size_t>(out)].outputLink)
            ends[static_cast<size_t>(nodes_[static_cast<size_t>(out)].word)].push_back(i);
    }
    return ends;
}

std::string WordFilter::Process(const std::string& text) const {
    if (text.empty() || words_.empty()) return text;
    std::u16string t = ToUtf16(text);
    const std::vector<std::vector<int32_t>> ends = FindAll(t);
    // Censoring keeps every position in place (one "*" per unit), so each word's
    // occurrences in the censored text are its occurrences in the original text that
    // no earlier replacement touched, unless the word itself contains "*".
    std::vector<bool> changed(t.size(), false);
    for (size_t w = 0; w < words_.size(); ++w) {
        const std::u16string& word = words_[w];
        const int32_t len = static_cast<int32_t>(word.size());
        auto censor = [&](int32_t start) {
            for (int32_t k = start; k < start + len; ++k) {
                if (t[static_cast<size_t>(k)] != u'*') changed[static_cast<size_t>(k)] = true;
                t[static_cast<size_t>(k)] = u'*';
            }
        };
        if (hasStar_[w]) {
            // Rare: search the current text directly, left to right, without overlaps.
            for (size_t pos = t.find(word); pos != std::u16string::npos; pos = t.find(word, pos + word.size()))
                censor(static_cast<int32_t>(pos));
            continue;
        }
        int32_t nextFree = 0;  // replacements do not overlap: the scan resumes after each
        for (int32_t end : ends[w]) {
            const int32_t start = end - len + 1;
            if (start < nextFree) continue;
            bool intact = true;
            for (int32_t k = start; k <= end && intact; ++k) intact = !changed[static_cast<size_t>(k)];
            if (!intact) continue;
            censor(start);
            nextFree = end + 1;
        }
    }
    return ToUtf8(t);
}

bool WordFilter::Check(const std::string& text) const {
    if (text.empty() || words_.empty()) return true;
    const auto ends = FindAll(ToUtf16(text));
    return std::all_of(ends.begin(), ends.end(), [](const auto& e) { return e.empty(); });
}

}  // namespace game
