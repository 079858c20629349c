/*
 * Reads whole files, replaces files through a temporary file and a rename, copies directory trees
 * and clears away abandoned temporary files. Failures come back as an empty optional, false or a
 * lower count, and the file system calls use the error_code forms rather than throwing. WriteFile
 * and RemoveLeftoverTemporaryFiles share one naming scheme: the process id that WriteFile puts
 * into a temporary name is what TemporaryFileOwner reads back, so the two must change together.
 */
#include "src/storage/FileUtil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "engine/net/WebRequest.h"
#include "engine/platform/Application.h"
#include "src/storage/LogUtil.h"
#include "engine/reflect/Registry.h"

namespace game {
namespace {

namespace fs = std::filesystem;

// A single write may take fewer bytes than asked, so the loop advances past what was accepted
// until nothing remains. A call interrupted by a signal is repeated; any other error gives up.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void SyncDirectory(const std::string& dir) {
    // An empty name means the target path had no directory part, so the file is in the current
    // directory.
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // makes the rename itself durable; a failure here changes nothing visible
    ::close(fd);
}

}  // namespace

std::optional<std::vector<uint8_t>> FileUtil::GetDataFromFile(const std::string& path) {
    if (path.empty()) return std::nullopt;
    // Opening is the existence check: a file that vanished a moment ago is simply missing.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Opening a directory read-only succeeds, so directories have to be turned away here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<uint8_t> data;
    size_t used = 0;
    // The reported size is only a first guess; reading goes on until end of file, so a file that
    // grows meanwhile or reports zero is still read whole. For 10 bytes, the first read fills the
    // buffer, it doubles to 20, the next read returns 0 and the result is cut back to 10. The 4096
    // fallback matters because doubling a size of zero would never make room.
    data.resize(st.st_size > 0 ? static_cast<size_t>(st.st_size) : 4096);
    while (true) {
        if (used == data.size()) data.resize(data.size() * 2);
        ssize_t n = ::read(fd, data.data() + used, data.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    ::close(fd);
    data.resize(used);
    return data;
}

std::optional<std::vector<uint8_t>> FileUtil::GetDataFromWWW(const std::string& path) {
    if (engine::Application::platform != engine::RuntimePlatform::Android) return GetDataFromFile(path);
    auto request = engine::WebRequest::Get(path);
    // Blocks the calling thread until the request has finished, so error() and data() are final
    // below.
    request->WaitForCompletion();
    if (!request->error().empty()) {
        LogUtil::WriteGame("GetDataFromWWW www.error:{0}-{1}", request->error(), path);
        return std::nullopt;
    }
    return request->data();
}

bool FileUtil::WriteFile(const std::string& path, std::string_view text) {
    if (path.empty()) return false;
    std::error_code ec;
    std::string dir = fs::path(path).parent_path().string();
    if (!dir.empty()) {
        fs::create_directories(dir, ec);
        if (!fs::is_directory(dir, ec)) return false;
    }
    // The temporary file lives beside the target so the rename stays within one file system.
    static std::atomic<unsigned> counter{0};
    // The process id separates concurrent processes and the counter separates calls within one.
    // Process 123 writing "user.txt" first uses "user.txt.tmp123_0".
    std::string temp = path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    struct stat st {};
    // The rename puts a new file in place of the old one, so the old permission bits are copied
    // over; otherwise each save would reset them to the default.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
    // The data is synced before the rename, so that the target name does not come to refer to
    // content that has not reached the disk.
    bool ok = WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    // Close stands on the left so that it runs even when the write has already failed.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncDirectory(dir);
    return true;
}

namespace {
// The process id in a name WriteFile gave a temporary file, or 0 when it is not one.
pid_t TemporaryFileOwner(const std::string& name) {
    // For "user.txt.tmp123_4", ".tmp" is found at 8 and the underscore at 15, so the digits
    // between 12 and 15 give 123. The search runs from the end because the target's own name may
    // contain ".tmp" too.
    const size_t tmp = name.rfind(".tmp");
    if (tmp == std::string::npos || tmp == 0) return 0;
    const size_t under = name.find('_', tmp + 4);
    auto digits = [&](size_t from, size_t to) {
        if (from >= to) return false;
        for (size_t i = from; i < to; ++i)
            if (name[i] < '0' || name[i] > '9') return false;
        return true;
    };
    // Both numbers must be non-empty and purely decimal. The limit of nine digits keeps the
    // conversion below within a 32-bit range, so it cannot overflow.
    if (under == std::string::npos || !digits(tmp + 4, under) || !digits(under + 1, name.size()) ||
        under - (tmp + 4) > 9)
        return 0;
    return static_cast<pid_t>(std::stol(name.substr(tmp + 4, under - tmp - 4)));
}

// Signal 0 delivers nothing and only tests for the process. EPERM means that it exists but may not
// be signalled by this user.
bool ProcessRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }
}  // namespace

int FileUtil::RemoveLeftoverTemporaryFiles(const std::string& dir, bool recursive) {
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) return 0;
    const auto began = fs::file_time_type::clock::now();
    const pid_t self = ::getpid();
    std::vector<fs::path> leftovers;
    auto consider = [&](const fs::directory_entry& e) {
        std::error_code entryEc;
        if (!e.is_regular_file(entryEc)) return;
        const pid_t owner = TemporaryFileOwner(e.path().filename().string());
        // The zero test must come first, because kill with process id 0 addresses the caller's
        // whole process group. Files of this process are kept, since another thread may be between
        // writing and renaming one.
        if (owner <= 0 || owner == self || ProcessRuns(owner)) return;
        const auto written = e.last_write_time(entryEc);
        // Paths are only collected here and removed after the walk, so the directory does not
        // change under the iterator.
        if (!entryEc && written < began) leftovers.push_back(e.path());
    };
    if (recursive) {
        for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec))
            consider(*it);
    } else {
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) consider(*it);
    }
    int removed = 0;
    // A file that cannot be removed is passed over and not counted.
    for (const auto& p : leftovers) removed += fs::remove(p, ec) ? 1 : 0;
    return removed;
}

bool FileUtil::IsFileExist(const std::string& path) {
    if (path.empty()) return false;
    struct stat st {};
    // stat follows symbolic links, so a link whose target is gone counts as missing.
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FileUtil::CopyDir(const std::string& source, const std::string& target) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) return true;
    fs::create_directories(target, ec);
    if (!fs::is_directory(target, ec)) return false;
    bool ok = true;
    std::vector<fs::path> subdirs;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryEc;
        if (it->is_directory(entryEc)) {
            // Sub-directories wait until the loop is over, so this directory's iterator is closed
            // before the recursion opens the next one.
            subdirs.push_back(it->path());
        } else if (!fs::copy_file(it->path(), fs::path(target) / it->path().filename(),
                                  fs::copy_options::overwrite_existing, entryEc)) {
            ok = false;
        }
    }
    if (ec) ok = false;
    // The recursive call stands before "&& ok", so the remaining sub-directories are still copied
    // after one has failed.
    for (const auto& sub : subdirs)
        ok = CopyDir(sub.string(), (fs::path(target) / sub.filename()).string()) && ok;
    return ok;
}

}  // namespace game

// The class as the scripts see it.
namespace game {
namespace {
engine::ClassRegistrar<engine::StaticClass> reg("FileUtil", [](engine::ClassBuilder<engine::StaticClass>& c) {
    c.staticMethod("IsFileExist", &FileUtil::IsFileExist);
    c.staticMethod("WriteFile", +[](const std::string& path, const std::string& text) {
        return FileUtil::WriteFile(path, text);
    });
    c.staticMethod("CopyDir", &FileUtil::CopyDir);
    // Bytes reach the scripts as strings (Lua strings hold any bytes).
    c.staticMethod("GetDataFromFile", +[](const std::string& path) -> engine::Value {
        auto d = FileUtil::GetDataFromFile(path);
        // A missing file gives an empty Value and an existing empty file an empty string, so
        // scripts can tell the two apart.
        return d ? engine::Value(std::string(d->begin(), d->end())) : engine::Value();
    });
    c.staticMethod("GetDataFromWWW", +[](const std::string& path) -> engine::Value {
        auto d = FileUtil::GetDataFromWWW(path);
        return d ? engine::Value(std::string(d->begin(), d->end())) : engine::Value();
    });
});
}  // namespace
}  // namespace game
