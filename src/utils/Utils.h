#pragma once
// The scripts' static toolbox: conversions with the platform's rounding, time and duration
// texts, device facts, preferences scoped per account, file queries, scene-tree chores, bit
// operations, digests, gzip packing and the forbidden-word filter.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/AssetBundle.h"
#include "engine/reflect/Value.h"
#include "engine/scene/GameObject.h"
#include "src/text/WordFilter.h"

namespace game {

class Utils {
public:
    // --- conversions and numbers (UtilsConvert.cpp) ---
    // Numbers as the platform converts them: nil is 0, booleans are 0 or 1, a double rounds to
    // the nearest integer with halves to the even one, text is parsed (blanks and a sign
    // allowed, no fraction). Throws std::invalid_argument for text that is no number or a
    // value of another kind, std::out_of_range when the result does not fit.
    static int32_t Int(const engine::Value& value);
    static int64_t Long(const engine::Value& value);
    // To float32 first, then to 2 decimals with halves to the even digit. Text may carry a
    // fraction, an exponent and thousands separators.
    static float Float(const engine::Value& value);
    static double LongDivide(int64_t a, int64_t b) { return static_cast<double>(a) / static_cast<double>(b); }
    static bool LongCompare(int64_t a, int64_t b) { return a > b; }
    // Uniform in [min, max); min when the range is empty; (max, min] when max < min.
    static int32_t Random(int32_t min, int32_t max);
    // Uniform in [min, max], both ends included (either order).
    static float Random(float min, float max);
    // False for the empty text; true when every UTF-16 unit is a Unicode number character.
    static bool IsNumeric(const std::string& text);
    // True when no character lies outside "0" to "9" (so true for the empty text).
    static bool IsNumber(const std::string& text);
    static uint8_t byteAndOp(uint8_t a, uint8_t b) { return a & b; }
    static int32_t IntAndOp(int32_t a, int32_t b) { return a & b; }

    // --- texts (UtilsText.cpp) ---
    // The part after the last "_" (the whole text without one).
    static std::string Uid(const std::string& text);
    static std::string Encode(const std::string& text);
    // The text of Base64 (blanks ignored); invalid UTF-8 is replaced. Throws std::invalid_argument
    // for text that is not Base64.
    static std::string Decode(const std::string& base64);
    // One single-character text per UTF-16 unit (a lone surrogate half reads as U+FFFD, as
    // every text handed to the scripts does).
    static std::vector<std::string> String2Array(const std::string& text);
    // Composite formatting ("{0}", "{1:D2}", ...) of script values.
    static std::string StringFormat(const std::string& format, std::span<const engine::Value> args);
    // Every occurrence of `from` replaced, left to right; an empty `from` changes nothing.
    static std::string StringReplace(const std::string& text, const std::string& from, const std::string& to);
    static bool IsEmail(const std::string& text);
    // True for control characters other than NUL, tab, LF and CR, for surrogate halves and
    // for U+FFFE and U+FFFF.
    static bool IsEmojiCharacter(char16_t unit);
    // "1d 1h 1m", "1h 1s", "2m 5s", "0s": see docs/utilities.md.
    static std::string GetTimeFormat(int32_t seconds);

    // --- time, device and console (UtilsDevice.cpp) ---
    static int64_t GetTime();         // milliseconds since 1970-01-01 UTC
    static int32_t GetMillisecond();  // of the current local time
    static int32_t MemSize();         // system memory, MB
    static bool NetAvailable();
    static bool IsWifi();
    static bool isLogin();
    static bool isMain();
    static bool isFight();
    static void Vibrate();
    static void Log(const std::string& text);
    static void LogWarning(const std::string& text);
    static void LogError(const std::string& text);

    // --- preferences of the signed-in account (UtilsDevice.cpp) ---
    // Const.AppPrefix + Const.userid + "_" + key.
    static std::string GetKey(const std::string& key);
    static int32_t GetInt(const std::string& key);
    static std::string GetString(const std::string& key);
    static bool HasKey(const std::string& key);
    static void SetInt(const std::string& key, int32_t value);
    static void SetString(const std::string& key, const std::string& value);
    static void RemoveData(const std::string& key);

    // --- files (UtilsFiles.cpp). A path with no file there, including one that vanishes
    // while it is read, is missing: no text, size -1, time "" or 0, no entries. ---
    static std::optional<std::string> GetFileText(const std::string& path);
    // Whether a directory exists there.
    static bool Exists(const std::string& path);
    // Creates the directory and its parents; false when it does not exist afterwards.
    static bool CreateDirectory(const std::string& path);
    // Paths of the files directly in the directory (the directory path joined with each name,
    // in name order).
    static std::vector<std::string> GetFiles(const std::string& path);
    static int32_t GetFilesNum(const std::string& path);
    // Last write time, local, "yyyy-MM-dd HH:mm:ss".
    static std::string FileTimeString(const std::string& path);
    // Last write time, local, in seconds since 0001-01-01 00:00.
    static double FileTimeInt(const std::string& path);
    // Length in bytes (saturated at INT32_MAX).
    static int32_t FileSize(const std::string& path);

    // --- scene tree (UtilsScene.cpp). A node is a game object or any of its components. ---
    // The descendant at the slash-separated path, or none.
    static engine::GameObject* Child(engine::Object* node, const std::string& path);
    // The object at the path below the node's parent; none for a root.
    static engine::GameObject* Peer(engine::Object* node, const std::string& path);
    // Destroys every child (at the end of the frame), last first.
    static void ClearChild(engine::Object* node);
    // Sets the render layer of the node and every descendant, inactive ones included.
    static void ChangeLayer(engine::Object* node, int32_t layer);
    // Adds the component class whose script name is assembly + "." + name; none when unknown.
    static engine::Component* AddComponent(engine::Object* node, const std::string& assembly,
                                           const std::string& name);
    static void TrackLog() {}
    static void TrackOver() {}

    // --- assets and the script runtime (UtilsRuntime.cpp) ---
    // The template of that name from an open bundle (the bundle or its name), or none.
    static engine::GameObject* LoadAsset(engine::AssetBundle* bundle, const std::string& name);
    static engine::GameObject* LoadAsset(const std::string& bundleName, const std::string& name);
    // Destroys the loaded assets nothing refers to any more, then collects the scripts' garbage.
    static void ClearMemory();
    // Calls the script function of that name (a dotted path) with the arguments; its first
    // result, or nil when the name does not resolve (with the runtime's warning) or the call fails.
    static engine::Value ExcuteLuaFunction(const std::string& name, std::span<const engine::Value> args);

    // Native callers: every component of kind T is destroyed at once, then a fresh one is
    // added (so `instance` of a manager is never the old one).
    template <class T>
    static T* Add(engine::GameObject* go) {
        Del<T>(go);
        return go ? go->AddComponent<T>() : nullptr;
    }
    template <class T>
    static void Del(engine::GameObject* go) {
        if (!go) return;
        for (T* c : go->GetComponents<T>()) engine::DestroyImmediate(c);
    }
    // The T on the descendant at the path, or none.
    template <class T>
    static T* Get(engine::GameObject* go, const std::string& path) {
        engine::GameObject* child = Child(go, path);
        return child ? child->GetComponent<T>() : nullptr;
    }

    // MD5 of the text's bytes as 32 lower-case hexadecimal digits.
    static std::string md5(const std::string& text);
    static std::string HashToMD5Hex(const std::string& text) { return md5(text); }
    // MD5 of the file's bytes; throws "md5file() fail, error:..." when it cannot be read.
    static std::string md5file(const std::string& path);
    // gzip (default level) of the text, as standard Base64 with "=" fill.
    static std::string Compress(const std::string& text);
    // The reverse of Compress; none (and "Decompress---->>>>" + the input on the console) for bad input.
    static std::optional<std::string> Decompress(const std::string& base64);
    // Writes the gzip form of the input file to the output path; throws when it cannot.
    static void CompressFile(const std::string& inputPath, const std::string& outputPath);
    // The text of a gzip file; throws when it cannot be read or is not gzip.
    static std::string DecompressFile(const std::string& path);

    // Bit flags; offsets are taken modulo 32 on the value widened to 32 bits.
    static bool get_sflag(uint8_t flags, int32_t offset);
    static bool get_int_sflag(int32_t flags, int32_t offset);
    static int32_t set_int_sflag(int32_t flags, int32_t offset);

    // gzip and Base64 on their own, for native callers.
    static std::optional<std::string> Gzip(std::string_view bytes);
    static std::optional<std::string> Gunzip(std::string_view bytes);
    static std::string Base64Encode(std::string_view bytes);
    static std::optional<std::string> Base64Decode(std::string_view text);

    // The forbidden words in file order; absent until the first load.
    static std::optional<std::vector<std::string>> s_MaskWord;

    // Loads "MaskWord.txt" once (a missing file leaves the list empty; it is not read again).
    static void MaskWordInit();
    // The text with each forbidden word replaced by asterisks (one per UTF-16 unit).
    static std::string MaskWordProcess(const std::string& text);
    // True when the text contains no forbidden word.
    static bool MaskWordCheck(const std::string& text);
    // Forgets the list (tests; a new process).
    static void MaskWordReset();

private:
    static std::unique_ptr<WordFilter> filter_;
};

}  // namespace game
