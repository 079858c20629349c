// Values across the boundary: PushValue and ToValue, and native functions as script functions.
#include <new>
#include <string>
#include <variant>

#include "engine/lua/LuaBindingsInternal.h"
#include "engine/lua/LuaRuntime.h"
#include "engine/lua/LuaValueTypes.h"

namespace engine::lua {
namespace detail {

// Body of the closure that PushValue makes for a native function; upvalue 1 is the userdata
// holding the shared_ptr. Arguments are converted in order from index 1. The loop rereads
// lua_gettop on each pass, so it relies on ToValue leaving the stack as it found it.
int CallNativeFunction(lua_State* L) {
    return Guarded(L, [&](std::string&) {
        auto* fn = static_cast<std::shared_ptr<ValueFunction>*>(lua_touserdata(L, lua_upvalueindex(1)));
        ValueList args;
        for (int i = 1; i <= lua_gettop(L); ++i) args.push_back(ToValue(L, i));
        Value result = (*fn)->Call(args);
        // A nil result returns no values at all, so in a script select('#', f()) gives 0, where a
        // pushed nil would give 1.
        if (result.isNil()) return 0;
        PushValue(L, result);
        return 1;
    });
}

// Must run on a state before PushValue first wraps a native function there: luaL_setmetatable with
// an unregistered name attaches nothing, and the shared_ptr inside the userdata would then never
// be destroyed.
void OpenFunctionValues(lua_State* L) {
    luaL_newmetatable(L, "engine.function");
    lua_pushcfunction(L, DestroyUserdata<std::shared_ptr<ValueFunction>>);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
}

}  // namespace detail

using namespace detail;

void PushValue(lua_State* L, const Value& v) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                lua_pushnil(L);
            } else if constexpr (std::is_same_v<T, bool>) {
                lua_pushboolean(L, x);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                lua_pushinteger(L, static_cast<lua_Integer>(x));
            } else if constexpr (std::is_same_v<T, double>) {
                lua_pushnumber(L, x);
            } else if constexpr (std::is_same_v<T, std::string>) {
                // The explicit length keeps zero bytes inside the string.
                lua_pushlstring(L, x.data(), x.size());
            } else if constexpr (std::is_same_v<T, Ref<Object>>) {
                PushObject(L, x.get());
            } else if constexpr (std::is_same_v<T, std::shared_ptr<Object>>) {
                PushOwned(L, x);
            } else if constexpr (std::is_same_v<T, std::shared_ptr<ValueList>>) {
                void* mem = lua_newuserdatauv(L, sizeof(std::shared_ptr<ValueList>), 0);
                // A null list pointer arrives as a new empty list, so scripts get a userdata and
                // not nil. The pointer is constructed before the metatable goes on, so no
                // metamethod can meet raw memory.
                new (mem) std::shared_ptr<ValueList>(x ? x : std::make_shared<ValueList>());
                luaL_setmetatable(L, "engine.list");
            } else if constexpr (std::is_same_v<T, std::shared_ptr<ValueMap>>) {
                void* mem = lua_newuserdatauv(L, sizeof(std::shared_ptr<ValueMap>), 0);
                new (mem) std::shared_ptr<ValueMap>(x ? x : std::make_shared<ValueMap>());
                luaL_setmetatable(L, "engine.map");
            } else if constexpr (std::is_same_v<T, std::shared_ptr<ValueFunction>>) {
                // A function of this runtime goes back as itself, on whichever coroutine asks.
                if (auto* lf = dynamic_cast<LuaFunction*>(x.get()); lf && lf->callable() &&
                                                                     LuaRuntime::From(L) &&
                                                                     LuaRuntime::From(L)->token() == lf->token()) {
                    // The registry is shared by all coroutines of a state, so the slot can be read
                    // through L even when another coroutine filled it.
                    lua_rawgeti(L, LUA_REGISTRYINDEX, lf->ref());
                    return;
                }
                // dynamic_cast on a null pointer gives null, so an empty function falls through
                // the test above and ends here as nil.
                if (!x) {
                    lua_pushnil(L);
                    return;
                }
                void* mem = lua_newuserdatauv(L, sizeof(std::shared_ptr<ValueFunction>), 0);
                new (mem) std::shared_ptr<ValueFunction>(x);
                luaL_setmetatable(L, "engine.function");
                // The closure takes the userdata off the stack as its upvalue and so keeps the
                // native function alive; once the closure is collected, the userdata's __gc drops
                // the reference.
                lua_pushcclosure(L, CallNativeFunction, 1);
            } else {
                PushValueType(L, x);
            }
        },
        v.storage());
}

Value ToValue(lua_State* L, int index) {
    // Made absolute because the table branch pushes keys and values, which would shift what a
    // negative index means.
    index = lua_absindex(L, index);
    switch (lua_type(L, index)) {
        case LUA_TNIL:
        case LUA_TNONE: return Value();
        case LUA_TBOOLEAN: return Value(lua_toboolean(L, index) != 0);
        case LUA_TNUMBER:
            // Keeps Lua's two number subtypes apart: 3 becomes an int64_t, 3.0 a double.
            if (lua_isinteger(L, index)) return Value(static_cast<int64_t>(lua_tointeger(L, index)));
            return Value(lua_tonumber(L, index));
        case LUA_TSTRING: {
            size_t len = 0;
            // Numbers have already left through their own case, so lua_tolstring never turns a
            // numeric key into a string in place, which would confuse the lua_next walk below.
            const char* s = lua_tolstring(L, index, &len);
            return Value(std::string(s, len));
        }
        case LUA_TFUNCTION: {
            LuaRuntime* runtime = LuaRuntime::From(L);
            if (!runtime) return Value();
            return Value(std::shared_ptr<ValueFunction>(std::make_shared<LuaFunction>(*runtime, index, L)));
        }
        case LUA_TUSERDATA: {
            if (Handle* h = ToHandle(L, index)) {
                if (h->owned) return Value(h->owned);
                return Value(h->ref);
            }
            if (const CopiedClass* c = ToCopied(L, index)) return Value(c->toNative(L, index));
            if (auto* list = ToList(L, index)) return Value(*list);
            if (auto* map = ToMap(L, index)) return Value(*map);
            return Value();
        }
        case LUA_TTABLE: {
            Value typed;
            // Tested before the length: a Vector3 has only named fields, so its raw length is 0
            // and it would otherwise become a map.
            if (ToValueType(L, index, typed)) return typed;
            const lua_Unsigned n = lua_rawlen(L, index);
            // Any raw length above 0 makes the table a list of elements 1 to n: {10, 20, x = 5}
            // gives two elements, and x is not carried over.
            if (n > 0) {
                ValueList list;
                list.reserve(n);
                for (lua_Unsigned i = 1; i <= n; ++i) {
                    lua_rawgeti(L, index, static_cast<lua_Integer>(i));
                    list.push_back(ToValue(L, -1));
                    lua_pop(L, 1);
                }
                return Value(std::move(list));
            }
            // Reached only with raw length 0, so an empty table becomes an empty map, not an empty
            // list.
            ValueMap map;
            lua_pushnil(L);
            while (lua_next(L, index)) {
                map.emplace_back(ToValue(L, -2), ToValue(L, -1));
                // Pops the value but leaves the key, which lua_next needs to find the next pair.
                lua_pop(L, 1);
            }
            return Value(std::move(map));
        }
        default: return Value();
    }
}

}  // namespace engine::lua
