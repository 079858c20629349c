#include "src/script/LuaHelper.h"

#include <lua.hpp>

#include "engine/core/Debug.h"
#include "engine/core/Format.h"
#include "engine/lua/LuaExtensions.h"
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

void LuaHelper::OnCallLuaFunc(const engine::Value& buffer, std::function<void(const engine::Value&)> function) {
    // A buffer object tells its length through its registered Len (ByteBuffer).
    int64_t length = 0;
    if (const std::string* text = buffer.getIf<std::string>()) {
        length = static_cast<int64_t>(text->size());
    } else if (engine::Object* o = buffer.asObject()) {
        const engine::ClassInfo* c = engine::Registry::Get().Find(o->className());
        const engine::MethodInfo* len = c ? c->FindMethod("Len", 0) : nullptr;
        if (auto v = len ? len->invoke(o, {}) : std::nullopt) length = v->asInt();
    }
    if (function) function(buffer);
    engine::Debug::Log("OnCallLuaFunc length:>>" + std::to_string(length));
}

namespace {
// GetType's result to native callers: the class name, or nil; the scripts get the class
// table (below), which the reference calls "class".
struct ClassName {
    std::string name;
};
}  // namespace
}  // namespace game

template <>
struct engine::ValueTraits<game::ClassName> {
    static constexpr FieldKind kind = FieldKind::Other;
    static std::string TypeName() { return "class"; }
    static Value To(const game::ClassName& c) { return c.name.empty() ? Value() : Value(c.name); }
    static bool From(const Value& v, game::ClassName& out) {
        out.name = v.isNil() ? std::string() : v.asString();
        return true;
    }
};

namespace game {
namespace {
// GetType in the scripts: the class table of the game class of that name, or nil.
int GetTypeForScripts(lua_State* L) {
    {
        const std::string name = LuaHelper::GetType(luaL_optstring(L, 1, ""));
        if (!name.empty()) {
            engine::lua::PushGlobalPath(L, name.c_str());
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}

void OpenGetType(lua_State* L) {
    lua_getglobal(L, "LuaHelper");
    if (!lua_istable(L, -1)) return;
    lua_pushliteral(L, "GetType");
    lua_pushcfunction(L, GetTypeForScripts);
    lua_rawset(L, -3);  // a raw entry of the class table comes before its registered members
}
const int kGetType = engine::lua::RegisterScriptExtension(OpenGetType);

engine::ClassRegistrar<engine::StaticClass> reg("LuaHelper", [](engine::ClassBuilder<engine::StaticClass>& c) {
    c.staticMethod("GetType", +[](const std::string& name) { return ClassName{LuaHelper::GetType(name)}; });
    c.staticMethod("OnJsonCallFunc", &LuaHelper::OnJsonCallFunc);
    c.staticMethod("OnCallLuaFunc", &LuaHelper::OnCallLuaFunc);
});
engine::ClassRegistrar<engine::StaticClass> regConst("LuaConst", [](engine::ClassBuilder<engine::StaticClass>& c) {
    c.staticField("openLuaSocket", &LuaConst::openLuaSocket);
    c.staticField("openLuaDebugger", &LuaConst::openLuaDebugger);
    c.staticMethod("luaResDir", &LuaConst::luaResDir);
});
}  // namespace

}  // namespace game
