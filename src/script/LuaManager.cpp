#include "src/script/LuaManager.h"

#include <lua.hpp>

#include "engine/core/Debug.h"
#include "engine/core/Format.h"
#include "engine/lua/LuaBindings.h"
#include "engine/lua/LuaBitModule.h"
#include "engine/lua/LuaPbModule.h"
#include "engine/lua/LuaRoutines.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"
#include "src/storage/LogUtil.h"

extern "C" {
int luaopen_lpeg(lua_State* L);
int luaopen_socket_core(lua_State* L);
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

namespace game {
namespace {
// package.searchers entry: modules are script files found by the game's loader.
int SearchScript(lua_State* L) {
    // Everything with a destructor lives in this scope: a Lua error must not jump over it.
    int status = LUA_OK;
    {
        const std::string name = luaL_checkstring(L, 1);
        LuaManager* host = LuaManager::instance;
        if (!host || !host->loader) {
            lua_pushliteral(L, "\n\tno script loader");
            return 1;
        }
        std::optional<std::vector<uint8_t>> bytes = host->loader->ReadFile(name);
        if (!bytes) {
            lua_pushfstring(L, "\n\tno script '%s' in the local or package Lua folders", name.c_str());
            return 1;
        }
        const std::string chunk = "@" + name;
        status = luaL_loadbufferx(L, reinterpret_cast<const char*>(bytes->data()), bytes->size(), chunk.c_str(), "t");
        if (status == LUA_OK) {
            lua_pushstring(L, name.c_str());
            return 2;
        }
    }
    return lua_error(L);  // the syntax error message is on the stack
}

// print goes to the debug console, one line per call.
int Print(lua_State* L) {
    // luaL_tolstring may raise (a failing __tostring): build the line in Lua first.
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
        if (i > 1) luaL_addchar(&b, '\t');
        luaL_tolstring(L, i, nullptr);
        luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
    engine::Debug::Log(lua_tostring(L, -1));
    return 0;
}
}  // namespace

void LuaManager::OnCreated() {
    loader = std::make_unique<LuaLoader>();
    lua = std::make_unique<engine::lua::LuaRuntime>();
    // Script errors reach the game log with their traceback.
    lua->SetErrorSink([](const std::string& message) { LogUtil::WriteGame(message); });
    OpenLibraries();  // leaves the main stack's reserved slots in place
    engine::lua::OpenBindings(*lua);
    engine::lua::LuaLooper::OpenEventTables(*lua);
    engine::Ref<LuaManager> self(this);
    engine::lua::OpenRoutineBridge(*lua, [self]() -> engine::MonoBehaviour* { return self.get(); });
    InstallLoader();
    lua_register(lua->state(), "print", Print);
}

void LuaManager::OpenLibraries() {
    lua_State* L = lua->state();
    luaL_requiref(L, "pb", luaopen_pb, 1);
    luaL_requiref(L, "lpeg", luaopen_lpeg, 1);
    luaL_requiref(L, "bit", luaopen_bit, 1);
    luaL_requiref(L, "socket.core", luaopen_socket_core, 0);
    // Stored under their own names in the loaded modules, so require finds them without a file.
    luaL_requiref(L, "cjson", luaopen_cjson, 0);
    luaL_requiref(L, "cjson.safe", luaopen_cjson_safe, 0);
    lua_settop(L, engine::lua::LuaRuntime::kBaseTop);
}

void LuaManager::InstallLoader() {
    lua_State* L = lua->state();
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "searchers");
    // After the preload searcher, before the file searchers of the stock runtime.
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
    for (lua_Integer i = n; i >= 2; --i) {
        lua_rawgeti(L, -1, i);
        lua_rawseti(L, -2, i + 1);
    }
    lua_pushcfunction(L, SearchScript);
    lua_rawseti(L, -2, 2);
    lua_pop(L, 2);
}

void LuaManager::InitStart() {
    if (!lua || lua->closed()) return;
    StartMain();
    StartLooper();
}

void LuaManager::StartMain() {
    DoFile("Main.lua");
    if (auto main = GetFunction("Main")) main->Call({});
}

void LuaManager::StartLooper() {
    if (!lua || loop) return;
    loop = gameObject()->AddComponent<engine::lua::LuaLooper>();
    loop->SetRuntime(lua.get());
}

bool LuaManager::DoFile(const std::string& fileName) {
    if (!lua || lua->closed() || !loader) return false;
    auto bytes = loader->ReadFile(fileName);
    if (!bytes) {
        lua->ReportError("cannot run " + fileName + ": the script was not found");
        return false;
    }
    return lua->DoBuffer(*bytes, "@" + fileName);
}

std::shared_ptr<engine::lua::LuaFunction> LuaManager::GetFunction(const std::string& name) {
    if (!lua || lua->closed()) return nullptr;
    lua_State* L = lua->state();
    lua->PushPath(name);
    std::shared_ptr<engine::lua::LuaFunction> fn;
    if (lua_isfunction(L, -1))
        fn = std::make_shared<engine::lua::LuaFunction>(*lua, -1);
    else
        engine::Debug::LogWarning(engine::Format("Lua function {0} not exists", name));
    lua_pop(L, 1);
    return fn;
}

engine::Value LuaManager::CallFunction(const std::string& name, std::vector<engine::Value> args) {
    auto fn = GetFunction(name);
    return fn ? fn->Call(args) : engine::Value();
}

void LuaManager::LuaGC() {
    if (lua) lua->CollectGarbage();
}

void LuaManager::Close() {
    if (loop) {
        engine::DestroyImmediate(loop);
        loop = nullptr;
    }
    if (lua) lua->Close();
    lua.reset();
    loader.reset();
}

void LuaManager::OnDestroyed() {
    // Routines run by the runtime stop first: they hold references into it.
    StopAllCoroutines();
    LuaGC();
    Close();
    LogUtil::WriteGame("LuaManager.OnDestroy");
}

namespace {
engine::ClassRegistrar<LuaManager, engine::MonoBehaviour> reg("LuaManager", [](engine::ClassBuilder<LuaManager>& c) {
    c.staticField("instance", &LuaManager::instance);
    c.method("InitStart", &LuaManager::InitStart);
    c.method("StartMain", &LuaManager::StartMain);
    c.method("StartLooper", &LuaManager::StartLooper);
    c.method("DoFile", &LuaManager::DoFile);
    c.method("LuaGC", &LuaManager::LuaGC);
    c.method("InitLuaPath", &LuaManager::InitLuaPath);
    c.method("InitLuaBundle", &LuaManager::InitLuaBundle);
});
}  // namespace

}  // namespace game
