#pragma once
// Script-side pieces that go beside the registered members of a class, for what calls
// with values cannot express: a script table handed to native code by reference, a class
// table given back to the scripts. Each class registers its piece from its own source file
// (a static registrar); they run when a runtime opens its bindings, after every class is
// bound. Also makes the tables of the callback types classes declare (Class.Name).
struct lua_State;

namespace engine::lua {

using ScriptExtension = void (*)(lua_State* L);
// Before any runtime opens its bindings; returns a number for the static registrar.
int RegisterScriptExtension(ScriptExtension open);
// Called by OpenBindings: the callback type tables, then every registered extension.
void OpenScriptExtensions(lua_State* L);
// Pushes the table at a dotted path below the globals ("GameManager", "Engine.Time"); nil
// when some part of it is missing.
void PushGlobalPath(lua_State* L, const char* path);

}  // namespace engine::lua
