/*
 * Copies a folder tree file by file, passing the bytes of .lua files through game::ScrambleScript
 * on the way. PackScripts lists the whole tree first, then reads, converts and writes one file at
 * a time through the two byte helpers. The first failure ends the run with -1, and files written
 * before it stay in the output.
 */
#include "tools/scriptpack/ScriptPacker.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "src/script/ScriptMask.h"

namespace fs = std::filesystem;

namespace tools {

bool ReadFileBytes(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteFileBytes(const fs::path& p, const std::string& bytes) {
    // The error code is not checked here: if the folder is missing, the open below fails and the
    // function returns false.
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

long PackScripts(const fs::path& source, const fs::path& output, std::string& error,
                 const std::function<void(size_t, size_t)>& progress) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) {
        error = source.string() + " is not a folder";
        return -1;
    }
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(source, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path());
    if (ec) {
        error = "cannot list " + source.string() + ": " + ec.message();
        return -1;
    }
    // Directory iteration order is unspecified; sorting fixes the processing order, and so which
    // failure is reported first.
    std::sort(files.begin(), files.end());
    size_t done = 0;
    for (const fs::path& file : files) {
        // With source "a" and output "b", "a/ui/x.lua" gives "ui/x.lua" and lands in "b/ui/x.lua".
        const fs::path rel = fs::relative(file, source);
        std::string bytes;
        if (!ReadFileBytes(file, bytes)) {
            error = "cannot read " + file.string();
            return -1;
        }
        // The match is case-sensitive, so "X.LUA" is copied unchanged.
        if (file.extension() == ".lua") {
            std::vector<uint8_t> raw(bytes.begin(), bytes.end());
            std::vector<uint8_t> scrambled = game::ScrambleScript(raw);
            bytes.assign(scrambled.begin(), scrambled.end());
        }
        if (!WriteFileBytes(output / rel, bytes)) {
            error = "cannot write " + (output / rel).string();
            return -1;
        }
        ++done;
        if (progress) progress(done, files.size());
    }
    return static_cast<long>(done);
}

}  // namespace tools
