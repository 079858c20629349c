#include "engine/lua/ScriptWatchdog.h"

#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>

namespace engine::lua {
namespace {
// How often the hook runs: rare enough to cost nothing next to the instructions, often
// enough to stop a loop within microseconds of its deadline.
constexpr int kHookInstructions = 4096;

double g_limit = ScriptWatchdog::kDefaultLimitSeconds;
int g_depth = 0;      // nesting of native->script calls (main thread)
double g_start = -1;  // when the outermost call first reached the hook; < 0: not yet
// Read and written by signal handlers, hence lock-free atomics.
std::atomic<int> g_running{0};
std::atomic<int> g_interrupt{0};
static_assert(std::atomic<int>::is_always_lock_free);

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

const char* SignalName(int sig) {
    switch (sig) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        default:
            return "a signal";
    }
}

void Hook(lua_State* L, lua_Debug*) {
    if (g_depth == 0) return;  // a coroutine that kept the hook, resumed outside a watched call
    if (const int sig = g_interrupt.exchange(0, std::memory_order_relaxed)) {
        g_start = -1;
        luaL_error(L, "script interrupted by %s", SignalName(sig));
    }
    if (g_limit <= 0) return;
    const double now = Now();
    if (g_start < 0) {
        g_start = now;
        return;
    }
    if (now - g_start >= g_limit) {
        // A script that catches the error gets another full period before the next one.
        g_start = now;
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", g_limit);
        luaL_error(L, "script ran longer than %s s", limit);
    }
}
}  // namespace

void ScriptWatchdog::SetLimit(double seconds) {
    g_limit = seconds;
}
double ScriptWatchdog::Limit() {
    return g_limit;
}
bool ScriptWatchdog::Running() {
    return g_running.load() != 0;
}

void ScriptWatchdog::Interrupt(int signalNumber) {
    if (g_running.load()) g_interrupt.store(signalNumber);
}

// The signal handlers that read these flags run on this same thread (or see a call begin or
// end a moment late, which is harmless), so relaxed order is enough and keeps a call cheap.
ScriptWatchdog::Scope::Scope(lua_State* L) : L_(L) {
    if (g_depth++ == 0) {
        g_start = -1;
        g_running.store(1, std::memory_order_relaxed);
    }
    lua_sethook(L, Hook, LUA_MASKCOUNT, kHookInstructions);
}

ScriptWatchdog::Scope::~Scope() {
    if (--g_depth > 0) return;
    g_running.store(0, std::memory_order_relaxed);
    // An interrupt that came too late for this call is not the next call's.
    if (g_interrupt.load(std::memory_order_relaxed)) g_interrupt.store(0, std::memory_order_relaxed);
    lua_sethook(L_, nullptr, 0, 0);
}

}  // namespace engine::lua
