// Native lists and maps as the scripts see them: proxies with Length/Count, 0-based indexes,
// ToTable, ContainsKey and pairs.
#include <string>

#include "engine/lua/LuaBindingsInternal.h"

namespace engine::lua::detail {

// Gives null instead of raising an error when the value is not a list proxy. The result points
// into the userdata's own memory, so use it only while that userdata is still reachable, for
// instance from its stack slot.
std::shared_ptr<ValueList>* ToList(lua_State* L, int index) {
    return static_cast<std::shared_ptr<ValueList>*>(luaL_testudata(L, index, "engine.list"));
}

std::shared_ptr<ValueMap>* ToMap(lua_State* L, int index) {
    return static_cast<std::shared_ptr<ValueMap>*>(luaL_testudata(L, index, "engine.map"));
}

// ListIndex hands this out as a plain function, so the list must arrive as argument 1, as in
// list:ToTable(). Element 0 lands at key 1, and later assignments to the new table's slots leave
// the list unchanged.
int ListToTable(lua_State* L) {
    auto* list = ToList(L, 1);
    if (!list) return luaL_error(L, "ToTable: a list expected");
    lua_createtable(L, static_cast<int>((*list)->size()), 0);
    for (size_t i = 0; i < (*list)->size(); ++i) {
        PushValue(L, (**list)[i]);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    return 1;
}

int ListIndex(lua_State* L) {
    auto& list = **ToList(L, 1);
    if (lua_isinteger(L, 2)) {
        lua_Integer k = lua_tointeger(L, 2);
        // Reads are strict: with three elements, 0 to 2 are valid and 3 raises an error, whereas
        // an unknown name further down gives nil.
        if (k < 0 || static_cast<size_t>(k) >= list.size())
            return luaL_error(L, "index %d is outside the list (Length %d)", static_cast<int>(k),
                              static_cast<int>(list.size()));
        PushValue(L, list[static_cast<size_t>(k)]);
        return 1;
    }
    const char* key = lua_tostring(L, 2);
    if (key && (std::string(key) == "Length" || std::string(key) == "Count")) {
        lua_pushinteger(L, static_cast<lua_Integer>(list.size()));
        return 1;
    }
    if (key && std::string(key) == "ToTable") {
        lua_pushcfunction(L, ListToTable);
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

int ListNewIndex(lua_State* L) {
    return Guarded(L, [&](std::string& error) {
        auto& list = **ToList(L, 1);
        if (!lua_isinteger(L, 2)) {
            error = "a list takes whole-number indexes from 0";
            return 0;
        }
        lua_Integer k = lua_tointeger(L, 2);
        // An index equal to the size is allowed here and appends: with three elements, 3 adds a
        // fourth and 4 is refused, so no gaps can arise.
        if (k < 0 || static_cast<size_t>(k) > list.size()) {
            error = "index " + std::to_string(k) + " is outside the list (Length " + std::to_string(list.size()) + ")";
            return 0;
        }
        Value v = ToValue(L, 3);
        if (static_cast<size_t>(k) == list.size())
            list.push_back(std::move(v));
        else
            list[static_cast<size_t>(k)] = std::move(v);
        return 0;
    });
}

int ListLen(lua_State* L) {
    lua_pushinteger(L, static_cast<lua_Integer>((*ToList(L, 1))->size()));
    return 1;
}

// Only keys of the same kind can match, so the number 1 and the text "1" are different keys. A
// kind not tested here compares as false, even with itself.
bool SameKey(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) return a.asNumber() == b.asNumber();
    if (a.isString() && b.isString()) return a.asString() == b.asString();
    if (a.isObject() && b.isObject()) return a.asObject() == b.asObject();
    return a.isBool() && b.isBool() && a.asBool() == b.asBool();
}

int MapToTable(lua_State* L) {
    auto* map = ToMap(L, 1);
    if (!map) return luaL_error(L, "ToTable: a map expected");
    lua_createtable(L, 0, static_cast<int>((*map)->size()));
    for (const auto& [k, v] : **map) {
        PushValue(L, k);
        PushValue(L, v);
        lua_rawset(L, -3);
    }
    return 1;
}

int MapContainsKey(lua_State* L) {
    auto* map = ToMap(L, 1);
    if (!map) return luaL_error(L, "ContainsKey: a map expected");
    bool found = false;
    {
        Value key = ToValue(L, 2);
        for (const auto& kv : **map) found = found || SameKey(kv.first, key);
    }
    lua_pushboolean(L, found);
    return 1;
}

int MapIndex(lua_State* L) {
    auto& map = **ToMap(L, 1);
    // The exact type is tested because lua_tostring would turn a number key into text in place,
    // and the search below would then look for "5" instead of 5.
    if (lua_type(L, 2) == LUA_TSTRING) {
        std::string key = lua_tostring(L, 2);
        // Member names win over entries: a key "Count" stored in the map is reached through
        // ToTable or pairs, not by indexing.
        if (key == "Count") {
            lua_pushinteger(L, static_cast<lua_Integer>(map.size()));
            return 1;
        }
        if (key == "ToTable" || key == "ContainsKey") {
            lua_pushcfunction(L, key == "ToTable" ? MapToTable : MapContainsKey);
            return 1;
        }
    }
    Value key = ToValue(L, 2);
    for (const auto& kv : map)
        if (SameKey(kv.first, key)) {
            PushValue(L, kv.second);
            return 1;
        }
    lua_pushnil(L);
    return 1;
}

// Overwrites the first matching entry or appends a new one. Nothing is erased here, so assigning
// nil to a present key leaves its entry in place and Count unchanged.
int MapNewIndex(lua_State* L) {
    auto& map = **ToMap(L, 1);
    Value key = ToValue(L, 2);
    Value value = ToValue(L, 3);
    for (auto& kv : map)
        if (SameKey(kv.first, key)) {
            kv.second = std::move(value);
            return 0;
        }
    map.emplace_back(std::move(key), std::move(value));
    return 0;
}

// Returns next, a fresh table and nil as the starting key. MapToTable still finds the map at index
// 1 and leaves its table above next, which is the order a for loop expects. The loop walks a copy,
// so writes to the map meanwhile do not disturb it, and the order is that of next, not of the map.
int MapPairs(lua_State* L) {
    lua_getglobal(L, "next");
    MapToTable(L);
    lua_pushnil(L);
    return 3;
}

void OpenContainerProxies(lua_State* L) {
    // __gc is needed because Lua frees a userdata's memory without running destructors, and the
    // shared_ptr inside would then never give up its share.
    const luaL_Reg listMeta[] = {{"__index", ListIndex},
                                 {"__newindex", ListNewIndex},
                                 {"__len", ListLen},
                                 {"__gc", DestroyUserdata<std::shared_ptr<ValueList>>},
                                 {nullptr, nullptr}};
    const luaL_Reg mapMeta[] = {{"__index", MapIndex},
                                {"__newindex", MapNewIndex},
                                {"__pairs", MapPairs},
                                {"__gc", DestroyUserdata<std::shared_ptr<ValueMap>>},
                                {nullptr, nullptr}};
    for (auto [name, fns] : {std::pair{"engine.list", listMeta}, std::pair{"engine.map", mapMeta}}) {
        luaL_newmetatable(L, name);
        luaL_setfuncs(L, fns, 0);
        // Has to follow luaL_newmetatable, which sets the __name that ProtectMetatable copies;
        // getmetatable in a script then yields "engine.list" or "engine.map" instead of the table.
        ProtectMetatable(L, lua_gettop(L));
        lua_pop(L, 1);
    }
}

}  // namespace engine::lua::detail
