#include "src/text/WordFilter.h"

#include <algorithm>
#include <deque>

namespace game {

std::u16string WordFilter::ToUtf16(const std::string& s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && cont(1)) {
            cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3F);
            len = 2;
            if (cp < 0x80) cp = 0xFFFD;
        } else if ((c & 0xF0) == 0xE0 && cont(1) && cont(2)) {
            cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3F);
            len = 3;
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        } else if ((c & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
            cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3F);
            len = 4;
            if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string WordFilter::ToUtf8(const std::u16string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // a lone surrogate cannot be written as UTF-8
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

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
