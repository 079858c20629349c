#pragma once
// Stops scripts that do not come back. Every call from native code into the scripts is
// watched: one that runs longer than the limit (10 s of real time by default), or that
// is running when the process gets SIGINT or SIGTERM (Interrupt), is stopped with a Lua
// error, which takes the usual error path (reported with its traceback) and the frame
// goes on.
// A call costs a few plain stores: a watchdog thread (one per process while a runtime
// lives) notices an overrun and signals the main thread, whose handler sets a count hook
// on the Lua thread running then; the hook raises the error at the next instruction.
// The scripts' own coroutine.resume and coroutine.wrap are wrapped so that the running
// Lua thread is always known. Main thread only, but for Interrupt.
#include <atomic>

struct lua_State;

namespace engine::lua {

// The per-call state, inline so that a call costs a few stores and no function call. Written
// on the main thread; read by the watchdog thread (the counter) and by signal handlers that
// run on the main thread.
namespace watchdog_detail {
constexpr int kMaxThreads = 256;
extern lua_State* threads[kMaxThreads];  // the Lua threads running now, innermost last
extern std::atomic<int> top;             // 0: no watched call runs
extern std::atomic<unsigned> calls;      // odd while a watched call runs
extern std::atomic<lua_State*> armed;    // the thread the hook is set on
extern std::atomic<int> pending;         // an interrupt or an overrun waits for the hook
void Disarm(lua_State* L);
void ClearPending();
inline void Push(lua_State* L) {
    const int t = top.load(std::memory_order_relaxed);
    if (t < kMaxThreads) threads[t] = L;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    top.store(t + 1, std::memory_order_relaxed);
}
inline void Pop(lua_State* L) {
    top.store(top.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // The hook must not outlive its thread's turn: a coroutine may be collected later.
    if (armed.load(std::memory_order_relaxed) == L) Disarm(L);
}
}  // namespace watchdog_detail

class ScriptWatchdog {
public:
    static constexpr double kDefaultLimitSeconds = 10.0;

    // Seconds a call may run; 0 or less turns the limit off (interrupts still stop calls).
    static void SetLimit(double seconds);
    static double Limit();
    // Async-signal-safe: the script call running now, if any, stops with an error soon.
    // Nothing happens when no script runs.
    static void Interrupt(int signalNumber);
    // Whether a native->script call is running now.
    static bool Running();

    // A runtime's life: the first starts the watchdog thread, the last stops and joins it.
    // Attach also wraps the state's coroutine.resume and coroutine.wrap.
    static void Attach(lua_State* L);
    static void Detach();

    // One native->script call on `L` (the main state or a coroutine of it), for its scope.
    // Nested calls share the outermost call's clock.
    class Scope {
    public:
        // A watched call is the outermost when no Lua thread runs yet: the coroutines the
        // scripts resume are only ever entered from inside one.
        explicit Scope(lua_State* L) : L_(L) {
            using namespace watchdog_detail;
            const bool outermost = top.load(std::memory_order_relaxed) == 0;
            Push(L);
            if (outermost) calls.store(calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        }
        ~Scope() {
            using namespace watchdog_detail;
            Pop(L_);
            if (top.load(std::memory_order_relaxed) != 0) return;
            calls.store(calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            // An interrupt or overrun noticed too late for this call is not the next call's.
            if (pending.load(std::memory_order_relaxed)) ClearPending();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        lua_State* L_;
    };
};

}  // namespace engine::lua
