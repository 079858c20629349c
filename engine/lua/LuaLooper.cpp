/*
 * Connects the engine's update callbacks to event objects written in Lua. OpenEventTables runs the
 * embedded source once per runtime, which defines Event and three global instances of it. From
 * then on Update, LateUpdate and FixedUpdate each go through Run, which calls the matching global
 * like a function and so enters Event:__call. A failing handler is caught there by xpcall and its
 * traceback comes back to C++ through Report.
 */
#include "engine/lua/LuaLooper.h"

#include <lua.hpp>

#include "engine/core/Time.h"
#include "engine/lua/LuaRuntime.h"

namespace engine::lua {
namespace {
// Handlers run in the order added. A handler removed while the table runs is only
// marked, and the list is compacted afterwards, so no other handler is skipped;
// handlers added meanwhile run from the next call on. An error in one handler is
// reported and the others still run.
const char* kEventSource = R"LUA(
local report = ...
local Event = {}
Event.__index = Event

function Event.New(name)
  return setmetatable({name = name, list = {}, running = 0, dirty = false}, Event)
end

function Event:Add(func, obj)
  assert(type(func) == "function", self.name .. ":Add expects a function")
  self.list[#self.list + 1] = {func = func, obj = obj}
end

function Event:Remove(func, obj)
  for i, h in ipairs(self.list) do
    if not h.removed and h.func == func and h.obj == obj then
      if self.running > 0 then
        h.removed = true
        self.dirty = true
      else
        table.remove(self.list, i)
      end
      return true
    end
  end
  return false
end

function Event:Count()
  local n = 0
  for _, h in ipairs(self.list) do if not h.removed then n = n + 1 end end
  return n
end

function Event:Clear()
  for _, h in ipairs(self.list) do h.removed = true end
  self.dirty = true
  if self.running == 0 then self.list, self.dirty = {}, false end
end

local traceback = debug.traceback
function Event:__call(...)
  self.running = self.running + 1
  local list, n = self.list, #self.list
  for i = 1, n do
    local h = list[i]
    if not h.removed then
      local ok, err
      if h.obj ~= nil then
        ok, err = xpcall(h.func, traceback, h.obj, ...)
      else
        ok, err = xpcall(h.func, traceback, ...)
      end
      if not ok then report(self.name .. ": " .. tostring(err)) end
    end
  end
  self.running = self.running - 1
  if self.running == 0 and self.dirty then
    local kept = {}
    for _, h in ipairs(self.list) do if not h.removed then kept[#kept + 1] = h end end
    self.list, self.dirty = kept, false
  end
end

_G.Event = Event
_G.UpdateBeat = Event.New("UpdateBeat")
_G.LateUpdateBeat = Event.New("LateUpdateBeat")
_G.FixedUpdateBeat = Event.New("FixedUpdateBeat")
)LUA";

// Reaches the Lua source as the chunk's only argument, which it keeps in its local report. In a
// state without a runtime the message is dropped.
int Report(lua_State* L) {
    if (LuaRuntime* r = LuaRuntime::From(L)) r->ReportError(luaL_optstring(L, 1, "(no message)"));
    return 0;
}
}  // namespace

void LuaLooper::OpenEventTables(LuaRuntime& runtime) {
    lua_State* L = runtime.state();
    const std::string code(kEventSource);
    if (!runtime.LoadBuffer(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(code.data()), code.size()),
                            "=engine.events"))
        return;
    // Pushed above the compiled chunk that LoadBuffer left on the stack, so PCall sees one
    // function with one argument.
    lua_pushcfunction(L, Report);
    runtime.PCall(1, 0, "engine.events");
}

// The global is looked up by name on each call, so a script that replaces it is followed, and one
// set to nil is quietly skipped. nargs must be 0 to 2, as no more than two numbers are pushed for
// PCall to take.
void LuaLooper::Run(const char* table, int nargs, float a, float b) {
    if (!runtime_ || runtime_->closed()) return;
    lua_State* L = runtime_->state();
    lua_getglobal(L, table);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    if (nargs > 0) lua_pushnumber(L, a);
    if (nargs > 1) lua_pushnumber(L, b);
    runtime_->PCall(nargs, 0, table);
}

// A handler added with an obj receives it first, then these two numbers; one added without an obj
// gets just the numbers.
void LuaLooper::Update() { Run("UpdateBeat", 2, Time::deltaTime, Time::unscaledDeltaTime); }
void LuaLooper::LateUpdate() { Run("LateUpdateBeat", 0, 0, 0); }
// With nargs at 1 only the first number is pushed, so the trailing 0 never reaches the handlers.
void LuaLooper::FixedUpdate() { Run("FixedUpdateBeat", 1, Time::fixedDeltaTime, 0); }

}  // namespace engine::lua
