#pragma once
// Small static helpers for the scripts: class lookup by name and the JSON callback.
#include <functional>
#include <string>

#include "engine/reflect/Value.h"

namespace game {

class LuaHelper {
public:
    // The name of the game class of that name, or empty when there is none. The scripts get
    // the class table itself, or nil.
    static std::string GetType(const std::string& name);
    // Writes the text and its length to the debug console, then calls `function` with it.
    static void OnJsonCallFunc(const std::string& data, std::function<void(const std::string&)> function);
    // Calls `function`, when given, with the bytes (a string to the scripts, or a ByteBuffer,
    // handed on as it is), then writes their length to the debug console.
    static void OnCallLuaFunc(const engine::Value& buffer, std::function<void(const engine::Value&)> function);
};

// Static settings only the runtime reads.
class LuaConst {
public:
    static bool openLuaSocket;
    static bool openLuaDebugger;
    // "{persistent data path}/Android/Lua": where a development build may keep scripts.
    static std::string luaResDir();
};

}  // namespace game
