#include "src/storage/LogUtil.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "engine/reflect/ValueFormat.h"
#include "engine/core/DateTime.h"
#include "engine/core/Debug.h"
#include "engine/reflect/Registry.h"

namespace game {
namespace {

constexpr size_t kBufferCapacity = 512;
// A buffer grown by one huge message is given back rather than kept for the process.
constexpr size_t kBufferKeepLimit = 64 * 1024;

struct LogState {
    // Guards everything below, Create and Close included: a writer on another thread
    // never sees a file being closed under it.
    std::mutex mutex;
    int m_FileStreamGame = -1;
    int m_FileStreamNet = -1;
    std::string gamePath;
    std::string netPath;
    std::unordered_map<std::string, int64_t> m_MarkTimes;  // tag -> start, µs since the epoch
    std::string _formatBuilder;
    std::string _stringBuilder;
    std::string failedDir;  // reported once: the launcher and the game manager both try

    LogState() {
        _formatBuilder.reserve(kBufferCapacity);
        _stringBuilder.reserve(kBufferCapacity);
    }
};

LogState& State() {
    static LogState state;
    return state;
}

void ResetBuffer(std::string& buffer) {
    buffer.clear();
    if (buffer.capacity() > kBufferKeepLimit) {
        buffer.shrink_to_fit();
        buffer.reserve(kBufferCapacity);
    }
}

// One write call per line hands the line to the system at once; a failed write (full
// storage, a closed descriptor) loses the line and the caller goes on.
void WriteBytes(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Writes one line; the caller holds the lock.
void WriteLineLocked(LogState& s, bool game, std::string_view message) {
    int fd = game ? s.m_FileStreamGame : s.m_FileStreamNet;
    if (fd < 0) return;
    engine::DateTime now = engine::DateTime::Now();
    // "[{0:D2}:{1:D2}:{2:D2}]{3}\r\n", written out: the line format is fixed and simple.
    std::string& line = s._stringBuilder;
    line.clear();
    char stamp[10] = {'[', 0, 0, ':', 0, 0, ':', 0, 0, ']'};
    auto two = [&stamp](int at, int v) {
        stamp[at] = static_cast<char>('0' + v / 10 % 10);
        stamp[at + 1] = static_cast<char>('0' + v % 10);
    };
    two(1, now.hour);
    two(4, now.minute);
    two(7, now.second);
    line.append(stamp, sizeof stamp);
    line.append(message);
    line.append("\r\n", 2);
    WriteBytes(fd, s._stringBuilder.data(), s._stringBuilder.size());
    if (game) engine::Debug::Log(message);
    ResetBuffer(s._formatBuilder);
    ResetBuffer(s._stringBuilder);
}

void WriteFormatted(bool game, std::string_view format, std::span<const engine::FormatArg> args) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    if ((game ? s.m_FileStreamGame : s.m_FileStreamNet) < 0) return;
    engine::FormatAppend(s._formatBuilder, format, args);
    WriteLineLocked(s, game, s._formatBuilder);
}

void WritePlain(bool game, std::string_view message) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    WriteLineLocked(s, game, message);
}

bool OpenLog(int& fd, std::string& path, std::string name) {
    int opened = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (opened < 0) {
        engine::Debug::LogError(
            engine::Format("LogUtil: cannot open the log file {0}: {1}", name, std::strerror(errno)));
        return false;
    }
    fd = opened;
    path = std::move(name);
    return true;
}

}  // namespace

bool LogUtil::Create(const std::string& dir) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.m_FileStreamGame >= 0 && s.m_FileStreamNet >= 0) return true;
    if (dir.empty()) {
        engine::Debug::LogError("LogUtil: cannot create the log directory: no directory given");
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::error_code isDirEc;
    if (!std::filesystem::is_directory(dir, isDirEc)) {
        std::string reason = ec ? ec.message() : std::string("it is not a directory");
        if (s.failedDir != dir)
            engine::Debug::LogError(
                engine::Format("LogUtil: cannot create the log directory {0}: {1}", dir, reason));
        s.failedDir = dir;
        return false;
    }
    // Both files of one launch carry the same time stamp.
    engine::DateTime t = engine::DateTime::Now();
    bool ok = true;
    if (s.m_FileStreamGame < 0) {
        ok = OpenLog(s.m_FileStreamGame, s.gamePath,
                     engine::Format("{0}/{1:D4}_{2:D2}_{3:D2}-{4:D2}_{5:D2}_{6:D2}.game.log", dir, t.year,
                                    t.month, t.day, t.hour, t.minute, t.second)) &&
             ok;
    }
    if (s.m_FileStreamNet < 0) {
        ok = OpenLog(s.m_FileStreamNet, s.netPath,
                     engine::Format("{0}/{1:D4}_{2:D2}_{3:D2}-{4:D2}_{5:D2}_{6:D2}.net.log", dir, t.year,
                                    t.month, t.day, t.hour, t.minute, t.second)) &&
             ok;
    }
    return ok;
}

void LogUtil::Close() {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    for (int* fd : {&s.m_FileStreamGame, &s.m_FileStreamNet}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    s.gamePath.clear();
    s.netPath.clear();
    s._formatBuilder.clear();
    s._stringBuilder.clear();
}

void LogUtil::WriteGame(std::string_view message) {
    WritePlain(true, message);
}
void LogUtil::WriteNet(std::string_view message) {
    WritePlain(false, message);
}

void LogUtil::WriteGameList(std::string_view format, std::span<const engine::FormatArg> args) {
    WriteFormatted(true, format, args);
}

void LogUtil::WriteNetList(std::string_view format, std::span<const engine::FormatArg> args) {
    WriteFormatted(false, format, args);
}

void LogUtil::MarkStart(const std::string& tag) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    s.m_MarkTimes[tag] = engine::DateTime::UnixMicrosNow();
}

void LogUtil::MarkEnd(const std::string& tag) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.m_MarkTimes.find(tag);
    if (it == s.m_MarkTimes.end()) return;
    // Elapsed time from the clock itself, not from local wall times, so a zone or
    // daylight-saving change in between does not distort it.
    double elapsedMs = static_cast<double>(engine::DateTime::UnixMicrosNow() - it->second) / 1000.0;
    s.m_MarkTimes.erase(it);
    if (s.m_FileStreamGame < 0) return;
    engine::FormatTo(s._formatBuilder, "{0} usetime:{1}", tag, elapsedMs);
    WriteLineLocked(s, true, s._formatBuilder);
}

std::string LogUtil::GamePath() {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    return s.gamePath;
}

std::string LogUtil::NetPath() {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    return s.netPath;
}

}  // namespace game

// The class as the scripts see it.
namespace game {
namespace {
// WriteGame and WriteNet with a format and its arguments: one overload per count of
// arguments (up to 16, as StringFormat), which the scripts' choice by count then picks. A
// single table is the argument list itself.
template <size_t>
using FormatValue = const engine::Value&;

template <void (*Write)(std::string_view), class Seq>
struct FormattedWrite;
template <void (*Write)(std::string_view), size_t... I>
struct FormattedWrite<Write, std::index_sequence<I...>> {
    static void Call(const std::string& format, FormatValue<I>... args) {
        const engine::Value list[] = {args...};
        std::span<const engine::Value> values(list, sizeof...(I));
        Write(values.size() == 1 && values[0].isList() ? engine::FormatValues(format, values[0].asList())
                                                       : engine::FormatValues(format, values));
    }
};

template <void (*Write)(std::string_view), size_t... N>
void AddFormattedWrites(engine::ClassBuilder<engine::StaticClass>& c, const std::string& name, std::index_sequence<N...>) {
    (c.staticMethod(name, &FormattedWrite<Write, std::make_index_sequence<N + 1>>::Call), ...);
}

void WriteGameText(std::string_view m) { LogUtil::WriteGame(m); }
void WriteNetText(std::string_view m) { LogUtil::WriteNet(m); }

engine::ClassRegistrar<engine::StaticClass> reg("LogUtil", [](engine::ClassBuilder<engine::StaticClass>& c) {
    c.staticMethod("Create", &LogUtil::Create);
    c.staticMethod("Close", &LogUtil::Close);
    c.staticMethod("WriteGame", +[](const std::string& m) { LogUtil::WriteGame(m); });
    c.staticMethod("WriteNet", +[](const std::string& m) { LogUtil::WriteNet(m); });
    AddFormattedWrites<&WriteGameText>(c, "WriteGame", std::make_index_sequence<16>{});
    AddFormattedWrites<&WriteNetText>(c, "WriteNet", std::make_index_sequence<16>{});
    c.staticMethod("MarkStart", &LogUtil::MarkStart);
    c.staticMethod("MarkEnd", &LogUtil::MarkEnd);
});
}  // namespace
}  // namespace game
