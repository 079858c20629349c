// scriptpack SOURCE_DIR OUTPUT_DIR
// Scrambles every .lua file below SOURCE_DIR into the same place below OUTPUT_DIR,
// in the form the client's script loader reads. Other files are copied unchanged.
// The output depends only on the sources: the same tree gives the same bytes.
#include <cstdio>

#include "tools/scriptpack/ScriptPacker.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: scriptpack SOURCE_DIR OUTPUT_DIR\n");
        return 2;
    }
    std::string error;
    const long done = tools::PackScripts(argv[1], argv[2], error, [](size_t n, size_t total) {
        if (total >= 200 && n % 100 == 0) std::fprintf(stderr, "scriptpack: %zu of %zu files\n", n, total);
    });
    if (done < 0) {
        std::fprintf(stderr, "scriptpack: %s\n", error.c_str());
        return error.find("is not a folder") != std::string::npos ? 2 : 1;
    }
    std::printf("scriptpack: %ld files from %s into %s\n", done, argv[1], argv[2]);
    return 0;
}
