#pragma once
// A read-only zip archive (libzip): the package archive of Android devices, asset
// bundles and anything else shipped as a zip. Entries are looked up by name only;
// names that could climb out of a folder are refused. Safe to read from several
// threads: one read at a time per archive.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

typedef struct zip zip_t;

namespace engine {

class ZipArchive {
public:
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Opens the archive at `path`; null with the reason in `error` when it cannot.
    static std::unique_ptr<ZipArchive> Open(const std::string& path, std::string* error = nullptr);
    // Opens an archive held in memory (the archive keeps the bytes).
    static std::unique_ptr<ZipArchive> OpenMemory(std::vector<uint8_t> bytes, std::string* error = nullptr);
    // Opens a plain file, or an archive stored as an entry of another archive when the path
    // reads "jar:file://<outer archive>!/<entry>" (bundles inside the installed package).
    static std::unique_ptr<ZipArchive> OpenPath(const std::string& path, std::string* error = nullptr);

    // False for names with "..", a leading "/" or a backslash.
    static bool SafeEntryName(std::string_view name);

    // Every file entry (folders left out; a name stored twice once), in archive order.
    const std::vector<std::string>& names() const { return names_; }
    bool Contains(const std::string& name) const;

    // Called with (bytes read, total bytes) while an entry is read; false stops the read.
    using Progress = std::function<bool(size_t done, size_t total)>;
    // The whole entry, or none with the reason in `error` (refused names, missing entries,
    // broken data, or a stop asked for by `progress`, reported as "stopped").
    std::optional<std::vector<uint8_t>> Read(const std::string& name, std::string* error = nullptr,
                                             const Progress& progress = {}) const;

private:
    ZipArchive() = default;
    bool Index(std::string* error);

    zip_t* zip_ = nullptr;
    std::vector<uint8_t> memory_;  // the archive's bytes when opened from memory
    std::vector<std::string> names_;
    // Entry name (as stored) -> index. libzip's own look-up by raw name misses names that
    // are not valid UTF-8 (archives made with the old code page), which it still lists.
    std::unordered_map<std::string, uint64_t> index_;
    mutable std::mutex mutex_;
};

}  // namespace engine
