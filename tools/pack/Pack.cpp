// pack SOURCE_DIR OUTPUT_DIR --version N [--platform android|ios|windows|osx|linux]
// Builds a game package from a source folder; see docs/assets.md.
#include <iostream>

#include "tools/pack/Packer.h"

int main(int argc, char** argv) {
    const char* usage = "usage: pack SOURCE_DIR OUTPUT_DIR --version N [--platform android|ios|windows|osx|linux]\n";
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << usage << "Builds a game package from a source folder; see docs/assets.md.\n";
        return 0;
    }
    tools::PackOptions options;
    std::string error;
    if (!tools::ParsePackArgs(args, options, error)) {
        std::cerr << "pack: " << error << "\n" << usage;
        return 2;
    }
    return tools::RunPack(options, std::cout, std::cerr);
}
