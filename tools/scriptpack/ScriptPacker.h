#pragma once
// Scrambles every .lua file below a folder into the same place below another, in the form
// the client's script loader reads; other files are copied unchanged. The output depends
// only on the sources. Used by scriptpack and by the resource packer.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace tools {

// Files written, or -1 with the reason in `error`. `progress` hears (done, total) now and then.
long PackScripts(const std::filesystem::path& source, const std::filesystem::path& output, std::string& error,
                 const std::function<void(size_t, size_t)>& progress = {});

bool ReadFileBytes(const std::filesystem::path& p, std::string& out);
bool WriteFileBytes(const std::filesystem::path& p, const std::string& bytes);

}  // namespace tools
