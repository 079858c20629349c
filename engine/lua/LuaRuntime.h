#pragma once
// One Lua 5.4 runtime: the state, script loading and calls with error reports.
// Every script function reference taken from it is tied to it and is skipped once
// it is closed. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/reflect/Value.h"

struct lua_State;

namespace engine::lua {

class LuaBlockCache;

// Shared by the runtime and every reference into it; `state` is null once closed.
struct RuntimeToken {
    lua_State* state = nullptr;
};

// Typed pushes for LuaFunction::Invoke.
void PushArgument(lua_State* L, bool v);
void PushArgument(lua_State* L, int v);
void PushArgument(lua_State* L, int64_t v);
void PushArgument(lua_State* L, double v);
void PushArgument(lua_State* L, float v);
void PushArgument(lua_State* L, const std::string& v);
void PushArgument(lua_State* L, const char* v);
void PushArgument(lua_State* L, Object* v);
// Objects pushed while no script function runs use the cache at its reserved slot.
void PushArgument(lua_State* L, Object* v, bool topLevel);
void PushArgument(lua_State* L, const Value& v);
template <class T>
void PushArgument(lua_State* L, const T& v, bool topLevel) {
    if constexpr (std::is_convertible_v<T, Object*>)
        PushArgument(L, static_cast<Object*>(v), topLevel);
    else
        PushArgument(L, v);
}
int StackTop(lua_State* L);
void SetTop(lua_State* L, int top);
// The index of a traceback handler for a call made now: the runtime's own at the bottom of the
// main stack when no script function is running there, otherwise one pushed for the call
// (inside a running function, index 1 is that function's first argument).
int ErrorHandlerFor(lua_State* L);
// Calls the function below `nargs` arguments with the handler at `handler`; reports errors.
bool CallPushed(lua_State* L, int nargs, int handler);

class LuaRuntime {
public:
    LuaRuntime();
    ~LuaRuntime();
    LuaRuntime(const LuaRuntime&) = delete;
    LuaRuntime& operator=(const LuaRuntime&) = delete;

    // The main stack keeps its two bottom slots for the runtime's life: the traceback handler
    // calls from native code use, and the binding layer's handle cache, so a call made while no
    // script function runs pushes neither. Code that empties the main stack sets its top back
    // to kBaseTop, not 0.
    static constexpr int kTracebackSlot = 1;
    static constexpr int kHandleCacheSlot = 2;
    static constexpr int kBaseTop = 2;

    lua_State* state() const { return token_->state; }
    bool closed() const { return token_->state == nullptr; }
    const std::shared_ptr<RuntimeToken>& token() const { return token_; }
    // The runtime that owns `L` (null for a state made elsewhere).
    static LuaRuntime* From(lua_State* L);
    // Registry slot of the binding layer's handle cache (set when the bindings open).
    int handleCacheRef = -1;
    // Registry slots of the metatables of the classes the scripts hold as copies, by the
    // number each class was registered under (set when the bindings open).
    std::vector<int> copiedMetatableRefs;

    // Runs a chunk; false when it does not compile or raises (the message with its traceback is reported).
    bool DoString(const std::string& code, const std::string& chunkName = "=string");
    bool DoBuffer(std::span<const uint8_t> bytes, const std::string& chunkName);
    // Loads a chunk and leaves it on the stack; false (reported) on a syntax error.
    bool LoadBuffer(std::span<const uint8_t> bytes, const std::string& chunkName);

    // Calls the function below `nargs` arguments on the stack in protected mode with a
    // traceback; leaves `nresults` results (LUA_MULTRET for all). False when it raised (reported).
    bool PCall(int nargs, int nresults, const std::string& what);

    // Pushes the global or dotted path ("GameControl.Start"); nil when absent.
    void PushPath(const std::string& dottedName);

    // Where error reports go (the game log); the debug console by default.
    using ErrorSink = std::function<void(const std::string& message)>;
    void SetErrorSink(ErrorSink sink) { errorSink_ = std::move(sink); }
    void ReportError(const std::string& message);

    // Full garbage collection.
    void CollectGarbage();
    // Closes the state; references taken from it turn into no-ops.
    void Close();

private:
    // Before the state: the state frees through it until it is closed.
    std::unique_ptr<LuaBlockCache> blocks_;
    std::shared_ptr<RuntimeToken> token_;
    ErrorSink errorSink_;
};

// A reference to a script function, usable as a value (callbacks, cached script calls).
class LuaFunction : public ValueFunction {
public:
    // Takes the function at `index` of the stack of `from` (a coroutine of the runtime or,
    // by default, its main state).
    LuaFunction(LuaRuntime& runtime, int index, lua_State* from = nullptr);
    ~LuaFunction() override;
    // One owner per registry reference: a copy would release it twice.
    LuaFunction(const LuaFunction&) = delete;
    LuaFunction& operator=(const LuaFunction&) = delete;

    bool callable() const override { return token_->state != nullptr; }
    // Calls with the arguments; nil when the runtime is closed or the call raised (reported).
    Value Call(std::span<const Value> args) override;
    // Calls and returns every result; nothing when skipped or failed.
    std::optional<ValueList> CallAll(std::span<const Value> args);
    // Calls with typed arguments, no values built and no result read: the fast path for
    // callbacks called every frame or for every message. False when skipped or when it raised.
    template <class... A>
    bool Invoke(const A&... args) {
        lua_State* L = token_->state;
        if (!L) return false;
        const int top = StackTop(L);
        const int handler = ErrorHandlerFor(L);  // below the function: no stack shuffling
        const bool topLevel = handler <= top;
        Push();
        (PushArgument(L, args, topLevel), ...);
        const bool ok = CallPushed(L, static_cast<int>(sizeof...(A)), handler);
        if (handler > top || !ok) SetTop(L, top);
        return ok;
    }
    // Calls the function `count` times, the i-th time with the arguments `pushArguments(L, i)`
    // pushes (it returns how many): the fast path for a run of messages. The function and the
    // error handler are found once, and the calls run one after another inside one protected
    // call; a call that raises is reported and the calls go on with the next one. The top
    // `shared` values of the stack are taken off it and given to `pushArguments` at stack
    // indices 1 to `shared` (values every call uses, found once). `pushArguments` may raise a
    // Lua error (out of memory) and must hold nothing that needs destroying.
    template <class PushArguments>
    void InvokeEach(size_t count, PushArguments&& pushArguments, int shared = 0) {
        using F = std::remove_reference_t<PushArguments>;
        CallRun run{count, &pushArguments, [](void* f, lua_State* L, size_t i) { return (*static_cast<F*>(f))(L, i); }};
        InvokeRun(run, shared);
    }
    // Pushes the function (or nil when closed) onto the runtime's stack.
    void Push() const;
    int ref() const { return ref_; }
    const std::shared_ptr<RuntimeToken>& token() const { return token_; }

private:
    struct CallRun {
        size_t count;
        void* pushArguments;
        int (*push)(void* pushArguments, lua_State* L, size_t i);
        size_t next = 0;
    };
    static int RunCalls(lua_State* L);
    void InvokeRun(CallRun& run, int shared);

    std::shared_ptr<RuntimeToken> token_;
    int ref_ = -2;  // LUA_NOREF
};



}  // namespace engine::lua
