/*
 * Defines six value types in a Lua chunk and moves their instances between Lua tables and native
 * structs. OpenValueTypes runs the chunk and files each class table, which is also its instances'
 * metatable, in the registry under an address from kMetaKeys. PushFields builds a table and
 * attaches that metatable; ToValueType goes the other way, recognising a table by its metatable
 * and reading it through Field. One type number, 0 to 5, ties together the names, the keys, the
 * push overloads and the read switch, and OpenValueTypes has to run before values cross.
 */
#include "engine/lua/LuaValueTypes.h"

#include <lua.hpp>

#include "engine/lua/LuaRuntime.h"

namespace engine::lua {
namespace {
// Defined in Lua: small, and the scripts extend them the same way.
const char* kValueTypesSource = R"LUA(
local Engine = Engine or {}
_G.Engine = Engine
local sqrt = math.sqrt

local function class(name, fields)
  local T = {}
  T.__index = T
  T.__name = "Engine." .. name
  T.__fields = fields
  Engine[name] = T
  return T
end

local V2 = class("Vector2", {"x", "y"})
function V2.New(x, y) return setmetatable({x = x or 0, y = y or 0}, V2) end
V2.__add = function(a, b) return V2.New(a.x + b.x, a.y + b.y) end
V2.__sub = function(a, b) return V2.New(a.x - b.x, a.y - b.y) end
V2.__mul = function(a, b)
  if type(a) == "number" then return V2.New(a * b.x, a * b.y) end
  return V2.New(a.x * b, a.y * b)
end
V2.__div = function(a, d) return V2.New(a.x / d, a.y / d) end
V2.__unm = function(a) return V2.New(-a.x, -a.y) end
V2.__eq = function(a, b) local dx, dy = a.x - b.x, a.y - b.y return dx * dx + dy * dy < 1e-10 end
V2.__tostring = function(a) return string.format("(%.2f, %.2f)", a.x, a.y) end
function V2:SqrMagnitude() return self.x * self.x + self.y * self.y end
function V2:Magnitude() return sqrt(self:SqrMagnitude()) end
function V2.Distance(a, b) return (a - b):Magnitude() end
V2.zero = function() return V2.New(0, 0) end
V2.one = function() return V2.New(1, 1) end

local V3 = class("Vector3", {"x", "y", "z"})
function V3.New(x, y, z) return setmetatable({x = x or 0, y = y or 0, z = z or 0}, V3) end
V3.__add = function(a, b) return V3.New(a.x + b.x, a.y + b.y, a.z + b.z) end
V3.__sub = function(a, b) return V3.New(a.x - b.x, a.y - b.y, a.z - b.z) end
V3.__mul = function(a, b)
  if type(a) == "number" then return V3.New(a * b.x, a * b.y, a * b.z) end
  return V3.New(a.x * b, a.y * b, a.z * b)
end
V3.__div = function(a, d) return V3.New(a.x / d, a.y / d, a.z / d) end
V3.__unm = function(a) return V3.New(-a.x, -a.y, -a.z) end
V3.__eq = function(a, b)
  local dx, dy, dz = a.x - b.x, a.y - b.y, a.z - b.z
  return dx * dx + dy * dy + dz * dz < 1e-10
end
V3.__tostring = function(a) return string.format("(%.2f, %.2f, %.2f)", a.x, a.y, a.z) end
function V3:SqrMagnitude() return self.x * self.x + self.y * self.y + self.z * self.z end
function V3:Magnitude() return sqrt(self:SqrMagnitude()) end
function V3.Distance(a, b) return (a - b):Magnitude() end
function V3.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z end
function V3.Lerp(a, b, t) return V3.New(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t) end
V3.zero = function() return V3.New(0, 0, 0) end
V3.one = function() return V3.New(1, 1, 1) end
V3.up = function() return V3.New(0, 1, 0) end

local V4 = class("Vector4", {"x", "y", "z", "w"})
function V4.New(x, y, z, w) return setmetatable({x = x or 0, y = y or 0, z = z or 0, w = w or 0}, V4) end
V4.__eq = function(a, b)
  local dx, dy, dz, dw = a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w
  return dx * dx + dy * dy + dz * dz + dw * dw < 1e-10
end

local Q = class("Quaternion", {"x", "y", "z", "w"})
function Q.New(x, y, z, w) return setmetatable({x = x or 0, y = y or 0, z = z or 0, w = w or 1}, Q) end
Q.identity = function() return Q.New(0, 0, 0, 1) end
Q.__eq = function(a, b) return math.abs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) > 1 - 1e-6 end

local C = class("Color", {"r", "g", "b", "a"})
function C.New(r, g, b, a) return setmetatable({r = r or 0, g = g or 0, b = b or 0, a = a or 1}, C) end
C.__eq = function(x, y) return x.r == y.r and x.g == y.g and x.b == y.b and x.a == y.a end
C.__tostring = function(c) return string.format("RGBA(%.3f, %.3f, %.3f, %.3f)", c.r, c.g, c.b, c.a) end

local R = class("Rect", {"x", "y", "width", "height"})
function R.New(x, y, w, h) return setmetatable({x = x or 0, y = y or 0, width = w or 0, height = h or 0}, R) end
function R:Contains(p) return p.x >= self.x and p.x < self.x + self.width and p.y >= self.y and p.y < self.y + self.height end
)LUA";

// The position is the type number: "Color" at 4 must match the 4 in its PushValueType and case 4
// in ToValueType. Reordering one place alone would give tables the wrong metatable.
const char* const kNames[] = {"Vector2", "Vector3", "Vector4", "Quaternion", "Color", "Rect"};
// Only the addresses matter, as registry keys that cannot collide with string or integer keys; the
// contents are never read or written.
char kMetaKeys[6];

// Leaves one new table on the stack. The fields are set before the metatable is attached, so
// lua_setfield can trigger no metamethod.
void PushFields(lua_State* L, int type, std::initializer_list<std::pair<const char*, float>> fields) {
    // No array part, and a hash part sized for the named fields, so filling the table needs no
    // rehash.
    lua_createtable(L, 0, static_cast<int>(fields.size()));
    for (auto [name, v] : fields) {
        lua_pushnumber(L, v);
        lua_setfield(L, -2, name);
    }
    // If OpenValueTypes has not run on this state, this pushes nil and the result is a plain table
    // that ToValueType will not recognise.
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kMetaKeys[type]);
    lua_setmetatable(L, -2);
}

// Reads one field as a float and leaves the stack balanced, so calls can be chained with the same
// index, even a negative one. The lookup honours __index: a missing x is also sought in the class
// table, found in neither, and becomes def.
float Field(lua_State* L, int index, const char* name, float def) {
    lua_getfield(L, index, name);
    // lua_isnumber also accepts strings that convert to numbers, so a field holding "2.5" reads as
    // 2.5. The cast narrows Lua's double to float.
    float v = lua_isnumber(L, -1) ? static_cast<float>(lua_tonumber(L, -1)) : def;
    lua_pop(L, 1);
    return v;
}
}  // namespace

void OpenValueTypes(LuaRuntime& runtime) {
    lua_State* L = runtime.state();
    // Must come first, since the loop below reads the classes this chunk creates. The chunk
    // extends an existing Engine table and creates one only if there is none.
    runtime.DoString(kValueTypesSource, "=engine.valuetypes");
    lua_getglobal(L, "Engine");
    for (int i = 0; i < 6; ++i) {
        lua_getfield(L, -1, kNames[i]);
        // Pops the class table, so Engine is back on top for the next round. As the registry holds
        // its own reference, a script that later assigns another table to Engine.Vector3 does not
        // change what native code pushes or recognises.
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kMetaKeys[i]);
    }
    lua_pop(L, 1);
}

void PushValueType(lua_State* L, const Vector2& v) { PushFields(L, 0, {{"x", v.x}, {"y", v.y}}); }
void PushValueType(lua_State* L, const Vector3& v) { PushFields(L, 1, {{"x", v.x}, {"y", v.y}, {"z", v.z}}); }
void PushValueType(lua_State* L, const Vector4& v) {
    PushFields(L, 2, {{"x", v.x}, {"y", v.y}, {"z", v.z}, {"w", v.w}});
}
void PushValueType(lua_State* L, const Quaternion& v) {
    PushFields(L, 3, {{"x", v.x}, {"y", v.y}, {"z", v.z}, {"w", v.w}});
}
void PushValueType(lua_State* L, const Color& v) { PushFields(L, 4, {{"r", v.r}, {"g", v.g}, {"b", v.b}, {"a", v.a}}); }
void PushValueType(lua_State* L, const Rect& v) {
    PushFields(L, 5, {{"x", v.x}, {"y", v.y}, {"width", v.width}, {"height", v.height}});
}

// Compares metatables by identity, not by field names: a plain {x = 1, y = 2} is refused, while a
// table made by Vector2.New is accepted even if fields were removed since. On false, out is
// untouched and ToValue goes on to treat the table as a list or map.
bool ToValueType(lua_State* L, int index, Value& out) {
    // lua_getmetatable pushes nothing when there is no metatable, so there is nothing to pop here.
    if (!lua_getmetatable(L, index)) return false;
    int type = -1;
    for (int i = 0; i < 6 && type < 0; ++i) {
        lua_rawgetp(L, LUA_REGISTRYINDEX, &kMetaKeys[i]);
        // The registered metatable is on top, with the value's own beneath it; the raw comparison
        // runs no __eq.
        if (lua_rawequal(L, -1, -2)) type = i;
        lua_pop(L, 1);
    }
    // Removes the value's metatable before any field is read, so that a negative index points at
    // the table again.
    lua_pop(L, 1);
    switch (type) {
        case 0: out = Vector2{Field(L, index, "x", 0), Field(L, index, "y", 0)}; return true;
        case 1: out = Vector3{Field(L, index, "x", 0), Field(L, index, "y", 0), Field(L, index, "z", 0)}; return true;
        case 2:
            out = Vector4{Field(L, index, "x", 0), Field(L, index, "y", 0), Field(L, index, "z", 0),
                          Field(L, index, "w", 0)};
            return true;
        case 3:
            // A missing w reads as 1, the same default as Quaternion.New, so a quaternion without
            // fields comes out as the identity and not as all zeros.
            out = Quaternion{Field(L, index, "x", 0), Field(L, index, "y", 0), Field(L, index, "z", 0),
                             Field(L, index, "w", 1)};
            return true;
        case 4:
            // Alpha likewise defaults to 1, as in Color.New.
            out = Color{Field(L, index, "r", 0), Field(L, index, "g", 0), Field(L, index, "b", 0),
                        Field(L, index, "a", 1)};
            return true;
        case 5:
            out = Rect{Field(L, index, "x", 0), Field(L, index, "y", 0), Field(L, index, "width", 0),
                       Field(L, index, "height", 0)};
            return true;
        default: return false;
    }
}

}  // namespace engine::lua
