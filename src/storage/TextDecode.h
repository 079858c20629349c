#pragma once
// Decoding of the settings and table files: UTF-8 with every invalid sequence replaced
// by U+FFFD (one per maximal invalid part), and the line rules both formats share.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace game::text {

bool IsValidUtf8(std::string_view bytes);
// Length of the well-formed UTF-8 sequence starting at s[i] (of n bytes), 0 if there is none.
size_t Utf8SequenceLength(const unsigned char* s, size_t n, size_t i);
// `bytes` with invalid sequences replaced; a leading byte-order mark is dropped.
std::string DecodeUtf8(std::string_view bytes);

// UTF-16 code units of UTF-8 text, invalid sequences replaced by U+FFFD as DecodeUtf8
// replaces them (a byte-order mark is kept: this is text, not a file).
std::u16string Utf16FromUtf8(std::string_view bytes);
// UTF-8 of UTF-16 code units; a lone surrogate becomes U+FFFD.
std::string Utf8FromUtf16(std::u16string_view units);

inline std::string_view AsChars(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Calls `onLine(line)` for every non-empty line: split at LF, the CR of a CR LF pair
// removed. Returns the number of lines passed.
template <class F>
size_t ForEachLine(std::string_view text, F&& onLine) {
    size_t count = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        size_t stop = end;
        if (end < text.size() && stop > pos && text[stop - 1] == '\r') --stop;
        if (stop > pos) {
            ++count;
            onLine(text.substr(pos, stop - pos));
        }
        pos = next;
    }
    return count;
}

// Removes white space (as the platform's string trim knows it, Unicode spaces included)
// from both ends.
std::string_view Trim(std::string_view s);

}  // namespace game::text
