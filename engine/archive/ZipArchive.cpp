/*
 * Reads entries of zip archives through libzip, from a file, from memory or from an archive nested
 * in another. Opening ends with Index, which maps names to entry numbers; Contains and Read work
 * from that map. One libzip handle must not be used by several threads at once, so Read holds the
 * archive's own mutex_, while opening is serialised across archives by a shared one.
 */
#include "engine/archive/ZipArchive.h"

#include <zip.h>

#include <algorithm>
#include <cstring>

namespace engine {
namespace {
constexpr size_t kChunk = 64 * 1024;
// Sizes come from the archive's headers; reserve no more than this up front.
constexpr size_t kMaxReserve = 64 * 1024 * 1024;

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// The text belongs to the error object, so it is copied before zip_error_fini releases it.
std::string OpenErrorText(int code) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, code);
    std::string text = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return text;
}

// Reading the directory converts entry dates through the C library's time zone state;
// one open at a time keeps that ordered (entries are still read in parallel).
std::mutex& OpenMutex() {
    static std::mutex m;
    return m;
}
}  // namespace

// zip_discard closes without writing anything. It runs before the members are destroyed, so
// memory_ still exists for an archive opened from memory.
ZipArchive::~ZipArchive() {
    if (zip_) zip_discard(zip_);
}

// Two dots are refused wherever they stand, so "a..b" fails as well as "../a".
bool ZipArchive::SafeEntryName(std::string_view name) {
    return !name.empty() && name.find("..") == std::string_view::npos && name.front() != '/' &&
           name.find('\\') == std::string_view::npos;
}

std::unique_ptr<ZipArchive> ZipArchive::Open(const std::string& path, std::string* error) {
    std::unique_ptr<ZipArchive> archive(new ZipArchive());
    int code = 0;
    {
        std::lock_guard lock(OpenMutex());
        archive->zip_ = zip_open(path.c_str(), ZIP_RDONLY, &code);
    }
    if (!archive->zip_) {
        SetError(error, "Cannot open archive: " + path + " (" + OpenErrorText(code) + ")");
        return nullptr;
    }
    if (!archive->Index(error)) return nullptr;
    return archive;
}

std::unique_ptr<ZipArchive> ZipArchive::OpenMemory(std::vector<uint8_t> bytes, std::string* error) {
    std::unique_ptr<ZipArchive> archive(new ZipArchive());
    // Moved into the archive first because libzip reads from this buffer while the handle is open.
    // The 0 passed below tells it not to free the bytes, which stay with memory_.
    archive->memory_ = std::move(bytes);
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* source = zip_source_buffer_create(archive->memory_.data(), archive->memory_.size(), 0, &ze);
    if (source) {
        std::lock_guard lock(OpenMutex());
        archive->zip_ = zip_open_from_source(source, ZIP_RDONLY, &ze);
        // A successful open takes over the source; after a failed one it is still ours to free.
        if (!archive->zip_) zip_source_free(source);
    }
    if (!archive->zip_) {
        SetError(error, std::string("Cannot open archive in memory (") + zip_error_strerror(&ze) + ")");
        zip_error_fini(&ze);
        return nullptr;
    }
    zip_error_fini(&ze);
    if (!archive->Index(error)) return nullptr;
    return archive;
}

// A path without the prefix goes straight to Open. Otherwise the rest is split at the first "!/":
// "/d/a.apk!/b/c.zip" opens /d/a.apk, reads its entry b/c.zip and opens those bytes. The outer
// archive can close on return because the inner one owns its copy.
std::unique_ptr<ZipArchive> ZipArchive::OpenPath(const std::string& path, std::string* error) {
    static constexpr std::string_view kJar = "jar:file://";
    if (path.compare(0, kJar.size(), kJar) != 0) return Open(path, error);
    const std::string rest = path.substr(kJar.size());
    const size_t bang = rest.find("!/");
    if (bang == std::string::npos) {
        SetError(error, "Not an archive address (no \"!/\"): " + path);
        return nullptr;
    }
    auto outer = Open(rest.substr(0, bang), error);
    if (!outer) return nullptr;
    auto bytes = outer->Read(rest.substr(bang + 2), error);
    if (!bytes) return nullptr;
    return OpenMemory(std::move(*bytes), error);
}

bool ZipArchive::Index(std::string* error) {
    const zip_int64_t count = zip_get_num_entries(zip_, 0);
    if (count < 0) {
        SetError(error, "Cannot list archive entries");
        return false;
    }
    names_.reserve(static_cast<size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        // Raw gives the name's bytes as stored, without character set conversion, so lookups must
        // match them exactly.
        const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!name) continue;
        const size_t len = std::strlen(name);
        if (len == 0 || name[len - 1] == '/') continue;  // folders
        // A name stored twice reads as its first entry.
        if (index_.emplace(std::string(name, len), static_cast<uint64_t>(i)).second)
            names_.emplace_back(name, len);
    }
    return true;
}

bool ZipArchive::Contains(const std::string& name) const {
    return SafeEntryName(name) && index_.count(name) != 0;
}

std::optional<std::vector<uint8_t>> ZipArchive::Read(const std::string& name, std::string* error,
                                                     const Progress& progress) const {
    // Entries are looked up by name, never resolved as paths, but a name that could climb out
    // of the archive's folders is a sign of forged input.
    if (!SafeEntryName(name)) {
        SetError(error, "Refused archive entry name: " + name);
        return std::nullopt;
    }
    auto found = index_.find(name);
    if (found == index_.end()) {
        SetError(error, "Archive entry not found: " + name);
        return std::nullopt;
    }
    const auto index = static_cast<zip_int64_t>(found->second);
    // `file` is declared after the lock, so it is closed before the mutex is released, on early
    // returns too.
    std::lock_guard lock(mutex_);
    zip_stat_t info;
    zip_stat_init(&info);
    // Stays 0 when no size is recorded. It is a hint for the buffers and for progress; the loop
    // ends when libzip has no more data.
    size_t size = 0;
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &info) == 0 && (info.valid & ZIP_STAT_SIZE))
        size = static_cast<size_t>(info.size);
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(
        zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0), &zip_fclose);
    if (!file) {
        SetError(error, "Cannot read archive entry: " + name + " (" + zip_strerror(zip_) + ")");
        return std::nullopt;
    }
    std::vector<uint8_t> data;
    data.reserve(std::min(size, kMaxReserve));
    // At least 1 byte, since a read of length 0 would return 0 and look like the end. A 100-byte
    // entry gets a 100-byte chunk, a 1 MB entry one of 64 KB.
    std::vector<uint8_t> chunk(std::min(std::max<size_t>(size, 1), kChunk));
    while (true) {
        // Asked before each read, also the one that finds the end: a 100-byte entry read in one go
        // reports (0, 100) and then (100, 100). Returning false discards what was read. mutex_ is
        // held meanwhile, so other readers of this archive wait.
        if (progress && !progress(data.size(), size)) {
            SetError(error, "stopped");
            return std::nullopt;
        }
        const zip_int64_t n = zip_fread(file.get(), chunk.data(), chunk.size());
        if (n == 0) break;
        if (n < 0) {
            SetError(error,
                     "Cannot read archive entry: " + name + " (" + zip_file_strerror(file.get()) + ")");
            return std::nullopt;
        }
        data.insert(data.end(), chunk.begin(), chunk.begin() + n);
    }
    return data;
}

}  // namespace engine
