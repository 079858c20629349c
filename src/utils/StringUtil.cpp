#include "src/utils/StringUtil.h"

#include <stdexcept>

#include "engine/reflect/Registry.h"
#include "src/storage/TextDecode.h"

namespace game {

std::string StringUtil::ConvertToUtf8(std::string_view text) {
    if (text::IsValidUtf8(text)) return std::string(text);
    return text::Utf8FromUtf16(text::Utf16FromUtf8(text));
}

std::string StringUtil::ByteToString(std::string_view bytes) {
    return ConvertToUtf8(bytes);
}

std::string StringUtil::ByteToString(const std::vector<uint8_t>& bytes) {
    return ConvertToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<uint8_t> StringUtil::StringToByte(const std::string& text) {
    // Texts from the scripts may hold any bytes: what goes out is always valid UTF-8.
    const std::string valid = ConvertToUtf8(text);
    return std::vector<uint8_t>(valid.begin(), valid.end());
}

namespace {
// Bytes come as a list of numbers (or a table of them); a script's byte string is accepted too.
std::string BytesToText(const engine::Value& bytes) {
    if (const std::string* s = bytes.getIf<std::string>()) return StringUtil::ConvertToUtf8(*s);
    std::vector<uint8_t> list;
    if (!engine::ValueTraits<std::vector<uint8_t>>::From(bytes, list))
        throw std::invalid_argument("ByteToString: the value is not a list of bytes");
    return StringUtil::ByteToString(list);
}

engine::ClassRegistrar<StringUtil, engine::Object> reg("StringUtil", [](engine::ClassBuilder<StringUtil>& c) {
    c.constructible();
    c.staticMethod("ByteToString", &BytesToText);
    c.staticMethod("StringToByte", &StringUtil::StringToByte);
    c.staticMethod(
        "ConvertToUtf8", +[](const std::string& text) { return StringUtil::ConvertToUtf8(text); });
});
}  // namespace

}  // namespace game
