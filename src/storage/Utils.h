#pragma once
// The scripts' utility operations. For now: digests, gzip packing and the forbidden-word filter.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/text/WordFilter.h"

namespace game {

class Utils {
public:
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
