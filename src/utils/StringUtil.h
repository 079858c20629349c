#pragma once
// Conversions between texts and their UTF-8 bytes. Texts are UTF-8 throughout; these make
// any bytes a valid text, the way a text decoder does.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"

namespace game {

class StringUtil : public engine::Object {
public:
    // The text of UTF-8 bytes; each invalid sequence becomes U+FFFD, a byte-order mark stays.
    static std::string ByteToString(std::string_view bytes);
    static std::string ByteToString(const std::vector<uint8_t>& bytes);
    // The UTF-8 bytes of the text, without a byte-order mark.
    static std::vector<uint8_t> StringToByte(const std::string& text);
    // The text encoded to UTF-8 and decoded again: invalid parts become U+FFFD.
    static std::string ConvertToUtf8(std::string_view text);
};

}  // namespace game
