#pragma once
// The one-byte mask of scrambled script files, shared by the loader and the packer.
// Scrambling keeps casual readers out of shipped scripts; it is not encryption.
#include <cstdint>
#include <span>
#include <vector>

namespace game {

inline constexpr uint8_t kScriptMask = 0x5A;
// A scrambled file starts with these two bytes.
inline constexpr uint8_t kScriptMarker0 = 0x04;
inline constexpr uint8_t kScriptMarker1 = 0x41;

// Scrambles a script: the marker, then every byte combined with the mask.
std::vector<uint8_t> ScrambleScript(std::span<const uint8_t> plain);
// Undoes it: same length as the input, the marker dropped and two line feeds added.
// Bytes without the marker come back unchanged.
std::vector<uint8_t> DescrambleScript(std::vector<uint8_t> bytes);

}  // namespace game
