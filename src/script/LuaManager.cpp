#include "src/script/LuaManager.h"

#include "engine/core/Time.h"
#include "engine/reflect/Registry.h"

namespace game {

std::vector<LuaManager::Call>& LuaManager::CallLog() {
    static std::vector<Call> log;
    return log;
}

void LuaManager::InitStart() {
    started_ = true;
    filesRun_.push_back("Main.lua");
    CallFunction("Main");
}

void LuaManager::DoFile(const std::string& fileName) { filesRun_.push_back(fileName); }

void LuaManager::CallFunction(const std::string& function, std::vector<engine::Value> args) {
    CallLog().push_back({function, std::move(args), engine::Time::frameCount});
}

void LuaFun::Clear() {}

namespace {
engine::ClassRegistrar<LuaManager> reg("LuaManager", "MonoBehaviour", [](engine::ClassBuilder<LuaManager>& c) {
    c.method("InitStart", &LuaManager::InitStart);
    c.method("DoFile", &LuaManager::DoFile);
});
}  // namespace

}  // namespace game
