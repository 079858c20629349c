// Utils: MD5 digests and gzip with Base64.
#include <openssl/evp.h>
#include <zlib.h>

#include <array>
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
std::string Hex(const unsigned char* digest, unsigned int len) {
    static const char* digits = "0123456789abcdef";
    std::string out(len * 2, '0');
    for (unsigned int i = 0; i < len; ++i) {
        out[2 * i] = digits[digest[i] >> 4];
        out[2 * i + 1] = digits[digest[i] & 0x0F];
    }
    return out;
}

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
    std::vector<unsigned char> buffer(1 << 20);
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) EVP_DigestUpdate(d.ctx, buffer.data(), n);
    if (std::ferror(file.get())) throw std::runtime_error(std::string("md5file() fail, error:") + std::strerror(errno));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(d.ctx, digest, &len);
    return Hex(digest, len);
}

std::optional<std::string> Utils::Gzip(std::string_view bytes) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

std::optional<std::string> Utils::Gunzip(std::string_view bytes) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    std::array<char, 64 * 1024> chunk;
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_out = static_cast<uInt>(chunk.size());
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(chunk.data(), chunk.size() - z.avail_out);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // truncated
    }
    inflateEnd(&z);
    // Only a complete stream counts: a truncated or damaged one gives nothing, not a part.
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

std::string Utils::Base64Encode(std::string_view in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const uint32_t v = (static_cast<uint8_t>(in[i]) << 16) | (static_cast<uint8_t>(in[i + 1]) << 8) |
                           static_cast<uint8_t>(in[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < in.size()) {
        uint32_t v = static_cast<uint8_t>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<uint8_t>(in[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> Utils::Base64Decode(std::string_view in) {
    static const std::array<int8_t, 256> table = [] {
        std::array<int8_t, 256> t{};
        t.fill(-1);
        for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
        return t;
    }();
    if (in.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(in.size() / 4 * 3);
    for (size_t i = 0; i < in.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = in[i + static_cast<size_t>(k)];
            const bool last = i + 4 == in.size();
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
        if (pad < 2) out += static_cast<char>((bits >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(bits & 0xFF);
    }
    return out;
}

std::string Utils::Compress(const std::string& text) {
    auto packed = Gzip(text);
    return packed ? Base64Encode(*packed) : std::string();
}

std::optional<std::string> Utils::Decompress(const std::string& base64) {
    std::optional<std::string> text;
    if (auto packed = Base64Decode(base64)) text = Gunzip(*packed);
    if (!text) {
        engine::Debug::Log("Decompress---->>>>" + base64);
        return std::nullopt;
    }
    return text::DecodeUtf8(*text);  // invalid sequences become U+FFFD, as a text decoder does
}

void Utils::CompressFile(const std::string& inputPath, const std::string& outputPath) {
    auto data = FileUtil::GetDataFromFile(inputPath);
    if (!data) throw std::runtime_error("CompressFile: cannot read " + inputPath);
    auto packed = Gzip(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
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
