/*
 * Runs Lua functions as stepped routines of an engine component. StartRoutine moves the function
 * and its arguments onto a new Lua thread and hands a LuaRoutine around it to the host's
 * StartCoroutine. Each MoveNext resumes that thread, and ToWait turns what it yielded into a wait
 * for the scheduler. The host comes from a callback kept in the registry, so OpenRoutineBridge has
 * to run first; it runs the embedded Lua chunk last because that chunk aliases the two globals
 * registered just before.
 */
#include "engine/lua/LuaRoutines.h"

#include <lua.hpp>

#include <memory>
#include <new>

#include "engine/core/AsyncOperation.h"
#include "engine/lua/LuaBindings.h"
#include "engine/lua/LuaRuntime.h"
#include "engine/lua/ScriptWatchdog.h"

namespace engine::lua {
namespace {
// Only the address counts: it is the registry key of the host callback, so no string or integer
// key can clash with it.
char kHostKey;

struct RoutineHandle {
    Coroutine routine;
};

RoutineHandle* ToRoutineHandle(lua_State* L, int index) {
    return static_cast<RoutineHandle*>(luaL_testudata(L, index, "engine.routine"));
}

// Turns a yielded value into what the scheduler waits for.
YieldInstruction ToWait(lua_State* L, lua_State* co, int index, LuaRuntime& runtime) {
    index = lua_absindex(co, index);
    if (RoutineHandle* h = ToRoutineHandle(co, index)) return WaitCoroutine{h->routine};
    if (auto* op = dynamic_cast<AsyncOperation*>(ToObject(co, index))) {
        // Held weakly: an operation destroyed while waited for ends the wait.
        Ref<Object> held(op);
        return WaitUntil{[held] {
            auto* o = static_cast<AsyncOperation*>(held.get());
            return !o || o->isDone();
        }};
    }
    if (!lua_istable(co, index)) return WaitNextFrame{};
    lua_getfield(co, index, "__wait");
    // Copied because the pop may let Lua collect the string. A table without a __wait field
    // matches no case below and waits for the next frame.
    std::string kind = lua_tostring(co, -1) ? lua_tostring(co, -1) : "";
    lua_pop(co, 1);
    lua_getfield(co, index, "value");
    YieldInstruction wait = WaitNextFrame{};
    if (kind == "seconds") {
        wait = WaitForSeconds{static_cast<float>(lua_tonumber(co, -1))};
    } else if (kind == "realtime") {
        wait = WaitForSecondsRealtime{static_cast<float>(lua_tonumber(co, -1))};
    } else if (kind == "endofframe") {
        wait = WaitForEndOfFrame{};
    } else if (kind == "fixedupdate") {
        wait = WaitForFixedUpdate{};
    } else if ((kind == "until" || kind == "while") && lua_isfunction(co, -1)) {
        // LuaFunction takes its value from the main state by default, so the function moves from
        // the coroutine's stack to L first. The shared pointer lets the condition be copied
        // although LuaFunction cannot be.
        lua_xmove(co, L, 1);
        auto fn = std::make_shared<LuaFunction>(runtime, -1);
        lua_pop(L, 1);
        lua_pushnil(co);  // keep the stack balanced for the pop below
        auto condition = [fn] { return fn->Call({}).asBool(); };
        if (kind == "until")
            wait = WaitUntil{condition};
        else
            wait = WaitWhile{condition};
    }
    lua_pop(co, 1);
    return wait;
}

// One Lua coroutine driven as an engine routine.
class LuaRoutine : public IEnumerator {
public:
    LuaRoutine(LuaRuntime& runtime, lua_State* co, int threadRef, int nargs)
        : token_(runtime.token()), co_(co), ref_(threadRef), nargs_(nargs) {}
    ~LuaRoutine() override {
        // Without this the registry would keep a finished thread alive until the state closes.
        if (lua_State* L = token_->state) luaL_unref(L, LUA_REGISTRYINDEX, ref_);
    }

    bool MoveNext(YieldInstruction& wait) override {
        lua_State* L = token_->state;
        if (!L) return false;  // the runtime closed: the routine simply ends
        LuaRuntime* runtime = LuaRuntime::From(L);
        int nres = 0;
        int status;
        {
            ScriptWatchdog::Scope watched(co_);
            status = lua_resume(co_, L, nargs_, &nres);
        }
        // The arguments belong to the first resume only; later ones pass none, so yield returns
        // nothing to the script.
        nargs_ = 0;
        if (status == LUA_YIELD) {
            // When two values are yielded they sit at -2 and -1, so -nres picks the first and the
            // second is ignored. ToWait leaves the coroutine's stack at the height it found, which
            // makes popping exactly nres correct.
            wait = nres > 0 ? ToWait(L, co_, -nres, *runtime) : YieldInstruction(WaitNextFrame{});
            lua_pop(co_, nres);
            return true;
        }
        if (status != LUA_OK) {
            const char* msg = lua_tostring(co_, -1);
            // A failed coroutine's stack is not unwound, so a trace from level 0 still shows where
            // it raised. The text is built on L and copied before the pop.
            luaL_traceback(L, co_, msg ? msg : "(error object is not a string)", 0);
            std::string report = std::string("coroutine: ") + lua_tostring(L, -1);
            lua_pop(L, 1);
            runtime->ReportError(report);
        }
        return false;
    }

private:
    std::shared_ptr<RuntimeToken> token_;
    lua_State* co_;
    int ref_;
    int nargs_;
};

MonoBehaviour* Host(lua_State* L) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kHostKey);
    auto* host = static_cast<std::function<MonoBehaviour*()>*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return host && *host ? (*host)() : nullptr;
}

int StartRoutine(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    MonoBehaviour* host = Host(L);
    if (!host) return luaL_error(L, "StartCoroutine: no component hosts script routines");
    // For StartCoroutine(fn, 1, 2) the top is 3 and nargs is 2, so three values move to the new
    // thread and L is left empty.
    const int nargs = lua_gettop(L) - 1;
    lua_State* co = lua_newthread(L);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);  // keeps the thread alive while it runs
    lua_xmove(L, co, nargs + 1);                      // the function and its arguments
    Coroutine routine;
    {
        auto enumerator = std::make_unique<LuaRoutine>(*LuaRuntime::From(L), co, ref, nargs);
        routine = host->StartCoroutine(std::move(enumerator));
    }
    void* mem = lua_newuserdatauv(L, sizeof(RoutineHandle), 0);
    // Constructed before the metatable is set, so __gc cannot run on raw memory.
    new (mem) RoutineHandle{std::move(routine)};
    luaL_setmetatable(L, "engine.routine");
    return 1;
}

int StopRoutine(lua_State* L) {
    RoutineHandle* h = ToRoutineHandle(L, 1);
    if (h && h->routine)
        if (MonoBehaviour* host = Host(L)) host->StopCoroutine(h->routine);
    return 0;
}

int RoutineDone(lua_State* L) {
    RoutineHandle* h = static_cast<RoutineHandle*>(luaL_checkudata(L, 1, "engine.routine"));
    lua_pushboolean(L, h->routine.finished());
    return 1;
}

int RoutineGc(lua_State* L) {
    static_cast<RoutineHandle*>(lua_touserdata(L, 1))->~RoutineHandle();
    return 0;
}

int HostGc(lua_State* L) {
    using Fn = std::function<MonoBehaviour*()>;
    static_cast<Fn*>(lua_touserdata(L, 1))->~Fn();
    return 0;
}

// The kind strings must match those ToWait compares. coroutine.wait(0.5) yields a table with
// __wait "seconds" and value 0.5, which becomes WaitForSeconds of 0.5; coroutine.step yields no
// value, which MoveNext takes as the next frame.
const char* kWaitsSource = R"LUA(
local function wait(kind, value) return {__wait = kind, value = value} end
function WaitForSeconds(t) return wait("seconds", t) end
function WaitForSecondsRealtime(t) return wait("realtime", t) end
function WaitForEndOfFrame() return wait("endofframe") end
function WaitForFixedUpdate() return wait("fixedupdate") end
function WaitUntil(fn) return wait("until", fn) end
function WaitWhile(fn) return wait("while", fn) end
coroutine.start = StartCoroutine
coroutine.stop = StopCoroutine
function coroutine.wait(t) return coroutine.yield(WaitForSeconds(t)) end
function coroutine.step() return coroutine.yield() end
)LUA";
}  // namespace

void OpenRoutineBridge(LuaRuntime& runtime, std::function<MonoBehaviour*()> host) {
    lua_State* L = runtime.state();
    using Fn = std::function<MonoBehaviour*()>;
    void* mem = lua_newuserdatauv(L, sizeof(Fn), 0);
    new (mem) Fn(std::move(host));
    lua_newtable(L);
    lua_pushcfunction(L, HostGc);
    // Must be in the metatable before lua_setmetatable, because Lua marks an object for
    // finalization at that moment.
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kHostKey);

    luaL_newmetatable(L, "engine.routine");
    lua_pushcfunction(L, RoutineGc);
    lua_setfield(L, -2, "__gc");
    lua_newtable(L);
    lua_pushcfunction(L, RoutineDone);
    lua_setfield(L, -2, "IsDone");
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);

    lua_register(L, "StartCoroutine", StartRoutine);
    lua_register(L, "StopCoroutine", StopRoutine);
    runtime.DoString(kWaitsSource, "=engine.routines");
}

}  // namespace engine::lua
