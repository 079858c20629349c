#pragma once
// The binding layer between the reflection registry and the Lua runtime. Classes
// appear as global tables named like the class (engine classes under their
// namespace table, such as Engine.GameObject); objects are userdata holding weak
// handles, compared by the native object they stand for. A destroyed object is
// pushed as nil, and any use of a handle whose object is gone is a Lua error.
// Values cross by value: vectors, quaternions, colours and rectangles as tables
// with their type's metatable, lists and maps as proxies, functions as callbacks.
#include <memory>

#include "engine/reflect/Value.h"

struct lua_State;

namespace engine::lua {

class LuaRuntime;

// Binds every registered class, the value types and the helper functions (IsNull).
void OpenBindings(LuaRuntime& runtime);

void PushValue(lua_State* L, const Value& v);
Value ToValue(lua_State* L, int index);
// Pushes a handle of `o` (nil for null); the same object always gives the same userdata
// while the script holds it.
void PushObject(lua_State* L, Object* o);
// The same from native code while no script function runs on the main stack (the cache is
// then at its reserved slot).
void PushObjectAtTopLevel(lua_State* L, Object* o);
// Pushes a handle that keeps `o` alive (objects the scripts own).
void PushOwned(lua_State* L, std::shared_ptr<Object> o);
// The live object of the handle at `index`; null for anything else or a destroyed object.
Object* ToObject(lua_State* L, int index);
bool IsHandle(lua_State* L, int index);
// Number of handles the runtime keeps in its cache (weak: collected handles go).
int CachedHandleCount(lua_State* L);

// A class the scripts hold by value, as their own copies in a form of the class's making,
// rather than as handles (a copy costs the scripts no native object and no finalizer).
// Pushing an object of the class pushes a fresh copy; taking a copy back as a value gives
// native code a fresh object with the copy's content.
struct CopiedClass {
    const char* className;
    // Installs the class's script table and its copies' metatable (marked with
    // MarkCopiedMetatable), after the registered classes are bound.
    void (*open)(lua_State* L);
    void (*push)(lua_State* L, Object& o);
    std::shared_ptr<Object> (*toNative)(lua_State* L, int index);
};
// Before any runtime opens its bindings (from a static registrar); `c` must outlive them.
// Gives the number the class is known by to PushCopiedMetatable.
int RegisterCopiedClass(const CopiedClass& c);
// Makes the table at `meta` the metatable of the class's copies in this runtime.
void MarkCopiedMetatable(lua_State* L, int meta, const CopiedClass& c);
// Pushes that metatable (an array access, for copies made once per message).
void PushCopiedMetatable(lua_State* L, int registered);
// The class whose copy sits at `index`, or null.
const CopiedClass* ToCopied(lua_State* L, int index);

}  // namespace engine::lua
