/*
 * Hands console messages to the newest capture and prints them to stderr when echo is on. The
 * public log calls meet in Write, which takes the console mutex and then the capture's own, so
 * code holding a capture's mutex must not log. Captures form a stack through previous_, and a
 * registration at the end opens three of the log calls to scripts.
 */
#include "engine/core/Debug.h"

#include "engine/reflect/Registry.h"

#include <atomic>
#include <cstdio>

namespace engine {
namespace {
std::atomic<bool> g_echo{true};
std::atomic<bool> g_verbose{false};
DebugCapture* g_capture = nullptr;  // guarded by Debug::Mutex()
std::atomic<int> g_captures{0};     // lets lines nobody reads skip the lock

const char* Prefix(LogType type) {
    switch (type) {
        case LogType::Log: return "";
        case LogType::Warning: return "warning: ";
        case LogType::Error: return "error: ";
        case LogType::Exception: return "exception: ";
    }
    return "";
}
}  // namespace

std::mutex& Debug::Mutex() {
    // A function-local static is built on first use, so logging works even from another source
    // file's static initialiser.
    static std::mutex m;
    return m;
}

void Debug::Log(std::string_view message) { Write(LogType::Log, message); }
void Debug::LogWarning(std::string_view message) { Write(LogType::Warning, message); }
void Debug::LogError(std::string_view message) { Write(LogType::Error, message); }

void Debug::LogException(std::string_view where, std::string_view what) {
    std::string text(where);
    text += ": ";
    text += what;
    Write(LogType::Exception, text);
}

void Debug::SetEcho(bool echo) { g_echo = echo; }
bool Debug::Echo() { return g_echo; }
void Debug::SetVerbose(bool verbose) { g_verbose = verbose; }
bool Debug::Verbose() { return g_verbose; }

void Debug::Trace(std::string_view message) {
    if (!g_verbose) return;
    std::lock_guard lock(Mutex());
    // The length is passed explicitly because a string_view need not end in a zero byte.
    if (g_echo) std::fprintf(stderr, "[engine] %.*s\n", static_cast<int>(message.size()), message.data());
}

void Debug::Write(LogType type, std::string_view message) {
    if (!g_echo.load(std::memory_order_relaxed) && g_captures.load(std::memory_order_acquire) == 0) return;
    std::lock_guard lock(Mutex());
    if (g_capture) {
        // Lines(), Texts(), Contains() and Clear() take this same inner lock, so a reader on
        // another thread can't meet the vector while it grows.
        std::lock_guard inner(g_capture->mutex_);
        g_capture->lines_.push_back({type, std::string(message)});
    }
    if (g_echo) {
        std::fprintf(stderr, "%s%.*s\n", Prefix(type), static_cast<int>(message.size()), message.data());
    }
}

DebugCapture::DebugCapture() {
    std::lock_guard lock(Debug::Mutex());
    previous_ = g_capture;
    g_capture = this;
    g_captures.fetch_add(1, std::memory_order_release);
}

DebugCapture::~DebugCapture() {
    std::lock_guard lock(Debug::Mutex());
    // Captures must end in the reverse order of their creation, because this puts back the one
    // that was current when this one began. Holding the console mutex here means no Write is still
    // using this capture when it goes.
    g_capture = previous_;
    g_captures.fetch_sub(1, std::memory_order_release);
}

std::vector<ConsoleLine> DebugCapture::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> DebugCapture::Texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(lines_.size());
    for (const auto& l : lines_) out.push_back(l.text);
    return out;
}

bool DebugCapture::Contains(std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_)
        if (l.text.find(text) != std::string::npos) return true;
    return false;
}

void DebugCapture::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace engine

namespace engine {
namespace {
// The debug console for the scripts.
ClassRegistrar<StaticClass> regDebug("Debug", [](ClassBuilder<StaticClass>& c) {
    c.inNamespace("Engine");
    c.staticMethod("Log", +[](const std::string& m) { Debug::Log(m); });
    c.staticMethod("LogWarning", +[](const std::string& m) { Debug::LogWarning(m); });
    c.staticMethod("LogError", +[](const std::string& m) { Debug::LogError(m); });
});
}  // namespace
}  // namespace engine
