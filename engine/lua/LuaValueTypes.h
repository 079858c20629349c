#pragma once
// The value types as the scripts see them: Engine.Vector2, Vector3, Vector4,
// Quaternion, Color and Rect are tables with fields (x, y, z, w / r, g, b, a /
// x, y, width, height) and their type's metatable (New, arithmetic, equality,
// text). They cross to native code by value.
#include "engine/core/Math.h"
#include "engine/reflect/Value.h"

struct lua_State;

namespace engine::lua {

class LuaRuntime;

void OpenValueTypes(LuaRuntime& runtime);
void PushValueType(lua_State* L, const Vector2& v);
void PushValueType(lua_State* L, const Vector3& v);
void PushValueType(lua_State* L, const Vector4& v);
void PushValueType(lua_State* L, const Quaternion& v);
void PushValueType(lua_State* L, const Color& v);
void PushValueType(lua_State* L, const Rect& v);
// True (and `out` set) when the table at `index` carries one of the value types' metatables.
bool ToValueType(lua_State* L, int index, Value& out);

}  // namespace engine::lua
