/*
 * Registers the static class "Utils" for scripts and implements its bit-flag and forbidden-word
 * helpers. The forbidden-word calls share a word list and the filter built from it; the first
 * non-empty text loads both, and they stay until MaskWordReset drops them. Script arguments
 * without a fixed type or count pass through small adapters, which turn them into spans, UTF-16
 * units or strings before the C++ function runs.
 */
#include "src/utils/Utils.h"

#include <stdexcept>
#include <utility>

#include "engine/platform/Application.h"
#include "engine/reflect/Registry.h"
#include "src/storage/TableUtil.h"
#include "src/storage/TextDecode.h"

namespace game {

// No value means the table has not been read yet; an empty list means it was read and gave no
// words.
std::optional<std::vector<std::string>> Utils::s_MaskWord;
// Built from s_MaskWord and dropped with it, so the two always describe the same list.
std::unique_ptr<WordFilter> Utils::filter_;

// The offset is reduced to 0 to 31, because shifting a 32-bit value by more is undefined. Flags 5
// with offset 2 give true, and offsets 8 to 31 give false, as a byte has no such bits.
bool Utils::get_sflag(uint8_t flags, int32_t offset) {
    return (static_cast<uint32_t>(flags) >> (static_cast<uint32_t>(offset) & 31u)) & 1u;
}

// Shifting as unsigned lets bit 31, the sign bit, be read like the others: flags -1 with offset 31
// give true. Offset 33 wraps round and reads bit 1.
bool Utils::get_int_sflag(int32_t flags, int32_t offset) {
    return (static_cast<uint32_t>(flags) >> (static_cast<uint32_t>(offset) & 31u)) & 1u;
}

// Returns the new flags and leaves the caller's value alone. Flags 1 with offset 2 give 5; offset
// 31 makes the result negative. A bit already set stays set.
int32_t Utils::set_int_sflag(int32_t flags, int32_t offset) {
    return static_cast<int32_t>(static_cast<uint32_t>(flags) | (1u << (static_cast<uint32_t>(offset) & 31u)));
}

void Utils::MaskWordInit() {
    if (s_MaskWord) return;
    s_MaskWord.emplace();  // empty first: a missing file is not tried again
    TableUtil table;
    // Without the table the list stays empty, and the filter then returns texts as they are and
    // finds nothing in them.
    if (table.OpenFromData("MaskWord.txt"))
        for (int32_t r = 0; r < table.GetRecordsNum(); ++r) {
            // The word is the first column. Row order is kept and matters: the filter replaces
            // words in list order, so where two overlap the earlier row wins.
            std::string word(table.GetValue(r, 0));
            if (!word.empty()) s_MaskWord->push_back(std::move(word));
        }
    // Built even from an empty list, because MaskWordProcess and MaskWordCheck use filter_ without
    // testing it.
    filter_ = std::make_unique<WordFilter>(*s_MaskWord);
}

// An empty text returns before the table is loaded, so it never costs the first read.
std::string Utils::MaskWordProcess(const std::string& text) {
    if (text.empty()) return text;
    MaskWordInit();
    return filter_->Process(text);
}

// True means that no forbidden word occurs, which holds for an empty text without loading
// anything.
bool Utils::MaskWordCheck(const std::string& text) {
    if (text.empty()) return true;
    MaskWordInit();
    return filter_->Check(text);
}

// Both must go together: MaskWordInit returns at once while the list is set, so dropping the
// filter alone would leave the next call with a null pointer. The next non-empty text reads the
// table again.
void Utils::MaskWordReset() {
    s_MaskWord.reset();
    filter_.reset();
}

namespace {
// Operations taking a text and then any number of values (StringFormat's arguments, a script
// function's arguments) are registered as one overload per count, which the scripts' overload
// choice by argument count then picks.
template <size_t>
using TrailingValue = const engine::Value&;

// Only declared here; the specialisation below exists to unpack the index sequence into I.
template <auto Fn, class Seq>
struct TrailingValuesN;
// Just the number of indices counts: each one stands for one more Value parameter, whatever its
// own number.
template <auto Fn, size_t... I>
struct TrailingValuesN<Fn, std::index_sequence<I...>> {
    static auto Call(const std::string& first, TrailingValue<I>... args) {
        // The extra first element keeps the array from having size zero when there are no trailing
        // values. The span skips it: three values make an array of four and a span of three.
        const engine::Value list[] = {engine::Value(), args...};
        return Fn(first, std::span<const engine::Value>(list + 1, sizeof...(I)));
    }
};

// The fold registers one overload for each N in the sequence, all under the same name, each taking
// the text and N values.
template <auto Fn, size_t... N>
void AddTrailingValues(engine::ClassBuilder<engine::StaticClass>& c, const std::string& name,
                       std::index_sequence<N...>) {
    (c.staticMethod(name, &TrailingValuesN<Fn, std::make_index_sequence<N>>::Call), ...);
}

// A single list is StringFormat's argument list itself.
std::string FormatWithValues(const std::string& format, std::span<const engine::Value> args) {
    // Only a list standing alone is spread out. A list next to other values stays one argument
    // among them.
    if (args.size() == 1 && args[0].isList()) return Utils::StringFormat(format, args[0].asList());
    return Utils::StringFormat(format, args);
}

// A UTF-16 unit given as its number, or as a text (its first unit; none is U+0000).
char16_t UnitOf(const engine::Value& v) {
    // The number is cut to its low 16 bits, so 65 gives "A", and so does 65601.
    if (v.isNumber() || v.isBool()) return static_cast<char16_t>(v.asInt());
    // A character outside the basic plane takes two units, and only its high surrogate is
    // returned.
    const std::u16string units = text::Utf16FromUtf8(v.isNil() ? std::string() : v.asString());
    return units.empty() ? u'\0' : units[0];
}

// A missing text (nil from a script) is "" for Process and false for Check.
engine::ClassRegistrar<engine::StaticClass> reg("Utils", [](engine::ClassBuilder<engine::StaticClass>& c) {
    // Conversions and numbers.
    c.staticMethod("Int", &Utils::Int);
    c.staticMethod("Float", &Utils::Float);
    c.staticMethod("Long", &Utils::Long);
    c.staticMethod("LongDivide", &Utils::LongDivide);
    c.staticMethod("LongCompare", &Utils::LongCompare);
    // Integers (both of the scripts' integer kind) draw an integer; anything else a float.
    c.staticMethod(
        "Random", +[](const engine::Value& min, const engine::Value& max) -> engine::Value {
            // Both ends must be integers: 1 and 6 draw an integer, while 1 and 6.0 held as a float
            // draw a float.
            if (min.isInt() && max.isInt())
                return Utils::Random(static_cast<int32_t>(min.asInt()), static_cast<int32_t>(max.asInt()));
            // Nil, texts and other values are refused here, before asNumber is called on them.
            if (!min.isNumber() || !max.isNumber())
                throw std::invalid_argument("Random: the range needs two numbers");
            return Utils::Random(static_cast<float>(min.asNumber()), static_cast<float>(max.asNumber()));
        });
    c.staticMethod("IsNumeric", &Utils::IsNumeric);
    c.staticMethod("IsNumber", &Utils::IsNumber);
    c.staticMethod("byteAndOp", &Utils::byteAndOp);
    c.staticMethod("IntAndOp", &Utils::IntAndOp);
    c.staticMethod("get_sflag", &Utils::get_sflag);
    c.staticMethod("get_int_sflag", &Utils::get_int_sflag);
    c.staticMethod("set_int_sflag", &Utils::set_int_sflag);
    // Texts.
    c.staticMethod("Uid", &Utils::Uid);
    c.staticMethod("Encode", &Utils::Encode);
    c.staticMethod("Decode", &Utils::Decode);
    c.staticMethod("String2Array", &Utils::String2Array);
    // The sequence runs from 0 to 16, so a format takes at most sixteen separate values; more have
    // to come as one list.
    AddTrailingValues<&FormatWithValues>(c, "StringFormat", std::make_index_sequence<17>{});
    c.staticMethod("StringReplace", &Utils::StringReplace);
    c.staticMethod("IsEmail", &Utils::IsEmail);
    c.staticMethod(
        "IsEmojiCharacter", +[](const engine::Value& unit) { return Utils::IsEmojiCharacter(UnitOf(unit)); });
    c.staticMethod("GetTimeFormat", &Utils::GetTimeFormat);
    // Time, device and console.
    c.staticMethod("GetTime", &Utils::GetTime);
    c.staticMethod("GetMillisecond", &Utils::GetMillisecond);
    c.staticMethod("MemSize", &Utils::MemSize);
    c.staticMethod("Vibrate", &Utils::Vibrate);
    c.staticMethod("Log", &Utils::Log);
    c.staticMethod("LogWarning", &Utils::LogWarning);
    c.staticMethod("LogError", &Utils::LogError);
    c.staticProperty<bool>("NetAvailable", &Utils::NetAvailable);
    c.staticProperty<bool>("IsWifi", &Utils::IsWifi);
    c.staticProperty<bool>("isLogin", &Utils::isLogin);
    c.staticProperty<bool>("isMain", &Utils::isMain);
    c.staticProperty<bool>("isFight", &Utils::isFight);
    // The lambda reads the variable when the getter runs; registering its value would freeze what
    // it held at start-up.
    c.staticProperty<engine::RuntimePlatform>("platform", [] { return engine::Application::platform; });
    c.staticProperty<bool>("isMobilePlatform", &engine::Application::isMobilePlatform);
    c.staticProperty<std::string>("operatingSystem", [] { return engine::SystemInfo::operatingSystem; });
    c.staticProperty<std::string>("deviceUniqueIdentifier",
                                  [] { return engine::SystemInfo::deviceUniqueIdentifier; });
    c.staticProperty<std::string>("deviceModel", [] { return engine::SystemInfo::deviceModel; });
    c.staticProperty<std::string>("systemLanguage", [] { return engine::Application::systemLanguage; });
    // Preferences of the signed-in account.
    c.staticMethod("GetKey", &Utils::GetKey);
    c.staticMethod("GetInt", &Utils::GetInt);
    c.staticMethod("GetString", &Utils::GetString);
    c.staticMethod("HasKey", &Utils::HasKey);
    c.staticMethod("SetInt", &Utils::SetInt);
    c.staticMethod("SetString", &Utils::SetString);
    c.staticMethod("RemoveData", &Utils::RemoveData);
    // Files.
    c.staticMethod("GetFileText", &Utils::GetFileText);
    c.staticMethod("Exists", &Utils::Exists);
    c.staticMethod("CreateDirectory", &Utils::CreateDirectory);
    c.staticMethod("GetFiles", &Utils::GetFiles);
    c.staticMethod("GetFilesNum", &Utils::GetFilesNum);
    c.staticMethod("FileTimeString", &Utils::FileTimeString);
    c.staticMethod("FileTimeInt", &Utils::FileTimeInt);
    c.staticMethod("FileSize", &Utils::FileSize);
    // Scene tree.
    c.staticMethod("Child", &Utils::Child);
    c.staticMethod("Peer", &Utils::Peer);
    // LoadAsset is overloaded, so its address alone is ambiguous; the written signature picks the
    // version. Both versions take two arguments and share one name, differing in the first: a
    // bundle or a string.
    c.staticMethod<engine::GameObject*(engine::AssetBundle*, const std::string&)>("LoadAsset",
                                                                                  &Utils::LoadAsset);
    c.staticMethod<engine::GameObject*(const std::string&, const std::string&)>("LoadAsset",
                                                                                &Utils::LoadAsset);
    c.staticMethod("ClearMemory", &Utils::ClearMemory);
    // Zero to eight values can follow the function's name.
    AddTrailingValues<&Utils::ExcuteLuaFunction>(c, "ExcuteLuaFunction", std::make_index_sequence<9>{});
    c.staticMethod("ClearChild", &Utils::ClearChild);
    c.staticMethod("ChangeLayer", &Utils::ChangeLayer);
    c.staticMethod("AddComponent", &Utils::AddComponent);
    c.staticMethod("TrackLog", &Utils::TrackLog);
    c.staticMethod("TrackOver", &Utils::TrackOver);
    // Digests and packing.
    c.staticMethod("md5", &Utils::md5);
    c.staticMethod("HashToMD5Hex", &Utils::HashToMD5Hex);
    c.staticMethod("md5file", &Utils::md5file);
    c.staticMethod("Compress", &Utils::Compress);
    c.staticMethod("Decompress", &Utils::Decompress);
    c.staticMethod("CompressFile", &Utils::CompressFile);
    c.staticMethod("DecompressFile", &Utils::DecompressFile);
    // Forbidden words.
    c.staticMethod("MaskWordInit", &Utils::MaskWordInit);
    c.staticMethod(
        "MaskWordProcess", +[](engine::Value text) -> std::string {
            return text.isNil() ? std::string() : Utils::MaskWordProcess(text.asString());
        });
    // Nil gives false while an empty text gives true, so the two are not interchangeable here.
    c.staticMethod(
        "MaskWordCheck",
        +[](engine::Value text) { return !text.isNil() && Utils::MaskWordCheck(text.asString()); });
});
}  // namespace

}  // namespace game
