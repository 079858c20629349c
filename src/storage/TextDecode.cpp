/*
 * Converts text between UTF-8 and UTF-16, checks and repairs UTF-8, and trims Unicode white space.
 * Checking, repair and conversion from UTF-8 share one strict test, SequenceAt, so they agree on
 * what is well formed and on how many bytes one replacement character stands for. Trim uses looser
 * decoders that take the bytes as valid, so text from a file should pass through DecodeUtf8 first.
 * Nothing is remembered between calls.
 */
#include "src/storage/TextDecode.h"

#include <cstring>

namespace game::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Length of the well-formed sequence at `i`, or 0 if it is not one; on failure `bad` is
// the length of the maximal invalid part to replace.
size_t SequenceAt(const unsigned char* s, size_t n, size_t i, size_t& bad) {
    unsigned char b = s[i];
    size_t need;
    // These bounds hold for the first continuation byte only, then widen to 80..BF. The narrowed
    // cases shut out overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4): ED
    // A0 80 fails because A0 is above 9F.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b == 0xE0) {
        need = 2, lo = 0xA0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
        need = 2;
    } else if (b == 0xED) {
        need = 2, hi = 0x9F;
    } else if (b == 0xF0) {
        need = 3, lo = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
        need = 3;
    } else if (b == 0xF4) {
        need = 3, hi = 0x8F;
    } else {
        // Stray continuation bytes, C0, C1 and F5 to FF end up here. So does ASCII, which is why
        // the loops below deal with bytes under 0x80 before they call this.
        bad = 1;
        return 0;
    }
    size_t j = i + 1;
    for (size_t k = 0; k < need; ++k, ++j) {
        if (j >= n || s[j] < lo || s[j] > hi) {
            // The byte that did not fit is left out of the bad part and is examined afresh: E2 82
            // 41 gives bad = 2, and the 41 survives as a letter. The result is at least 1, so
            // callers always move forward.
            bad = j - i;
            return 0;
        }
        lo = 0x80, hi = 0xBF;
    }
    return j - i;
}

bool IsAscii8(const unsigned char* p) {
    uint64_t w;
    // The copy allows an address that is not aligned to eight bytes. The mask tests the top bit of
    // every byte, so byte order does not matter.
    std::memcpy(&w, p, 8);
    return (w & 0x8080808080808080ull) == 0;
}

}  // namespace

std::u16string Utf16FromUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    // Never more units than bytes: written by index, cut to size at the end.
    std::u16string out(n, u'\0');
    // Writes are not bounds-checked and rely on that size: one to three bytes give one unit, four
    // bytes give two, and an invalid part gives one.
    char16_t* o = out.data();
    size_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            *o++ = static_cast<char16_t>(s[i++]);
            continue;
        }
        size_t bad = 0;
        const size_t len = SequenceAt(s, n, i, bad);
        if (len == 0) {
            *o++ = u'\uFFFD';
            i += bad;
            continue;
        }
        // The lead byte keeps 5, 4 or 3 payload bits and each later byte adds 6: E2 82 AC goes
        // 0x2, 0x82, 0x20AC.
        uint32_t cp = s[i] & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        i += len;
        if (cp >= 0x10000) {
            // Above the 16-bit range the value is split into a surrogate pair: U+1F600 leaves
            // 0xF600, which gives D83D and DE00.
            cp -= 0x10000;
            *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            *o++ = static_cast<char16_t>(cp);
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

std::string Utf8FromUtf16(std::u16string_view s) {
    // At most three bytes per unit (a pair of two units takes four).
    std::string out(s.size() * 3, '\0');
    char* o = out.data();
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        if (cp < 0x80) {
            *o++ = static_cast<char>(cp);
            continue;
        }
        // Only a high surrogate directly followed by a low one makes a pair, and the extra
        // increment then skips the second unit. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x800) {
            *o++ = static_cast<char>(0xC0 | (cp >> 6));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (cp >> 12));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (cp >> 18));
            *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

// Returns 0 for an ASCII byte too, since SequenceAt knows only the multi-byte forms. The index
// must be below n.
size_t Utf8SequenceLength(const unsigned char* s, size_t n, size_t i) {
    size_t bad;
    return SequenceAt(s, n, i, bad);
}

bool IsValidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        // Skips plain ASCII eight bytes at a time; a block with a higher byte, or a tail shorter
        // than eight, is walked one step at a time.
        if (i + 8 <= n && IsAscii8(s + i)) {
            i += 8;
            continue;
        }
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        size_t bad;
        size_t len = SequenceAt(s, n, i, bad);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string DecodeUtf8(std::string_view bytes) {
    // Text shorter than three bytes simply compares unequal, as substr stops at the end.
    if (bytes.substr(0, 3) == kBom) bytes.remove_prefix(3);
    if (IsValidUtf8(bytes)) return std::string(bytes);
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    std::string out;
    // A replacement takes three bytes, so one-byte invalid parts make the output longer than the
    // input; the reserve is an estimate and the string may grow past it.
    out.reserve(n + 16);
    size_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            out += static_cast<char>(s[i++]);
            continue;
        }
        size_t bad;
        size_t len = SequenceAt(s, n, i, bad);
        if (len == 0) {
            out += kReplacement;
            i += bad;
        } else {
            out.append(bytes.data() + i, len);
            i += len;
        }
    }
    return out;
}

namespace {

// Decodes the code point ending at `end` (exclusive) in valid UTF-8; sets its length.
uint32_t LastCodePoint(std::string_view s, size_t end, size_t& len) {
    // The end must be above 0, which Trim ensures. The loop steps back over continuation bytes
    // (10xxxxxx) to the lead byte, three steps at most.
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    len = end - start;
    auto b = static_cast<unsigned char>(s[start]);
    if (len == 1) return b;
    uint32_t cp = b & (0xFF >> (len + 1));
    for (size_t k = start + 1; k < end; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
    return cp;
}

uint32_t FirstCodePoint(std::string_view s, size_t start, size_t& len) {
    auto b = static_cast<unsigned char>(s[start]);
    len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The length comes from the lead byte alone, so a sequence cut off by the end of the text is
    // shortened here to avoid reading past it.
    if (start + len > s.size()) len = s.size() - start;
    if (len == 1) return b;
    uint32_t cp = b & (0xFF >> (len + 1));
    for (size_t k = start + 1; k < start + len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
    return cp;
}

// Zero-width characters such as U+200B and U+FEFF are not in the set, so Trim stops at them.
bool IsSpace(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

// The result is a view into the caller's text and lives no longer than it. Text of white space
// alone is used up by the first loop, leaving an empty view.
std::string_view Trim(std::string_view s) {
    size_t start = 0;
    size_t end = s.size();
    while (start < end) {
        size_t len;
        if (!IsSpace(FirstCodePoint(s, start, len))) break;
        start += len;
    }
    while (end > start) {
        size_t len;
        if (!IsSpace(LastCodePoint(s, end, len))) break;
        end -= len;
    }
    return s.substr(start, end - start);
}

}  // namespace game::text
