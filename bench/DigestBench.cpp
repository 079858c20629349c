// File digests and gzip packing beside the libraries called directly.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "src/utils/Utils.h"

namespace {
// A 256 MiB file made once per run.
const std::string& BigFile() {
    // The lambda runs on the first call alone; later calls just return the path, so one call ahead
    // of a timing loop keeps the file's creation out of the measurement.
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() / "client-bench-md5.bin").string();
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        std::vector<char> block(1 << 20);
        // The fixed seed gives the same bytes on every run. One random 1 MiB block is then written
        // 256 times.
        std::mt19937 rng(3);
        for (auto& c : block) c = static_cast<char>(rng());
        for (int i = 0; i < 256; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
        // Leaving the lambda destroys the stream, which flushes and closes the file before a
        // caller can open it.
        return p;
    }();
    return path;
}

void BM_Md5File(benchmark::State& state) {
    BigFile();  // made before timing
    for (auto _ : state) benchmark::DoNotOptimize(game::Utils::md5file(BigFile()));
    // 256 << 20 is 268,435,456 bytes, and eight iterations already exceed a 32-bit int, so the
    // product is taken in 64 bits.
    state.SetBytesProcessed(state.iterations() * (int64_t{256} << 20));
}
BENCHMARK(BM_Md5File)->Unit(benchmark::kMillisecond);

// OpenSSL's own digest loop over the same file.
void BM_Md5File_OpenSsl(benchmark::State& state) {
    // Allocated once, outside the loop, so the timing covers reading and hashing but not this
    // buffer.
    std::vector<unsigned char> buffer(1 << 20);
    BigFile();
    for (auto _ : state) {
        FILE* f = std::fopen(BigFile().c_str(), "rb");
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
        size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) EVP_DigestUpdate(ctx, buffer.data(), n);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx, digest, &len);
        EVP_MD_CTX_free(ctx);
        std::fclose(f);
        benchmark::DoNotOptimize(digest[0]);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t{256} << 20));
}
BENCHMARK(BM_Md5File_OpenSsl)->Unit(benchmark::kMillisecond);

std::string Text1MiB() {
    std::string text;
    std::mt19937 rng(5);
    const char* words[] = {"legion ", "city ", "march ", "gold ", "tower ", "battle ", "north ", "the "};
    while (text.size() < (1u << 20)) text += words[rng() % 8];
    // The last word may overshoot by up to six characters; cutting it leaves exactly 1,048,576.
    text.resize(1 << 20);
    return text;
}

void BM_CompressDecompress(benchmark::State& state) {
    const std::string text = Text1MiB();
    for (auto _ : state) {
        auto back = game::Utils::Decompress(game::Utils::Compress(text));
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_CompressDecompress)->Unit(benchmark::kMillisecond);

// zlib called directly with the same settings (gzip wrapper, default level), no Base64.
void BM_CompressDecompress_Zlib(benchmark::State& state) {
    const std::string text = Text1MiB();
    // compressBound assumes the zlib wrapper; the extra 64 bytes cover gzip's longer header and
    // trailer, so one deflate call can finish.
    std::string packed(compressBound(static_cast<uLong>(text.size())) + 64, '\0');
    std::string out(text.size(), '\0');
    for (auto _ : state) {
        z_stream d{};
        // 15 selects a 32 KiB window and the added 16 the gzip wrapper; inflateInit2 below must be
        // given a matching value.
        deflateInit2(&d, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        d.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        d.avail_in = static_cast<uInt>(text.size());
        d.next_out = reinterpret_cast<Bytef*>(packed.data());
        d.avail_out = static_cast<uInt>(packed.size());
        deflate(&d, Z_FINISH);
        // The packed length, which bounds the input to inflate; the rest of the buffer is not part
        // of the stream.
        const uLong size = d.total_out;
        deflateEnd(&d);
        z_stream i{};
        inflateInit2(&i, 15 + 16);
        i.next_in = reinterpret_cast<Bytef*>(packed.data());
        i.avail_in = static_cast<uInt>(size);
        i.next_out = reinterpret_cast<Bytef*>(out.data());
        // The unpacked size is known beforehand, so a single Z_FINISH call has room for the whole
        // text.
        i.avail_out = static_cast<uInt>(out.size());
        inflate(&i, Z_FINISH);
        inflateEnd(&i);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_CompressDecompress_Zlib)->Unit(benchmark::kMillisecond);
}  // namespace
