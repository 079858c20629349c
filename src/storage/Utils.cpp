/*
 * Holds the bit-flag helpers and the forbidden-word filter, and registers the utility operations
 * for scripts. The filter is built on first use: processing or checking a non-empty text calls
 * MaskWordInit, which reads the words through TableUtil and builds filter_ from s_MaskWord. The
 * presence of s_MaskWord marks the load as done, so the two must be set and reset together.
 */
#include "src/storage/Utils.h"

#include "engine/reflect/Registry.h"
#include "src/storage/TableUtil.h"

namespace game {

std::optional<std::vector<std::string>> Utils::s_MaskWord;
std::unique_ptr<WordFilter> Utils::filter_;

bool Utils::get_sflag(uint8_t flags, int32_t offset) {
    // Shifting by 32 or more is undefined, hence the mask: offset 33 reads bit 1, and offsets 8 to
    // 31 read 0 from the widened byte.
    return (static_cast<uint32_t>(flags) >> (static_cast<uint32_t>(offset) & 31u)) & 1u;
}

bool Utils::get_int_sflag(int32_t flags, int32_t offset) {
    return (static_cast<uint32_t>(flags) >> (static_cast<uint32_t>(offset) & 31u)) & 1u;
}

int32_t Utils::set_int_sflag(int32_t flags, int32_t offset) {
    // The work is done unsigned so that offset 31 can set the sign bit.
    return static_cast<int32_t>(static_cast<uint32_t>(flags) | (1u << (static_cast<uint32_t>(offset) & 31u)));
}

void Utils::MaskWordInit() {
    if (s_MaskWord) return;
    s_MaskWord.emplace();  // empty first: a missing file is not tried again
    TableUtil table;
    if (table.OpenFromData("MaskWord.txt"))
        for (int32_t r = 0; r < table.GetRecordsNum(); ++r) {
            std::string word(table.GetValue(r, 0));
            if (!word.empty()) s_MaskWord->push_back(std::move(word));
        }
    // Built even when the list is empty, because the callers use filter_ without testing it.
    filter_ = std::make_unique<WordFilter>(*s_MaskWord);
}

std::string Utils::MaskWordProcess(const std::string& text) {
    // Returning here also spares the word file from being read for an empty text.
    if (text.empty()) return text;
    MaskWordInit();
    return filter_->Process(text);
}

bool Utils::MaskWordCheck(const std::string& text) {
    if (text.empty()) return true;
    MaskWordInit();
    return filter_->Check(text);
}

void Utils::MaskWordReset() {
    s_MaskWord.reset();
    filter_.reset();
}

namespace {
// A missing text (nil from a script) is "" for Process and false for Check.
engine::ClassRegistrar<engine::Object> reg("Utils", "", [](engine::ClassBuilder<engine::Object>& c) {
    c.staticClass();
    c.staticMethod("md5", &Utils::md5);
    c.staticMethod("HashToMD5Hex", &Utils::HashToMD5Hex);
    c.staticMethod("md5file", &Utils::md5file);
    c.staticMethod("Compress", &Utils::Compress);
    c.staticMethod("Decompress", +[](const std::string& text) -> engine::Value {
        // Bad input becomes an empty Value, which keeps it distinct from a text that unpacks to
        // nothing.
        auto out = Utils::Decompress(text);
        return out ? engine::Value(*out) : engine::Value();
    });
    c.staticMethod("CompressFile", &Utils::CompressFile);
    c.staticMethod("DecompressFile", &Utils::DecompressFile);
    c.staticMethod("get_sflag", &Utils::get_sflag);
    c.staticMethod("get_int_sflag", &Utils::get_int_sflag);
    c.staticMethod("set_int_sflag", &Utils::set_int_sflag);
    c.staticMethod("MaskWordInit", &Utils::MaskWordInit);
    // Takes a Value because the native method needs a string and could not be given nil.
    c.staticMethod("MaskWordProcess", +[](engine::Value text) -> std::string {
        return text.isNil() ? std::string() : Utils::MaskWordProcess(text.asString());
    });
    c.staticMethod("MaskWordCheck", +[](engine::Value text) {
        return !text.isNil() && Utils::MaskWordCheck(text.asString());
    });
});
}  // namespace

}  // namespace game
