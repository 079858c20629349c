#pragma once
// The engine's debug console: messages at three levels, written to stderr.
// Tests install a DebugCapture to read what was sent.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogType { Log, Warning, Error, Exception };

struct ConsoleLine {
    LogType type;
    std::string text;
};

class Debug {
public:
    static void Log(std::string_view message);
    static void LogWarning(std::string_view message);
    static void LogError(std::string_view message);
    // An exception that escaped a hook or callback; `where` names the place.
    static void LogException(std::string_view where, std::string_view what);

    // Whether lines also go to stderr (on by default; tests and --quiet runs turn it off).
    static void SetEcho(bool echo);
    static bool Echo();

    // Engine-internal trace lines, shown only when verbose is on.
    static void SetVerbose(bool verbose);
    static bool Verbose();
    static void Trace(std::string_view message);

    static void Write(LogType type, std::string_view message);

private:
    friend class DebugCapture;
    static std::mutex& Mutex();
};

// Collects every console line sent while it lives (from any thread).
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    std::vector<ConsoleLine> Lines() const;
    std::vector<std::string> Texts() const;
    bool Contains(std::string_view text) const;
    void Clear();

private:
    friend class Debug;
    mutable std::mutex mutex_;
    std::vector<ConsoleLine> lines_;
    DebugCapture* previous_ = nullptr;
};

}  // namespace engine
