#include "src/script/LuaHelper.h"

#include "engine/core/Debug.h"
#include "engine/core/Format.h"
#include "engine/platform/Application.h"
#include "engine/reflect/Registry.h"

namespace game {

bool LuaConst::openLuaSocket = true;
bool LuaConst::openLuaDebugger = false;

std::string LuaConst::luaResDir() {
    return engine::Format("{0}/{1}/Lua", engine::Application::persistentDataPath, "Android");
}

std::string LuaHelper::GetType(const std::string& name) {
    const engine::ClassInfo* c = engine::Registry::Get().Find(name);
    return c && c->ns.empty() ? c->name : std::string();
}

void LuaHelper::OnJsonCallFunc(const std::string& data, std::function<void(const std::string&)> function) {
    engine::Debug::Log("OnJsonCallback data:>>" + data + " lenght:>>" + std::to_string(data.size()));
    if (function) function(data);
}

namespace {
engine::ClassRegistrar<engine::StaticClass> reg("LuaHelper", [](engine::ClassBuilder<engine::StaticClass>& c) {
    c.staticMethod("GetType", &LuaHelper::GetType);
    c.staticMethod("OnJsonCallFunc", &LuaHelper::OnJsonCallFunc);
});
engine::ClassRegistrar<engine::StaticClass> regConst("LuaConst", [](engine::ClassBuilder<engine::StaticClass>& c) {
    c.staticField("openLuaSocket", &LuaConst::openLuaSocket);
    c.staticField("openLuaDebugger", &LuaConst::openLuaDebugger);
    c.staticMethod("luaResDir", &LuaConst::luaResDir);
});
}  // namespace

}  // namespace game
