// scriptpack SOURCE_DIR OUTPUT_DIR
// Scrambles every .lua file below SOURCE_DIR into the same place below OUTPUT_DIR,
// in the form the client's script loader reads. Other files are copied unchanged.
// The output depends only on the sources: the same tree gives the same bytes.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "src/script/ScriptMask.h"

namespace fs = std::filesystem;

namespace {
bool ReadAll(const fs::path& p, std::vector<uint8_t>& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteAll(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: scriptpack SOURCE_DIR OUTPUT_DIR\n");
        return 2;
    }
    const fs::path source = argv[1], output = argv[2];
    std::error_code ec;
    if (!fs::is_directory(source, ec)) {
        std::fprintf(stderr, "scriptpack: %s is not a folder\n", source.c_str());
        return 2;
    }
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path());
    if (ec) {
        std::fprintf(stderr, "scriptpack: cannot list %s: %s\n", source.c_str(), ec.message().c_str());
        return 1;
    }
    std::sort(files.begin(), files.end());
    size_t done = 0;
    for (const fs::path& file : files) {
        const fs::path rel = fs::relative(file, source);
        std::vector<uint8_t> bytes;
        if (!ReadAll(file, bytes)) {
            std::fprintf(stderr, "scriptpack: cannot read %s\n", file.c_str());
            return 1;
        }
        const bool script = file.extension() == ".lua";
        if (!WriteAll(output / rel, script ? game::ScrambleScript(bytes) : bytes)) {
            std::fprintf(stderr, "scriptpack: cannot write %s\n", (output / rel).c_str());
            return 1;
        }
        ++done;
        if (files.size() >= 200 && done % 100 == 0)
            std::fprintf(stderr, "scriptpack: %zu of %zu files\n", done, files.size());
    }
    std::printf("scriptpack: %zu files from %s into %s\n", done, source.c_str(), output.c_str());
    return 0;
}
