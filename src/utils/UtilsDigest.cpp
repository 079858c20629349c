// Utils: MD5 digests and gzip with Base64.
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "engine/core/Debug.h"
#include "src/storage/FileUtil.h"
#include "src/storage/TextDecode.h"
#include "src/utils/Utils.h"

namespace game {
namespace {
// Computes MD5 digests as hexadecimal text and packs or unpacks gzip data, with Base64 as the text
// form. Compress runs Gzip and then Base64Encode, and Decompress undoes the two in reverse order;
// the file variants work on raw gzip bytes without Base64. The low-level gzip and Base64 steps
// report failure as an empty optional, which the file methods turn into exceptions and Decompress
// into a console line.
std::string Hex(const unsigned char* digest, unsigned int len) {
    static const char* digits = "0123456789abcdef";
    std::string out(len * 2, '0');
    for (unsigned int i = 0; i < len; ++i) {
        // The high half of the byte comes first and leading zeros stay: 0x0A becomes "0a", so the
        // 16 bytes of an MD5 give 32 characters.
        out[2 * i] = digits[digest[i] >> 4];
        out[2 * i + 1] = digits[digest[i] & 0x0F];
    }
    return out;
}

// Frees the OpenSSL context on every way out, including the throw after a read error in md5file.
struct DigestContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

std::string Utils::md5(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
    return Hex(digest, len);
}

std::string Utils::md5file(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) throw std::runtime_error(std::string("md5file() fail, error:") + std::strerror(errno));
    DigestContext d;
    EVP_DigestInit_ex(d.ctx, EVP_md5(), nullptr);
    // Reading in 1 MiB pieces keeps memory use the same however long the file is.
    std::vector<unsigned char> buffer(1 << 20);
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) EVP_DigestUpdate(d.ctx, buffer.data(), n);
    // fread returns 0 at the end of the file and on an error alike. Without this test a failed
    // read would yield the digest of only the part read so far.
    if (std::ferror(file.get())) throw std::runtime_error(std::string("md5file() fail, error:") + std::strerror(errno));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(d.ctx, digest, &len);
    return Hex(digest, len);
}

std::optional<std::string> Utils::Gzip(std::string_view bytes) {
    z_stream z{};
    // 15 asks for the largest window (32 KiB), and adding 16 selects the gzip header and trailer
    // in place of zlib's own.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    // deflateBound needs the initialised stream, as the bound depends on its settings. With that
    // much room a single Z_FINISH call can complete the whole stream.
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    // Any code but Z_STREAM_END means the output is incomplete, so it is dropped.
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

std::optional<std::string> Utils::Gunzip(std::string_view bytes) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    // A gzip stream ends with its content's size (modulo 4 GiB): the output is made that size
    // at once and inflated into directly. The size is only a hint (a damaged or concatenated
    // stream may say anything), so it is capped at what deflate can reach from this input
    // and the output still grows if it must.
    size_t hint = 0;
    // 18 bytes are the smallest gzip frame: a 10-byte header and an 8-byte trailer. Shorter input
    // has no size field to read and keeps a hint of 0.
    if (bytes.size() >= 18) {
        uint32_t isize;
        // Copied with memcpy because the field may be unaligned; gzip stores it little-endian,
        // hence the swap on the next line.
        std::memcpy(&isize, bytes.data() + bytes.size() - 4, 4);
        if constexpr (std::endian::native == std::endian::big) isize = __builtin_bswap32(isize);
        // With 100 input bytes the hint cannot pass 103200, whatever the trailer claims, so a
        // false size cannot force a huge allocation up front.
        hint = std::min<size_t>(isize, bytes.size() * 1032);
    }
    std::string out;
    out.resize(std::max<size_t>(hint, 64) + 1);  // one byte over: the end is seen without a second call
    size_t produced = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        // Growth by doubling starts from at least 65 bytes, so small or wrong hints cost only a
        // few more rounds.
        if (produced == out.size()) out.resize(out.size() * 2);
        // zlib counts the room in 32 bits, so a larger buffer is offered in portions.
        const size_t room = std::min<size_t>(out.size() - produced, UINT32_MAX);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        z.avail_out = static_cast<uInt>(room);
        rc = inflate(&z, Z_NO_FLUSH);
        produced += room - z.avail_out;
        // Must stay ahead of the next test. There is always room at this point, so no progress
        // with no input left means the stream was cut off; resetting the code to Z_OK would repeat
        // the loop without end.
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // truncated
        if (rc == Z_BUF_ERROR) rc = Z_OK;                  // no room left: grow and go on
    }
    inflateEnd(&z);
    // Only a complete stream counts: a truncated or damaged one gives nothing, not a part.
    if (rc != Z_STREAM_END) return std::nullopt;
    out.resize(produced);
    return out;
}

std::string Utils::Base64Encode(std::string_view in) {
    // Each started group of three bytes takes four characters: 5 bytes give (5 + 2) / 3 * 4 = 8.
    std::string out((in.size() + 2) / 3 * 4, '\0');
    char* o = out.data();
    const auto* s = reinterpret_cast<const uint8_t*>(in.data());
    size_t i = 0;
    // Written as i + 2 < size, since size - 2 would wrap around for inputs shorter than two bytes.
    for (; i + 2 < in.size(); i += 3) {
        const uint32_t v = (s[i] << 16) | (s[i + 1] << 8) | s[i + 2];
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = kAlphabet[v & 63];
        o += 4;
    }
    if (i < in.size()) {
        // One or two bytes remain. "M" (0x4D) becomes 0x4D0000, whose top two groups are 19 and
        // 16, giving "TQ==".
        uint32_t v = s[i] << 16;
        if (i + 1 < in.size()) v |= s[i + 1] << 8;
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
        o[3] = '=';
    }
    return out;
}

std::optional<std::string> Utils::Base64Decode(std::string_view in) {
    // Maps each byte to its 6-bit value, or to -1 outside the alphabet. "=" is -1 too, so fill is
    // refused wherever it is not handled on its own.
    static const std::array<int8_t, 256> table = [] {
        std::array<int8_t, 256> t{};
        t.fill(-1);
        for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
        return t;
    }();
    // Blanks are not skipped here, so line breaks in the text make it invalid. Empty input passes
    // and gives an empty result.
    if (in.size() % 4 != 0) return std::nullopt;
    std::string out(in.size() / 4 * 3, '\0');
    char* o = out.data();
    const auto* s = reinterpret_cast<const uint8_t*>(in.data());
    // Whole groups before the last: four alphabet letters each, no fill.
    size_t i = 0;
    // The strict comparison leaves the last group, the only one that may hold fill, to the loop
    // below.
    for (; i + 4 < in.size(); i += 4) {
        const int a = table[s[i]], b = table[s[i + 1]], c = table[s[i + 2]], d = table[s[i + 3]];
        // A single -1 makes the combined value negative, so one test covers all four letters.
        if ((a | b | c | d) < 0) return std::nullopt;
        const uint32_t bits = (a << 18) | (b << 12) | (c << 6) | d;
        o[0] = static_cast<char>(bits >> 16);
        o[1] = static_cast<char>((bits >> 8) & 0xFF);
        o[2] = static_cast<char>(bits & 0xFF);
        o += 3;
    }
    // Cuts the buffer to what the fast loop wrote, because the last group is appended and not
    // written in place.
    out.resize(static_cast<size_t>(o - out.data()));
    for (; i < in.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = in[i + static_cast<size_t>(k)];
            const bool last = i + 4 == in.size();
            // Fill is accepted only as the third or fourth character of the last group.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad) return std::nullopt;  // data after the fill
            v[k] = table[static_cast<uint8_t>(c)];
            if (v[k] < 0) return std::nullopt;
        }
        if (pad == 1 && in[i + 2] == '=') return std::nullopt;
        const uint32_t bits = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>(bits >> 16);
        // Each fill character drops one byte: "TQ==" gives 0x4D0000 with two fills, and only "M"
        // is kept.
        if (pad < 2) out += static_cast<char>((bits >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(bits & 0xFF);
    }
    return out;
}

std::string Utils::Compress(const std::string& text) {
    auto packed = Gzip(text);
    // An empty result means that packing failed, since even empty text packs to a gzip header and
    // trailer.
    return packed ? Base64Encode(*packed) : std::string();
}

std::optional<std::string> Utils::Decompress(const std::string& base64) {
    std::optional<std::string> text;
    // Bad Base64 and bad gzip both leave the text unset, so they share the one failure path below.
    if (auto packed = Base64Decode(base64)) text = Gunzip(*packed);
    if (!text) {
        engine::Debug::Log("Decompress---->>>>" + base64);
        return std::nullopt;
    }
    // Invalid sequences become U+FFFD, as a text decoder does; valid text is kept as it is.
    if (text::IsValidUtf8(*text) && text->compare(0, 3, "\xEF\xBB\xBF") != 0) return text;
    return text::DecodeUtf8(*text);
}

void Utils::CompressFile(const std::string& inputPath, const std::string& outputPath) {
    auto data = FileUtil::GetDataFromFile(inputPath);
    if (!data) throw std::runtime_error("CompressFile: cannot read " + inputPath);
    auto packed = Gzip(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    // Packing is tested first, so nothing is written to the output path when it fails.
    if (!packed || !FileUtil::WriteFile(outputPath, *packed))
        throw std::runtime_error("CompressFile: cannot write " + outputPath);
}

std::string Utils::DecompressFile(const std::string& path) {
    auto data = FileUtil::GetDataFromFile(path);
    if (!data) throw std::runtime_error("DecompressFile: cannot read " + path);
    auto text = Gunzip(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (!text) throw std::runtime_error("DecompressFile: " + path + " is not a whole gzip file");
    return text::DecodeUtf8(*text);
}

}  // namespace game
