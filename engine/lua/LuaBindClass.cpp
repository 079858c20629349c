// Binds one registered class: its members, its instances' metatable and its class table.
#include <set>
#include <string>
#include <vector>

#include "engine/lua/LuaBindingsInternal.h"

namespace engine::lua::detail {
namespace {

// Fields by name into the table at `fields`, the first seen winning.
void AddFields(lua_State* L, int fields, const ClassInfo& c) {
    for (const FieldInfo& f : c.fields) {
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
}

// Every overload of `name` along the chain, derived classes first.
MethodGroup& AddGroup(BindingData& data, const ClassInfo* cls, const std::vector<const ClassInfo*>& chain,
                      const std::string& name) {
    MethodGroup& g = data.groups.emplace_back();
    g.qualified = cls->name + "." + name;
    g.cls = cls;
    for (const ClassInfo* cc : chain)
        for (const MethodInfo& mm : cc->methods)
            if (mm.name == name) {
                g.overloads.push_back(&mm);
                g.anyInstance = g.anyInstance || !mm.isStatic;
            }
    return g;
}

// The group's closure: the unboxed path when it has one overload that takes it.
void PushGroupFunction(lua_State* L, MethodGroup& g) {
    lua_pushlightuserdata(L, &g);
    if (g.overloads.size() == 1 && g.overloads[0]->scalarCall) {
        lua_pushlightuserdata(L, const_cast<MethodInfo*>(g.overloads[0]));
        lua_pushcclosure(L, g.overloads[0]->isStatic ? CallScalarStatic : CallScalarMethod, 2);
    } else {
        lua_pushcclosure(L, CallMethod, 1);
    }
}

// Members, derived classes first so their entries win.
void AddMembers(lua_State* L, BindingData& data, const ClassInfo* cls, int methods, int fields) {
    std::vector<const ClassInfo*> chain;
    for (const ClassInfo* c = cls; c; c = c->baseInfo()) chain.push_back(c);
    std::set<std::string> seenMethods;
    for (const ClassInfo* c : chain) {
        AddFields(L, fields, *c);
        for (const MethodInfo& m : c->methods) {
            if (!seenMethods.insert(m.name).second) continue;
            MethodGroup& g = AddGroup(data, cls, chain, m.name);
            lua_pushlstring(L, m.name.data(), m.name.size());
            PushGroupFunction(L, g);
            lua_rawset(L, methods);
        }
    }
}

// Fields join the methods in one members table (methods win a name they share).
void MergeFields(lua_State* L, int methods, int fields) {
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
}

// A closure of `fn` over the members and the fields, set as `event` of the table at `meta`.
void SetMembersClosure(lua_State* L, int meta, const char* event, lua_CFunction fn, int methods, int fields) {
    lua_pushvalue(L, methods);
    lua_pushvalue(L, fields);
    lua_pushcclosure(L, fn, 2);
    lua_setfield(L, meta, event);
}

// The members that are number or flag fields, by their names kept in the members table.
FieldIndex& IndexScalarFields(lua_State* L, BindingData& data, int methods) {
    FieldIndex& index = data.fieldIndexes.emplace_back();
    lua_pushnil(L);
    while (lua_next(L, methods)) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
            const auto* f = static_cast<const FieldInfo*>(lua_touserdata(L, -1));
            if (f->readScalar) index.Add(lua_tostring(L, -2), f);
        }
        lua_pop(L, 1);
    }
    return index;
}

// The instances' metatable, kept in the registry under the class's address.
void MakeInstanceMetatable(lua_State* L, const ClassInfo* cls, int methods, int fields, FieldIndex& index) {
    lua_newtable(L);
    const int meta = lua_gettop(L);
    MarkHandleMetatable(L, meta);
    lua_pushvalue(L, methods);
    lua_pushvalue(L, fields);
    lua_pushlightuserdata(L, &index);
    lua_pushcclosure(L, HandleIndex, 3);
    lua_setfield(L, meta, "__index");
    SetMembersClosure(L, meta, "__newindex", HandleNewIndex, methods, fields);
    lua_pushcfunction(L, HandleEq);
    lua_setfield(L, meta, "__eq");
    lua_pushcfunction(L, HandleToString);
    lua_setfield(L, meta, "__tostring");
    lua_pushcfunction(L, DestroyUserdata<Handle>);
    lua_setfield(L, meta, "__gc");
    const std::string scriptName = ScriptName(cls);
    lua_pushlstring(L, scriptName.data(), scriptName.size());
    lua_setfield(L, meta, "__name");
    ProtectMetatable(L, meta);
    lua_rawsetp(L, LUA_REGISTRYINDEX, MetaKey(cls));
}

// Pushes the class table under its (namespace and declaring class) path, made if absent.
void PushClassTable(lua_State* L, const ClassInfo* cls) {
    const std::string path = ScriptName(cls);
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
}

// The class table's metatable (static fields), its New and its enumerations.
void FillClassTable(lua_State* L, const ClassInfo* cls, int table, int methods, int fields) {
    lua_newtable(L);
    const int meta = lua_gettop(L);
    SetMembersClosure(L, meta, "__index", ClassIndex, methods, fields);
    SetMembersClosure(L, meta, "__newindex", ClassNewIndex, methods, fields);
    lua_setmetatable(L, table);
    if (cls->construct) {
        lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
        lua_pushcclosure(L, Construct, 1);
        lua_setfield(L, table, "New");
    } else if (cls->isStatic) {
        lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
        lua_pushcclosure(L, RefuseConstruct, 1);
        lua_setfield(L, table, "New");
    }
    for (const EnumInfo& e : cls->enums) {
        if (e.name.empty()) continue;
        PushEnumTable(L, e, cls->name + "." + e.name);
        lua_setfield(L, table, e.name.c_str());
    }
}

// A class registered as an enumeration of its own (an enumeration with no name): its table
// is that enumeration.
const EnumInfo* OwnEnumeration(const ClassInfo* cls) {
    for (const EnumInfo& e : cls->enums)
        if (e.name.empty()) return &e;
    return nullptr;
}

void BindEnumerationClass(lua_State* L, const ClassInfo* cls, const EnumInfo& e) {
    const std::string path = ScriptName(cls);
    const size_t lastDot = path.rfind('.');
    PushTablePath(L, lastDot == std::string::npos ? "" : path.substr(0, lastDot));
    const std::string leaf = lastDot == std::string::npos ? path : path.substr(lastDot + 1);
    lua_pushlstring(L, leaf.data(), leaf.size());
    PushEnumTable(L, e, path);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

}  // namespace

void BindClass(lua_State* L, BindingData& data, const ClassInfo* cls) {
    if (const EnumInfo* own = OwnEnumeration(cls)) return BindEnumerationClass(L, cls, *own);
    const int top = lua_gettop(L);
    lua_newtable(L);
    const int methods = lua_gettop(L);
    lua_newtable(L);
    const int fields = lua_gettop(L);
    AddMembers(L, data, cls, methods, fields);
    MergeFields(L, methods, fields);
    MakeInstanceMetatable(L, cls, methods, fields, IndexScalarFields(L, data, methods));
    PushClassTable(L, cls);
    FillClassTable(L, cls, lua_gettop(L), methods, fields);
    lua_settop(L, top);
}

}  // namespace engine::lua::detail
