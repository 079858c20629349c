// Utils: texts, the e-mail pattern, the emoji test and the duration text.
#include <algorithm>
#include <stdexcept>

#include "engine/core/Format.h"
#include "engine/reflect/ValueFormat.h"
#include "src/utils/StringUtil.h"
#include "src/storage/TextDecode.h"
#include "src/storage/UnicodeClass.h"
#include "src/utils/Utils.h"

namespace game {
namespace {

bool IsDigit(char16_t u) {
    return u >= '0' && u <= '9';
}
bool IsAsciiLetter(char16_t u) {
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// The last part of the address: 2 to 4 ASCII letters or 1 to 3 digits.
bool IsTopLevel(std::u16string_view s) {
    // "com" and "255" pass; "museum" is too long and "1234" has a digit too many.
    if (s.size() >= 2 && s.size() <= 4 && std::all_of(s.begin(), s.end(), IsAsciiLetter)) return true;
    return !s.empty() && s.size() <= 3 && std::all_of(s.begin(), s.end(), IsDigit);
}

// "[" then three groups of 1 to 3 digits, each followed by ".", then the last part.
bool IsBracketedAddress(std::u16string_view s) {
    if (s.empty() || s.front() != '[') return false;
    s.remove_prefix(1);
    for (int group = 0; group < 3; ++group) {
        // Counting stops at a fourth digit, which is enough to refuse the group without walking a
        // long run.
        size_t n = 0;
        while (n < s.size() && n < 4 && IsDigit(s[n])) ++n;
        if (n == 0 || n > 3 || n >= s.size() || s[n] != '.') return false;
        s.remove_prefix(n + 1);
    }
    return IsTopLevel(s);
}

// One or more labels of word characters and "-", each followed by ".", then the last part.
bool IsDomain(std::u16string_view s) {
    const size_t lastDot = s.rfind(u'.');
    if (lastDot == std::u16string_view::npos || !IsTopLevel(s.substr(lastDot + 1))) return false;
    size_t start = 0;
    // Each label ends at a dot no later than lastDot, so find cannot miss. In "a.bc.com" lastDot
    // is 4: the labels are "a" and "bc", then start becomes 5 and the loop ends.
    while (start <= lastDot) {
        const size_t dot = s.find(u'.', start);
        if (dot == start) return false;  // empty label
        for (size_t i = start; i < dot; ++i)
            if (!text::IsWordUnit(s[i]) && s[i] != '-') return false;
        start = dot + 1;
    }
    return true;
}

}  // namespace

// Gives what follows the last underscore: "item_12_7" gives "7", "item_" gives an empty text, and
// a text without an underscore comes back whole.
std::string Utils::Uid(const std::string& text) {
    const size_t at = text.rfind('_');
    return at == std::string::npos ? text : text.substr(at + 1);
}

std::string Utils::Encode(const std::string& text) {
    return Base64Encode(text);
}

std::string Utils::Decode(const std::string& base64) {
    std::string compact;
    compact.reserve(base64.size());
    // Blanks and line breaks are dropped first, so Base64 wrapped over several lines decodes like
    // one unbroken line.
    for (char c : base64)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact += c;
    auto bytes = Base64Decode(compact);
    if (!bytes) throw std::invalid_argument("Decode: the text is not Base64");
    return StringUtil::ConvertToUtf8(*bytes);
}

std::vector<std::string> Utils::String2Array(const std::string& text) {
    std::vector<std::string> out;
    // Splits by UTF-16 unit, not by character: one beyond U+FFFF yields two entries, one for each
    // surrogate.
    for (char16_t u : text::Utf16FromUtf8(text))
        out.push_back(text::Utf8FromUtf16(std::u16string_view(&u, 1)));
    return out;
}

std::string Utils::StringFormat(const std::string& format, std::span<const engine::Value> args) {
    return engine::FormatValues(format, args);
}

std::string Utils::StringReplace(const std::string& text, const std::string& from, const std::string& to) {
    // An empty pattern is found at every position without moving pos forward, so the loop below
    // would never end.
    if (from.empty()) return text;
    std::string out;
    size_t pos = 0;
    // The search goes on behind the match in the source text, so inserted text is not searched
    // again: "aaa" with "aa" replaced by "b" gives "ba".
    for (size_t at; (at = text.find(from, pos)) != std::string::npos; pos = at + from.size()) {
        out.append(text, pos, at - pos);
        out += to;
    }
    out.append(text, pos);
    return out;
}

// ^([\w-\.]+)@((\[[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.)|(([\w-]+\.)+))([a-zA-Z]{2,4}|[0-9]{1,3})(\]?)$
// matched by hand over UTF-16 units, in one pass without backtracking. Neither part may hold
// "@", so the text splits at its only "@"; "$" also matches before a final line feed.
bool Utils::IsEmail(const std::string& text) {
    std::u16string units = text::Utf16FromUtf8(text);
    std::u16string_view s = units;
    if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    const size_t at = s.find(u'@');
    if (at == std::u16string_view::npos || at == 0 || s.find(u'@', at + 1) != std::u16string_view::npos)
        return false;
    for (size_t i = 0; i < at; ++i)
        if (!text::IsWordUnit(s[i]) && s[i] != '-' && s[i] != '.') return false;
    std::u16string_view host = s.substr(at + 1);
    // The pattern allows the closing bracket after either form of host, so it is cut before both
    // checks.
    if (!host.empty() && host.back() == ']') host.remove_suffix(1);
    return IsBracketedAddress(host) || IsDomain(host);
}

bool Utils::IsEmojiCharacter(char16_t c) {
    // What remains outside these ranges are the surrogates 0xD800 to 0xDFFF, 0xFFFE, 0xFFFF and
    // the control codes other than null, tab, line feed and carriage return. A symbol held in a
    // single unit, such as 0x2600, counts as plain.
    const bool plain = c == 0x0 || c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                       (c >= 0xE000 && c <= 0xFFFD);
    return !plain;
}

std::string Utils::GetTimeFormat(int32_t s) {
    // Each unit is what the larger ones leave over. For 93784: d is 1, h is 26 - 24 = 2, m is 1563
    // - 1560 = 3 and r is 4.
    const int32_t d = s / 86400;
    const int32_t h = s / 3600 - d * 24;
    const int32_t m = s / 60 - (s / 3600) * 60;
    const int32_t r = s % 60;
    std::string out;
    // From one day up the seconds are left out, so 93784 gives "1d 2h 3m". Zero parts are skipped:
    // 3605 gives "1h 5s".
    if (s >= 86400) {
        engine::FormatTo(out, "{0}d", d);
        if (h > 0) engine::FormatTo(out, " {0}h", h);
        if (m > 0) engine::FormatTo(out, " {0}m", m);
    } else if (h > 0) {
        engine::FormatTo(out, "{0}h", h);
        if (m > 0) engine::FormatTo(out, " {0}m", m);
        if (r > 0) engine::FormatTo(out, " {0}s", r);
    } else if (m > 0) {
        engine::FormatTo(out, "{0}m", m);
        if (r > 0) engine::FormatTo(out, " {0}s", r);
    } else {
        // Written even when zero, so a duration of 0 reads "0s" and not an empty text.
        engine::FormatTo(out, "{0}s", r);
    }
    return out;
}

}  // namespace game
