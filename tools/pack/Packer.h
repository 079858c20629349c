#pragma once
// The resource packer: builds a game package from a source folder (see docs/assets.md):
// bundles and their manifest from a folder per bundle and a declaration of dependencies,
// the three resource map tables, the scrambled scripts, the resource update's file list and
// the version file. Bad input is refused with the file and line; the same sources give the
// same bytes.
#include <ostream>
#include <string>
#include <vector>

namespace tools {

struct PackOptions {
    std::string source;
    std::string output;
    std::string version;
    std::string platform = "linux";  // decides the file list's name
};

// Parses the command line (without the program name). False with a message on bad usage.
bool ParsePackArgs(const std::vector<std::string>& args, PackOptions& options, std::string& error);
// Builds the package. 0 on success; 1 when the input is refused or a file cannot be written
// (the reasons go to `err`). Progress and the summary go to `out`.
int RunPack(const PackOptions& options, std::ostream& out, std::ostream& err);
// The name of the file list for a platform ("android_files.txt", ...).
std::string FileListName(const std::string& platform);

}  // namespace tools
