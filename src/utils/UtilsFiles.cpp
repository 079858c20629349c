// Utils: file and directory queries. Each query asks the file system once, so a file that
// goes away between two questions cannot give a half answer: it is simply missing.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

#include "engine/core/DateTime.h"
#include "engine/core/Format.h"
#include "src/storage/FileUtil.h"
#include "src/storage/TextDecode.h"
#include "src/utils/Utils.h"

namespace game {
namespace {
namespace fs = std::filesystem;

// The file's status, or none when there is no regular file at the path.
std::optional<struct stat> FileStatus(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return st;
}

std::optional<engine::DateTime> LastWrite(const std::string& path) {
    auto st = FileStatus(path);
    if (!st) return std::nullopt;
    const int64_t micros = static_cast<int64_t>(st->st_mtim.tv_sec) * 1000000 + st->st_mtim.tv_nsec / 1000;
    return engine::DateTime::FromUnixMicros(micros, true);
}
}  // namespace

std::optional<std::string> Utils::GetFileText(const std::string& path) {
    auto data = FileUtil::GetDataFromFile(path);
    if (!data) return std::nullopt;
    return text::DecodeUtf8(text::AsChars(*data));
}

bool Utils::Exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

bool Utils::CreateDirectory(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

std::vector<std::string> Utils::GetFiles(const std::string& path) {
    std::vector<std::string> out;
    if (path.empty()) return out;
    const bool joined = path.back() == '/' || path.back() == '\\';
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) continue;  // also skips entries gone since the listing
        out.push_back(joined ? path + entry.path().filename().string()
                             : path + "/" + entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

int32_t Utils::GetFilesNum(const std::string& path) {
    return static_cast<int32_t>(GetFiles(path).size());
}

std::string Utils::FileTimeString(const std::string& path) {
    auto when = LastWrite(path);
    return when ? engine::Format("{0:yyyy-MM-dd HH:mm:ss}", *when) : std::string();
}

double Utils::FileTimeInt(const std::string& path) {
    auto when = LastWrite(path);
    return when ? static_cast<double>(when->Ticks()) / 1e7 : 0.0;
}

int32_t Utils::FileSize(const std::string& path) {
    auto st = FileStatus(path);
    if (!st) return -1;
    return static_cast<int32_t>(std::min<int64_t>(st->st_size, INT32_MAX));
}

}  // namespace game
