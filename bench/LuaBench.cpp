// The script binding's hot paths beside the bare Lua C API doing the same work:
// native code calling a cached script function, scripts calling a static native
// operation, reading a field and reading an enumeration, and the handle cache under
// 10,000 pushes.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/Debug.h"
#include "engine/lua/LuaBindings.h"
#include "engine/lua/LuaRuntime.h"
#include "engine/reflect/Registry.h"

namespace {

class BenchTarget : public engine::Object {
public:
    int value = 7;
    static double Add(double a, double b) { return a + b; }
};

engine::ClassRegistrar<BenchTarget, engine::Object> regBenchTarget(
    "BenchTarget", [](engine::ClassBuilder<BenchTarget>& c) {
        c.field("value", &BenchTarget::value);
        c.staticMethod("Add", &BenchTarget::Add);
    });

struct PlainTarget {
    int value = 7;
};

constexpr int kScriptLoop = 1000;

const char* kSocketScript = R"(
    Network = {}
    function Network.OnSocket(kind, obj) last = kind end
)";

struct Runtime {
    Runtime() {
        engine::Debug::SetEcho(false);
        engine::lua::OpenBindings(rt);
    }
    engine::lua::LuaRuntime rt;
};

// ------------------------------------------- native calls of a script function

// "Network.OnSocket" of the socket script, as the network manager holds it.
std::unique_ptr<engine::lua::LuaFunction> OnSocket(Runtime& r) {
    r.rt.DoString(kSocketScript);
    r.rt.PushPath("Network.OnSocket");
    auto fn = std::make_unique<engine::lua::LuaFunction>(r.rt, -1);
    lua_pop(r.rt.state(), 1);
    return fn;
}

void BM_CallScriptFunction_Binding(benchmark::State& state) {
    Runtime r;
    auto fn = OnSocket(r);
    BenchTarget target;
    int kind = 0;
    for (auto _ : state) benchmark::DoNotOptimize(fn->Invoke(++kind, static_cast<engine::Object*>(&target)));
}
BENCHMARK(BM_CallScriptFunction_Binding);

// The general path with values in and a value out, for comparison.
void BM_CallScriptFunction_Values(benchmark::State& state) {
    Runtime r;
    auto fn = OnSocket(r);
    BenchTarget target;
    int kind = 0;
    for (auto _ : state) {
        engine::Value args[] = {engine::Value(++kind), engine::Value(&target)};
        benchmark::DoNotOptimize(fn->Call(args));
    }
}
BENCHMARK(BM_CallScriptFunction_Values);

int Traceback(lua_State* L) {
    luaL_traceback(L, L, lua_tostring(L, 1), 1);
    return 1;
}

void BM_CallScriptFunction_CApi(benchmark::State& state) {
    Runtime r;
    lua_State* L = r.rt.state();
    r.rt.DoString(kSocketScript);
    r.rt.PushPath("Network.OnSocket");
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    // A traceback handler for the calls, as the binding's calls have (errors are reported with
    // their traceback), kept on the stack below them.
    lua_pushcfunction(L, Traceback);
    const int handler = lua_gettop(L);
    // The object's userdata (holding a pointer to it) is found from the native object, as the
    // binding's cached handle is: the plain C API way, a weak table keyed by its address, kept
    // on the stack too.
    PlainTarget target;
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    const int cache = lua_gettop(L);
    *static_cast<PlainTarget**>(lua_newuserdatauv(L, sizeof(PlainTarget*), 0)) = &target;
    lua_rawsetp(L, cache, &target);
    // The userdata lives as long as the scripts hold it; here the run does.
    lua_rawgetp(L, cache, &target);
    const int keep = luaL_ref(L, LUA_REGISTRYINDEX);
    int kind = 0;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushinteger(L, ++kind);
        lua_rawgetp(L, cache, &target);
        if (lua_pcall(L, 2, 0, handler) != LUA_OK) lua_pop(L, 1);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, keep);
    lua_pop(L, 2);
}
BENCHMARK(BM_CallScriptFunction_CApi);

// ----------------------------------------- scripts calling native operations

int CAdd(lua_State* L) {
    lua_pushnumber(L, BenchTarget::Add(luaL_checknumber(L, 1), luaL_checknumber(L, 2)));
    return 1;
}

// The hand-written bindings hold the native object by pointer, as the binding's handles
// reach theirs: the object lives on the native side.
int CField(lua_State* L) {
    auto* t = *static_cast<PlainTarget**>(lua_touserdata(L, 1));
    lua_pushinteger(L, t->value);
    return 1;
}

// A hand-written binding of `o.value`: the userdata's __index names its one field.
int CIndex(lua_State* L) {
    auto* t = *static_cast<PlainTarget**>(lua_touserdata(L, 1));
    const char* key = lua_tostring(L, 2);
    if (key && std::strcmp(key, "value") == 0)
        lua_pushinteger(L, t->value);
    else
        lua_pushnil(L);
    return 1;
}

// Runs the loop chunk once per iteration; kScriptLoop operations each.
void RunLoop(benchmark::State& state, engine::lua::LuaRuntime& rt, const char* loop) {
    lua_State* L = rt.state();
    if (luaL_loadstring(L, loop) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        return;
    }
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(L, -1));
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kScriptLoop);
}

void BM_ScriptStaticCall_Binding(benchmark::State& state) {
    Runtime r;
    RunLoop(state, r.rt, "local Add, s = BenchTarget.Add, 0 for i = 1, 1000 do s = s + Add(i, 2.5) end");
}
BENCHMARK(BM_ScriptStaticCall_Binding);

void BM_ScriptStaticCall_CApi(benchmark::State& state) {
    Runtime r;
    lua_register(r.rt.state(), "CAdd", CAdd);
    RunLoop(state, r.rt, "local Add, s = CAdd, 0 for i = 1, 1000 do s = s + Add(i, 2.5) end");
}
BENCHMARK(BM_ScriptStaticCall_CApi);

void BM_ScriptFieldRead_Binding(benchmark::State& state) {
    Runtime r;
    BenchTarget target;
    engine::lua::PushObject(r.rt.state(), &target);
    lua_setglobal(r.rt.state(), "obj");
    RunLoop(state, r.rt, "local o, s = obj, 0 for i = 1, 1000 do s = s + o.value end");
}
BENCHMARK(BM_ScriptFieldRead_Binding);

// The same read written against the bare C API: `o.value` through a C __index.
void BM_ScriptFieldRead_CApi(benchmark::State& state) {
    Runtime r;
    lua_State* L = r.rt.state();
    PlainTarget target;
    *static_cast<PlainTarget**>(lua_newuserdatauv(L, sizeof(PlainTarget*), 0)) = &target;
    lua_newtable(L);
    lua_pushcfunction(L, CIndex);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "obj");
    RunLoop(state, r.rt, "local o, s = obj, 0 for i = 1, 1000 do s = s + o.value end");
}
BENCHMARK(BM_ScriptFieldRead_CApi);

// The floor: a plain function call returning the field, no field syntax at all.
void BM_ScriptFieldRead_CApiPlainCall(benchmark::State& state) {
    Runtime r;
    lua_State* L = r.rt.state();
    PlainTarget target;
    *static_cast<PlainTarget**>(lua_newuserdatauv(L, sizeof(PlainTarget*), 0)) = &target;
    lua_setglobal(L, "obj");
    lua_register(L, "CField", CField);
    RunLoop(state, r.rt, "local o, f, s = obj, CField, 0 for i = 1, 1000 do s = s + f(o) end");
}
BENCHMARK(BM_ScriptFieldRead_CApiPlainCall);

// Enumerations are read-only for the scripts; a read must cost what a plain table's does.
void BM_ScriptEnumRead_Binding(benchmark::State& state) {
    Runtime r;
    RunLoop(state, r.rt, "local K, s = Engine.KeyCode, 0 for i = 1, 1000 do s = s + K.Escape end");
}
BENCHMARK(BM_ScriptEnumRead_Binding);

// The floor: the same values in a plain table, which scripts could overwrite.
void BM_ScriptEnumRead_PlainTable(benchmark::State& state) {
    Runtime r;
    r.rt.DoString("PlainKeyCode = {Backspace = 8, Tab = 9, Return = 13, Escape = 27, Space = 32}");
    RunLoop(state, r.rt, "local K, s = PlainKeyCode, 0 for i = 1, 1000 do s = s + K.Escape end");
}
BENCHMARK(BM_ScriptEnumRead_PlainTable);

// ------------------------------------------------------------- handle cache

void BM_PushAndCollectHandles_Binding(benchmark::State& state) {
    const int handles = static_cast<int>(state.range(0));
    Runtime r;
    lua_State* L = r.rt.state();
    std::vector<std::unique_ptr<BenchTarget>> objects;
    for (int i = 0; i < handles; ++i) objects.push_back(std::make_unique<BenchTarget>());
    r.rt.CollectGarbage();
    const int handlesBefore = engine::lua::CachedHandleCount(L);
    const int kbBefore = lua_gc(L, LUA_GCCOUNT);
    int handlesPeak = 0;
    for (auto _ : state) {
        for (auto& o : objects) {
            engine::lua::PushObject(L, o.get());
            lua_pop(L, 1);
        }
        state.PauseTiming();
        handlesPeak = engine::lua::CachedHandleCount(L);
        state.ResumeTiming();
        r.rt.CollectGarbage();
    }
    state.counters["handles_before"] = handlesBefore;
    state.counters["handles_peak"] = handlesPeak;
    state.counters["handles_after"] = engine::lua::CachedHandleCount(L);
    state.counters["lua_kb_before"] = kbBefore;
    state.counters["lua_kb_after"] = lua_gc(L, LUA_GCCOUNT);
    state.SetItemsProcessed(state.iterations() * handles);
}
BENCHMARK(BM_PushAndCollectHandles_Binding)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same pushes as bare userdata with a finalizer, no cache.
void BM_PushAndCollectHandles_CApi(benchmark::State& state) {
    const int handles = static_cast<int>(state.range(0));
    Runtime r;
    lua_State* L = r.rt.state();
    luaL_newmetatable(L, "bench.plain");
    lua_pushcfunction(L, [](lua_State*) { return 0; });
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    r.rt.CollectGarbage();
    const int kbBefore = lua_gc(L, LUA_GCCOUNT);
    for (auto _ : state) {
        for (int i = 0; i < handles; ++i) {
            new (lua_newuserdatauv(L, sizeof(PlainTarget), 0)) PlainTarget();
            luaL_setmetatable(L, "bench.plain");
            lua_pop(L, 1);
        }
        r.rt.CollectGarbage();
    }
    state.counters["lua_kb_before"] = kbBefore;
    state.counters["lua_kb_after"] = lua_gc(L, LUA_GCCOUNT);
    state.SetItemsProcessed(state.iterations() * handles);
}
BENCHMARK(BM_PushAndCollectHandles_CApi)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
