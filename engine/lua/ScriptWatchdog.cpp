#include "engine/lua/ScriptWatchdog.h"

#include <pthread.h>
#include <signal.h>
#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace engine::lua {

namespace watchdog_detail {
lua_State* threads[kMaxThreads];
std::atomic<int> top{0};
std::atomic<unsigned> calls{0};
std::atomic<lua_State*> armed{nullptr};
std::atomic<int> pending{0};

void Disarm(lua_State* L) {
    armed.store(nullptr, std::memory_order_relaxed);
    lua_sethook(L, nullptr, 0, 0);
}
}  // namespace watchdog_detail

namespace {
using watchdog_detail::Pop;
using watchdog_detail::Push;
// Everything the signal handlers and the watchdog thread touch is a lock-free atomic.
// The handlers run on the main thread, where the order of its own relaxed accesses holds
// once a signal fence keeps the compiler from moving them.
std::atomic<double> g_limit{ScriptWatchdog::kDefaultLimitSeconds};
std::atomic<int> g_interrupt{0};  // the signal to report, asked for by Interrupt
// The call the watchdog thread found over its limit (its odd counter value), 0 for none: an
// overrun noticed as a call ends is not the next call's.
std::atomic<unsigned> g_timedOut{0};
using watchdog_detail::kMaxThreads;
auto& g_calls = watchdog_detail::calls;
auto& g_armed = watchdog_detail::armed;
auto& g_top = watchdog_detail::top;
auto& g_threads = watchdog_detail::threads;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<lua_State*>::is_always_lock_free &&
              std::atomic<double>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free);

bool CallRunning() {
    return g_calls.load(std::memory_order_relaxed) & 1u;
}

pthread_t g_mainThread;
int KickSignal() {
    return SIGRTMIN + 5;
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
    lua_State* armed = L;
    g_armed.compare_exchange_strong(armed, nullptr, std::memory_order_relaxed);
    lua_sethook(L, nullptr, 0, 0);
    if (!CallRunning()) return;
    if (const int sig = g_interrupt.exchange(0, std::memory_order_relaxed))
        luaL_error(L, "script interrupted by %s", SignalName(sig));
    if (g_timedOut.exchange(0, std::memory_order_relaxed) == g_calls.load(std::memory_order_relaxed)) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", g_limit.load(std::memory_order_relaxed));
        luaL_error(L, "script ran longer than %s s", limit);
    }
}

// On the main thread, in the middle of whatever it does: sets the hook on the running Lua
// thread, as the standalone interpreter does on Ctrl-C.
void OnKick(int) {
    if (!CallRunning()) return;
    const int top = g_top.load(std::memory_order_relaxed);
    if (top <= 0) return;
    lua_State* L = g_threads[(top <= kMaxThreads ? top : kMaxThreads) - 1];
    g_armed.store(L, std::memory_order_relaxed);
    lua_sethook(L, Hook, LUA_MASKCOUNT, 1);
}

// The thread that watches the clock: it looks a few times per limit and signals the main
// thread when the running call is over its limit or an interrupt waits.
class Watcher {
public:
    void Start() {
        stop_ = false;
        thread_ = std::thread([this] { Run(); });
    }
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    void Run() {
        using clock = std::chrono::steady_clock;
        unsigned seen = 0;
        bool watching = false;
        clock::time_point since;
        std::unique_lock lock(mutex_);
        while (!stop_) {
            const double limit = g_limit.load(std::memory_order_relaxed);
            const double tick = limit > 0 ? std::clamp(limit / 8, 0.005, 0.1) : 0.05;
            wake_.wait_for(lock, std::chrono::duration<double>(tick));
            if (stop_) break;
            const unsigned call = g_calls.load(std::memory_order_relaxed);
            if (!(call & 1u)) {
                watching = false;
                continue;
            }
            const auto now = clock::now();
            if (!watching || call != seen) {
                watching = true;
                seen = call;
                since = now;
            }
            bool kick = g_interrupt.load(std::memory_order_relaxed) != 0;
            if (limit > 0 && std::chrono::duration<double>(now - since).count() >= limit) {
                // A script that catches the error gets another full period before the next.
                since = now;
                g_timedOut.store(call, std::memory_order_relaxed);
                watchdog_detail::pending.store(1, std::memory_order_relaxed);
                kick = true;
            }
            if (kick) pthread_kill(g_mainThread, KickSignal());
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

Watcher g_watcher;
int g_runtimes = 0;

// coroutine.resume and the functions coroutine.wrap makes, run with their coroutine
// recorded as the running Lua thread. Errors pass through unchanged.
int CallRecorded(lua_State* L, lua_State* co) {
    const int nargs = lua_gettop(L) - 1;  // the function to call is at index 1
    if (co) Push(co);
    const int status = lua_pcall(L, nargs, LUA_MULTRET, 0);
    if (co) Pop(co);
    if (status != LUA_OK) return lua_error(L);
    return lua_gettop(L);
}

int WatchedResume(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argexpected(L, co, 1, "coroutine");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    return CallRecorded(L, co);
}

int WatchedWrapped(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    return CallRecorded(L, lua_tothread(L, lua_upvalueindex(2)));
}

int WatchedWrap(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);  // the original wrap: its function, whose upvalue is the coroutine
    if (!lua_getupvalue(L, -1, 1)) lua_pushnil(L);
    lua_pushcclosure(L, WatchedWrapped, 2);
    return 1;
}

void WrapCoroutineLibrary(lua_State* L) {
    lua_getglobal(L, "coroutine");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, "resume");
    lua_pushcclosure(L, WatchedResume, 1);
    lua_setfield(L, -2, "resume");
    lua_getfield(L, -1, "wrap");
    lua_pushcclosure(L, WatchedWrap, 1);
    lua_setfield(L, -2, "wrap");
    lua_pop(L, 1);
}
}  // namespace

void ScriptWatchdog::SetLimit(double seconds) {
    g_limit.store(seconds, std::memory_order_relaxed);
}
double ScriptWatchdog::Limit() {
    return g_limit.load(std::memory_order_relaxed);
}
bool ScriptWatchdog::Running() {
    return CallRunning();
}

void ScriptWatchdog::Interrupt(int signalNumber) {
    if (!CallRunning()) return;
    g_interrupt.store(signalNumber, std::memory_order_relaxed);
    watchdog_detail::pending.store(1, std::memory_order_relaxed);
}

void ScriptWatchdog::Attach(lua_State* L) {
    WrapCoroutineLibrary(L);
    if (g_runtimes++ > 0) return;
    g_mainThread = pthread_self();
    struct sigaction action {};
    action.sa_handler = OnKick;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(KickSignal(), &action, nullptr);
    g_watcher.Start();
}

void ScriptWatchdog::Detach() {
    if (--g_runtimes > 0) return;
    g_watcher.Stop();
}

void watchdog_detail::ClearPending() {
    g_interrupt.store(0, std::memory_order_relaxed);
    g_timedOut.store(0, std::memory_order_relaxed);
    pending.store(0, std::memory_order_relaxed);
}

}  // namespace engine::lua
