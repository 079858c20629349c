#pragma once
// Stops scripts that do not come back. Every call from native code into the scripts is
// watched: one that runs longer than the limit (10 s of real time by default), or that
// is running when the process gets SIGINT or SIGTERM, is interrupted with a Lua error,
// which takes the usual error path (reported with its traceback) and the frame goes on.
// A count hook is set on the running Lua thread only while such a call runs; it looks at
// the clock every few thousand instructions. Main thread only, but for Interrupt.
struct lua_State;

namespace engine::lua {

class ScriptWatchdog {
public:
    static constexpr double kDefaultLimitSeconds = 10.0;

    // Seconds a call may run; 0 or less turns the limit off (signals still interrupt).
    static void SetLimit(double seconds);
    static double Limit();
    // Async-signal-safe: the script call running now, if any, stops with an error at its
    // next hook. Nothing happens when no script runs.
    static void Interrupt(int signalNumber);
    // Whether a native->script call is running now.
    static bool Running();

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
