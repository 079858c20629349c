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
struct lua_State;

namespace engine::lua {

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
        explicit Scope(lua_State* L);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        lua_State* L_;
    };
};

}  // namespace engine::lua
