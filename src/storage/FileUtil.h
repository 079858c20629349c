#pragma once
// Whole-file reads and writes for the settings and table readers: plain files, the
// package reader (through the web request facility on Android) and atomic replacement.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace game {

class FileUtil {
public:
    // The whole file, or none if there is no readable file at `path`.
    static std::optional<std::vector<uint8_t>> GetDataFromFile(const std::string& path);
    // The package reader: on Android a blocking web request (which also reads entries of
    // the installed package); elsewhere the whole file. None if missing or on error.
    static std::optional<std::vector<uint8_t>> GetDataFromWWW(const std::string& path);
    // Replaces the file with `text` (creating its directory): written to a temporary file
    // in the same directory, synced, then renamed over the target, so a crash leaves the
    // old or the new content. False, with the old file untouched, on failure.
    static bool WriteFile(const std::string& path, std::string_view text);
    // False for an empty path; else whether something other than a directory is there.
    static bool IsFileExist(const std::string& path);
    // Copies every file of `source` into `target` (overwriting), recursively; nothing if
    // the source does not exist. False if anything could not be copied.
    static bool CopyDir(const std::string& source, const std::string& target);
    // Removes the temporary files WriteFile leaves behind when a process dies before its
    // rename ("<target>.tmp<pid>_<n>") from `dir` (and its sub-directories with `recursive`):
    // only those of a process that no longer runs, and none written since the call began.
    // Returns how many went.
    static int RemoveLeftoverTemporaryFiles(const std::string& dir, bool recursive);
};

}  // namespace game
