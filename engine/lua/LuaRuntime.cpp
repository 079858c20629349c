/*
 * Owns one Lua state and lets native code call into it with script errors reported instead of
 * raised. LuaRuntime compiles chunks and runs them through PCall, while LuaFunction keeps a
 * registry reference to a script function and calls it through PCall or the leaner CallPushed.
 * Both hold the same RuntimeToken; Close sets its state pointer to null, so a reference that
 * outlives the runtime finds nothing to call or release. ErrorHandlerFor relies on the constructor
 * having put the traceback handler in stack slot 1.
 */
#include "engine/lua/LuaRuntime.h"

#include <lua.hpp>

#include <cstring>

#include "engine/core/Debug.h"
#include "engine/lua/LuaBlockCache.h"
#include "engine/lua/LuaBindings.h"
#include "engine/lua/ScriptWatchdog.h"

namespace engine::lua {
namespace {
// Runs as the message handler, with the error object at index 1 and the failed call's stack still
// intact. An object whose __tostring gives a string is reported as that text, without a trace.
// Level 1 keeps this handler itself out of the trace.
int Traceback(lua_State* L) {
    const char* msg = lua_tostring(L, 1);
    if (!msg) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) return 1;
        msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    luaL_traceback(L, L, msg, 1);
    return 1;
}
}  // namespace

LuaRuntime::LuaRuntime() : blocks_(std::make_unique<LuaBlockCache>()), token_(std::make_shared<RuntimeToken>()) {
    lua_State* L = luaL_newstate();
    blocks_->Attach(L);
    token_->state = L;
    LuaRuntime* self = this;
    // Lua copies the main thread's extra space into each new thread, so From also finds the
    // runtime from a coroutine's state.
    std::memcpy(lua_getextraspace(L), &self, sizeof self);
    lua_pushcfunction(L, Traceback);  // kTracebackSlot
    lua_pushnil(L);                   // kHandleCacheSlot, until the bindings open
    luaL_openlibs(L);
    ScriptWatchdog::Attach(L);
}

LuaRuntime::~LuaRuntime() { Close(); }

LuaRuntime* LuaRuntime::From(lua_State* L) {
    LuaRuntime* self = nullptr;
    std::memcpy(&self, lua_getextraspace(L), sizeof self);
    return self;
}

void LuaRuntime::ReportError(const std::string& message) {
    if (errorSink_)
        errorSink_(message);
    else
        Debug::LogError(message);
}

bool LuaRuntime::PCall(int nargs, int nresults, const std::string& what) {
    lua_State* L = state();
    if (!L) return false;
    // With five values on the stack and nargs 2, the function is at 3. The handler is inserted
    // there and lifts the function and arguments to 4 through 6, so results start at 4 and the
    // remove after the call shifts them down to 3.
    const int base = lua_gettop(L) - nargs;  // the function's slot
    lua_pushcfunction(L, Traceback);
    lua_insert(L, base);
    int status;
    {
        ScriptWatchdog::Scope watched(L);
        status = lua_pcall(L, nargs, nresults, base);
    }
    lua_remove(L, base);
    if (status != LUA_OK) {
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
        lua_pop(L, 1);
        ReportError(what.empty() ? message : what + ": " + message);
        return false;
    }
    return true;
}

bool LuaRuntime::LoadBuffer(std::span<const uint8_t> bytes, const std::string& chunkName) {
    lua_State* L = state();
    if (!L) return false;
    // Mode "t" admits source text only; a precompiled chunk is refused and reported like a syntax
    // error.
    if (luaL_loadbufferx(L, reinterpret_cast<const char*>(bytes.data()), bytes.size(), chunkName.c_str(), "t") !=
        LUA_OK) {
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
        lua_pop(L, 1);
        ReportError(message);
        return false;
    }
    return true;
}

bool LuaRuntime::DoBuffer(std::span<const uint8_t> bytes, const std::string& chunkName) {
    if (!LoadBuffer(bytes, chunkName)) return false;
    return PCall(0, 0, "");
}

bool LuaRuntime::DoString(const std::string& code, const std::string& chunkName) {
    return DoBuffer(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(code.data()), code.size()),
                    chunkName);
}

// Needs an open runtime and leaves exactly one value. For "GameControl.Start" the first pass finds
// the dot at 11 and replaces the global table with its GameControl entry; the second starts at 12,
// finds no dot and leaves Start. A non-table along the way ends the walk with nil.
void LuaRuntime::PushPath(const std::string& dottedName) {
    lua_State* L = state();
    lua_pushglobaltable(L);
    size_t start = 0;
    for (;;) {
        size_t dot = dottedName.find('.', start);
        std::string part = dottedName.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_pushnil(L);
            return;
        }
        // Plain lookups only: this runs outside protected mode, so no metamethod may raise here.
        if (lua_istable(L, -1)) {
            lua_pushlstring(L, part.data(), part.size());
            lua_rawget(L, -2);
        } else {
            lua_pushnil(L);
        }
        lua_remove(L, -2);
        if (dot == std::string::npos) return;
        start = dot + 1;
    }
}

void LuaRuntime::CollectGarbage() {
    if (lua_State* L = state()) lua_gc(L, LUA_GCCOLLECT);
}

void LuaRuntime::Close() {
    lua_State* L = token_->state;
    if (!L) return;
    // References die with the state; mark them first so their owners skip them.
    token_->state = nullptr;
    // Finalizers run inside this call and the state frees its memory through the block cache, so
    // the cache is released only afterwards.
    lua_close(L);
    blocks_->Release();
    ScriptWatchdog::Detach();
}

// ------------------------------------------------------------------ LuaFunction

LuaFunction::LuaFunction(LuaRuntime& runtime, int index, lua_State* from) : token_(runtime.token()) {
    // The registry is shared by every coroutine, so the reference is taken where the value is.
    lua_State* L = from ? from : token_->state;
    // luaL_ref pops what it stores, so a copy is pushed and the caller's value stays where it is.
    lua_pushvalue(L, index);
    ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
}

LuaFunction::~LuaFunction() {
    if (lua_State* L = token_->state) luaL_unref(L, LUA_REGISTRYINDEX, ref_);
}

void LuaFunction::Push() const {
    lua_State* L = token_->state;
    if (!L) return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
}

// The protected body of a run: calls the function (upvalue 2) for each remaining call of the
// run (upvalue 1), with the run's shared values as its own arguments. A call that raises ends
// it; the next one starts after that call.
int LuaFunction::RunCalls(lua_State* L) {
    auto* run = static_cast<CallRun*>(lua_touserdata(L, lua_upvalueindex(1)));
    while (run->next < run->count) {
        // Advanced before the call: if call 1 of 3 raises, next is already 2, and the protected
        // call InvokeRun then starts goes on from there instead of repeating it.
        const size_t i = run->next++;
        lua_pushvalue(L, lua_upvalueindex(2));
        lua_call(L, run->push(run->pushArguments, L, i), 0);
    }
    return 0;
}

void LuaFunction::InvokeRun(CallRun& run, int shared) {
    lua_State* L = token_->state;
    if (!L) return;
    const int base = lua_gettop(L) - shared;
    const int handler = ErrorHandlerFor(L);
    const int top = lua_gettop(L);
    while (run.next < run.count) {
        lua_pushlightuserdata(L, &run);
        Push();
        lua_pushcclosure(L, RunCalls, 2);
        // A protected call consumes its arguments, so each attempt gets fresh copies and the
        // originals stay at base + 1 to base + shared for a restart.
        for (int i = 1; i <= shared; ++i) lua_pushvalue(L, base + i);
        if (!CallPushed(L, shared, handler)) lua_settop(L, top);
    }
    lua_settop(L, base);
}

// An empty optional means closed or raised; a function that returns nothing gives an empty list.
// The results are whatever lies above the old top: indices 3 to 5 when top was 2 and three came
// back.
std::optional<ValueList> LuaFunction::CallAll(std::span<const Value> args) {
    lua_State* L = token_->state;
    if (!L) return std::nullopt;
    LuaRuntime* runtime = LuaRuntime::From(L);
    const int top = lua_gettop(L);
    Push();
    for (const Value& a : args) PushValue(L, a);
    if (!runtime->PCall(static_cast<int>(args.size()), LUA_MULTRET, "")) {
        lua_settop(L, top);
        return std::nullopt;
    }
    ValueList out;
    for (int i = top + 1; i <= lua_gettop(L); ++i) out.push_back(ToValue(L, i));
    lua_settop(L, top);
    return out;
}

Value LuaFunction::Call(std::span<const Value> args) {
    // One result only: no list of results is built (native code calls scripts this way per message).
    lua_State* L = token_->state;
    if (!L) return Value();
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
    for (const Value& a : args) PushValue(L, a);
    Value out;
    // Asking for one result makes Lua pad with nil or drop extras, so index -1 is the result
    // whenever the call succeeds.
    if (LuaRuntime::From(L)->PCall(static_cast<int>(args.size()), 1, "")) out = ToValue(L, -1);
    lua_settop(L, top);
    return out;
}

void PushArgument(lua_State* L, bool v) { lua_pushboolean(L, v); }
void PushArgument(lua_State* L, int v) { lua_pushinteger(L, v); }
void PushArgument(lua_State* L, int64_t v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
void PushArgument(lua_State* L, double v) { lua_pushnumber(L, v); }
void PushArgument(lua_State* L, float v) { lua_pushnumber(L, v); }
void PushArgument(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
void PushArgument(lua_State* L, const char* v) { lua_pushstring(L, v); }
void PushArgument(lua_State* L, Object* v) { PushObject(L, v); }
void PushArgument(lua_State* L, Object* v, bool topLevel) {
    if (topLevel)
        PushObjectAtTopLevel(L, v);
    else
        PushObject(L, v);
}
void PushArgument(lua_State* L, const Value& v) { PushValue(L, v); }
int StackTop(lua_State* L) { return lua_gettop(L); }
void SetTop(lua_State* L, int top) { lua_settop(L, top); }

int ErrorHandlerFor(lua_State* L) {
    lua_Debug running;
    LuaRuntime* runtime = LuaRuntime::From(L);
    // lua_getstack returns 0 for level 0 only when no function is active on L. A handler pushed
    // instead lies above the caller's earlier top, which is how Invoke knows to remove it.
    if (runtime && runtime->state() == L && !lua_getstack(L, 0, &running)) return LuaRuntime::kTracebackSlot;
    lua_pushcfunction(L, Traceback);
    return lua_gettop(L);
}

// On failure the error message stays on the stack, unlike in PCall, so the caller has to reset the
// top, as Invoke and InvokeRun do.
bool CallPushed(lua_State* L, int nargs, int handler) {
    int status;
    {
        ScriptWatchdog::Scope watched(L);
        status = lua_pcall(L, nargs, 0, handler);
    }
    if (status == LUA_OK) return true;
    if (LuaRuntime* runtime = LuaRuntime::From(L)) {
        const char* message = lua_tostring(L, -1);
        runtime->ReportError(message ? message : "(no message)");
    }
    return false;
}

}  // namespace engine::lua
