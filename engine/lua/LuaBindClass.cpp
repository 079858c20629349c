// Binds one registered class: its members, its instances' metatable and its class table.
#include <set>
#include <string>
#include <vector>

#include "engine/lua/LuaBindingsInternal.h"

namespace engine::lua::detail {

void BindClass(lua_State* L, BindingData& data, const ClassInfo* cls) {
    std::vector<const ClassInfo*> chain;
    for (const ClassInfo* c = cls; c; c = c->baseInfo()) chain.push_back(c);

    // Members, derived classes first so their entries win.
    lua_newtable(L);  // methods
    const int methods = lua_gettop(L);
    lua_newtable(L);  // fields
    const int fields = lua_gettop(L);
    std::set<std::string> seenMethods;
    for (const ClassInfo* c : chain) {
        for (const FieldInfo& f : c->fields) {
            lua_pushlstring(L, f.name.data(), f.name.size());
            if (lua_rawget(L, fields) == LUA_TNIL) {
                lua_pop(L, 1);
                lua_pushlstring(L, f.name.data(), f.name.size());
                lua_pushlightuserdata(L, const_cast<FieldInfo*>(&f));
                lua_rawset(L, fields);
            } else {
                lua_pop(L, 1);
            }
        }
        for (const MethodInfo& m : c->methods) {
            if (!seenMethods.insert(m.name).second) continue;
            MethodGroup& g = data.groups.emplace_back();
            g.qualified = cls->name + "." + m.name;
            g.cls = cls;
            for (const ClassInfo* cc : chain)
                for (const MethodInfo& mm : cc->methods)
                    if (mm.name == m.name) {
                        g.overloads.push_back(&mm);
                        g.anyInstance = g.anyInstance || !mm.isStatic;
                    }
            lua_pushlstring(L, m.name.data(), m.name.size());
            lua_pushlightuserdata(L, &g);
            if (g.overloads.size() == 1 && g.overloads[0]->scalarCall) {
                lua_pushlightuserdata(L, const_cast<MethodInfo*>(g.overloads[0]));
                lua_pushcclosure(L, g.overloads[0]->isStatic ? CallScalarStatic : CallScalarMethod, 2);
            } else {
                lua_pushcclosure(L, CallMethod, 1);
            }
            lua_rawset(L, methods);
        }
    }

    // Fields join the methods in one members table (methods win a name they share).
    lua_pushnil(L);
    while (lua_next(L, fields)) {
        lua_pushvalue(L, -2);
        if (lua_rawget(L, methods) == LUA_TNIL) {
            lua_pop(L, 1);
            lua_pushvalue(L, -2);
            lua_pushvalue(L, -2);
            lua_rawset(L, methods);
        } else {
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }

    // The instances' metatable.
    lua_newtable(L);
    const int meta = lua_gettop(L);
    MarkHandleMetatable(L, meta);
    lua_pushvalue(L, methods);
    lua_pushvalue(L, fields);
    lua_pushcclosure(L, HandleIndex, 2);
    lua_setfield(L, meta, "__index");
    lua_pushvalue(L, methods);
    lua_pushvalue(L, fields);
    lua_pushcclosure(L, HandleNewIndex, 2);
    lua_setfield(L, meta, "__newindex");
    lua_pushcfunction(L, HandleEq);
    lua_setfield(L, meta, "__eq");
    lua_pushcfunction(L, HandleToString);
    lua_setfield(L, meta, "__tostring");
    lua_pushcfunction(L, DestroyUserdata<Handle>);
    lua_setfield(L, meta, "__gc");
    const std::string scriptName = ScriptName(cls);
    lua_pushlstring(L, scriptName.data(), scriptName.size());
    lua_setfield(L, meta, "__name");
    lua_pushvalue(L, meta);
    lua_rawsetp(L, LUA_REGISTRYINDEX, MetaKey(cls));

    // The class table under its (namespace and declaring class) path.
    const std::string path = scriptName;
    const size_t lastDot = path.rfind('.');
    PushTablePath(L, lastDot == std::string::npos ? "" : path.substr(0, lastDot));
    const std::string leaf = lastDot == std::string::npos ? path : path.substr(lastDot + 1);
    lua_pushlstring(L, leaf.data(), leaf.size());
    if (lua_rawget(L, -2) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlstring(L, leaf.data(), leaf.size());
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    const int table = lua_gettop(L);
    lua_newtable(L);
    lua_pushvalue(L, methods);
    lua_pushvalue(L, fields);
    lua_pushcclosure(L, ClassIndex, 2);
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, methods);
    lua_pushvalue(L, fields);
    lua_pushcclosure(L, ClassNewIndex, 2);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, table);
    if (cls->construct) {
        lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
        lua_pushcclosure(L, Construct, 1);
        lua_setfield(L, table, "New");
    }
    for (const EnumInfo& e : cls->enums) {
        lua_newtable(L);
        const int en = lua_gettop(L);
        lua_newtable(L);  // the values alone, for the checks
        const int values = lua_gettop(L);
        for (const auto& [name, v] : e.values) {
            lua_pushinteger(L, v);
            lua_setfield(L, en, name.c_str());
            lua_pushinteger(L, v);
            lua_setfield(L, values, name.c_str());
        }
        const std::string full = cls->name + "." + e.name;
        lua_pushvalue(L, values);
        lua_pushcclosure(L, EnumCheckType, 1);
        lua_setfield(L, en, "CheckType");
        lua_pushvalue(L, values);
        lua_pushlstring(L, full.data(), full.size());
        lua_pushcclosure(L, EnumIntToEnum, 2);
        lua_pushvalue(L, -1);
        lua_setfield(L, en, "IntToEnum");
        lua_setfield(L, en, "Push");
        lua_pop(L, 1);  // values
        lua_setfield(L, table, e.name.c_str());
    }
    lua_settop(L, methods - 1);
}

}  // namespace engine::lua::detail
