/*
 * Adds and removes the script mask: XOR with the same byte undoes itself, and the two-byte marker
 * tells scrambled input from plain.
 */
#include "src/script/ScriptMask.h"

namespace game {

std::vector<uint8_t> ScrambleScript(std::span<const uint8_t> plain) {
    std::vector<uint8_t> out;
    out.reserve(plain.size() + 2);
    out.push_back(kScriptMarker0);
    out.push_back(kScriptMarker1);
    for (uint8_t b : plain) out.push_back(static_cast<uint8_t>(b ^ kScriptMask));
    return out;
}

std::vector<uint8_t> DescrambleScript(std::vector<uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != kScriptMarker0 || bytes[1] != kScriptMarker1) return bytes;
    const size_t n = bytes.size();
    // Works in place, since each read is two bytes ahead of the write. 04 41 3B becomes 61 0A 0A.
    for (size_t i = 0; i + 2 < n; ++i) bytes[i] = static_cast<uint8_t>(bytes[i + 2] ^ kScriptMask);
    bytes[n - 2] = '\n';
    bytes[n - 1] = '\n';
    return bytes;
}

}  // namespace game
