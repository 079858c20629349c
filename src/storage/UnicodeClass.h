#pragma once
// Character classes of single UTF-16 units, from the Unicode character database (14.0).
// Surrogate halves belong to no class.
namespace game::text {

// A number character: decimal digit, letter number or other number (Nd, Nl, No).
bool IsNumberUnit(char16_t unit);
// A word character of regular expressions: a letter, a non-spacing mark, a decimal digit or
// a connector punctuation (L, Mn, Nd, Pc).
bool IsWordUnit(char16_t unit);

}  // namespace game::text
