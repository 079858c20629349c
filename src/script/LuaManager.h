#pragma once
// Owns the process's one Lua runtime: opens the extension libraries, binds the native
// classes, installs the script loader, runs the entry scripts, drives the scripts'
// per-frame event tables through the looper and hosts the scripts' routines.
#include <memory>
#include <string>
#include <vector>

#include "engine/lua/LuaLooper.h"
#include "engine/lua/LuaRuntime.h"
#include "engine/reflect/Value.h"
#include "src/script/LuaLoader.h"
#include "src/common/Manager.h"

namespace game {

class LuaManager : public Manager<LuaManager> {
public:
    std::unique_ptr<engine::lua::LuaRuntime> lua;
    std::unique_ptr<LuaLoader> loader;
    engine::lua::LuaLooper* loop = nullptr;

    // Starts the runtime, runs "Main.lua" and its "Main", starts the looper.
    void InitStart();
    void StartMain();
    void StartLooper();
    // Runs a script file through the loader; false when missing or when it raised.
    bool DoFile(const std::string& fileName);
    // The function of that global or dotted name, or null with "Lua function {0} not exists".
    std::shared_ptr<engine::lua::LuaFunction> GetFunction(const std::string& name);
    // Looks the function up and calls it (skipped when absent).
    engine::Value CallFunction(const std::string& name, std::vector<engine::Value> args = {});
    void LuaGC();
    void Close();
    void InitLuaPath() {}
    void InitLuaBundle() {}

protected:
    void OnCreated() override;
    void OnDestroyed() override;

private:
    void OpenLibraries();
    void InstallLoader();
};

}  // namespace game
