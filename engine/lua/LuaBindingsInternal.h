#pragma once
// Shared inside the binding layer only (the rest of the code includes LuaBindings.h): the
// records the bindings keep per state and per handle, and the pieces the binding files call
// across one another.
#include <lua.hpp>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/lua/LuaBindings.h"
#include "engine/lua/LuaFieldIndex.h"
#include "engine/reflect/Registry.h"

namespace engine::lua::detail {

struct Handle {
    Ref<Object> ref;
    std::shared_ptr<Object> owned;
    const ClassInfo* cls = nullptr;
    const FieldIndex* fields = nullptr;  // its class's, taken from __index at the first field read
    int64_t id = 0;
    Object* get() const { return owned ? owned.get() : ref.get(); }
};

struct MethodGroup {
    std::string qualified;  // "GameObject.SetActive"
    const ClassInfo* cls = nullptr;
    std::vector<const MethodInfo*> overloads;
    bool anyInstance = false;
};

struct BindingData {
    std::deque<MethodGroup> groups;
    std::deque<FieldIndex> fieldIndexes;  // per class, for its handles' field reads
    std::deque<std::shared_ptr<ValueList>> keepLists;
};

inline std::string ScriptName(const ClassInfo* c) { return c->ns.empty() ? c->name : c->ns + "." + c->name; }

inline const char* MetaKey(const ClassInfo* c) {
    // One metatable per class, kept in the registry under its address.
    return reinterpret_cast<const char*>(c);
}

// Runs `impl`; when it leaves a message, raises it as a Lua error once every C++ object of
// `impl` is gone (a Lua error unwinds without running destructors).
template <class F>
int Guarded(lua_State* L, F&& impl) {
    {
        std::string error;
        int n = 0;
        try {
            n = impl(error);
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "unknown native exception";
        }
        if (error.empty()) return n;
        lua_pushlstring(L, error.data(), error.size());
    }
    return lua_error(L);
}

// Handle metatables carry `true` at this integer key: an array slot, found without hashing.
constexpr lua_Integer kHandleMark = 1;

void MarkHandleMetatable(lua_State* L, int meta);
// Metamethods of handles and proxies take their own kind of userdata first; the scripts must not
// reach them to call them with anything else. getmetatable then gives the metatable's __name.
void ProtectMetatable(lua_State* L, int meta);

// Metatables of copies carry their class record at this one.
constexpr lua_Integer kCopiedMark = 2;

struct CopiedEntry {
    const CopiedClass* copied;
    const ClassInfo* cls;  // resolved when bindings open
};
std::vector<CopiedEntry>& CopiedClasses();
const CopiedClass* CopiedFor(const ClassInfo* cls);

inline Handle* ToHandle(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
    const bool isHandle = lua_rawgeti(L, -1, kHandleMark) == LUA_TBOOLEAN && lua_toboolean(L, -1);
    lua_pop(L, 2);
    return isHandle ? static_cast<Handle*>(lua_touserdata(L, index)) : nullptr;
}

// The handle cache in its registry slot and at the main stack's reserved slot, and the
// metatable of handles of unregistered classes.
void OpenHandleCache(LuaRuntime& runtime);
std::string LuaTypeName(lua_State* L, int index);
void PushHandleCache(lua_State* L);
// `cacheIndex`: where the cache already sits on the stack (0: fetch it).
void PushHandle(lua_State* L, Object* o, std::shared_ptr<Object> owned, int cacheIndex = 0);

std::shared_ptr<ValueList>* ToList(lua_State* L, int index);
std::shared_ptr<ValueMap>* ToMap(lua_State* L, int index);
// The metatables of the list and map proxies.
void OpenContainerProxies(lua_State* L);

template <class T>
int DestroyUserdata(lua_State* L) {
    static_cast<T*>(lua_touserdata(L, 1))->~T();
    return 0;
}

// The metatable of native functions held by the scripts.
void OpenFunctionValues(lua_State* L);

// upvalues: the members (methods and fields), the fields, the class's FieldIndex.
int HandleIndex(lua_State* L);
Value ToFieldValue(lua_State* L, int index, const FieldInfo& f);
int HandleNewIndex(lua_State* L);
int HandleEq(lua_State* L);
int HandleToString(lua_State* L);

int CallMethod(lua_State* L);
int CallScalarStatic(lua_State* L);
int CallScalarMethod(lua_State* L);

int ClassIndex(lua_State* L);
int ClassNewIndex(lua_State* L);
int Construct(lua_State* L);
// Static classes have no instances: New says so instead of being a missing member.
int RefuseConstruct(lua_State* L);
void PushTablePath(lua_State* L, const std::string& path);
int IsNull(lua_State* L);

// Pushes the table of enumeration `e`, named `fullName` in messages ("Class.Enum").
void PushEnumTable(lua_State* L, const EnumInfo& e, const std::string& fullName);

void BindClass(lua_State* L, BindingData& data, const ClassInfo* cls);

}  // namespace engine::lua::detail
