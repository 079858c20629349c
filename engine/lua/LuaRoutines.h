#pragma once
// Stepped routines written in Lua, hosted on a native component: StartCoroutine(fn, ...)
// runs fn as a routine of the host (its first step at once) and returns a handle for
// StopCoroutine(handle). Inside, coroutine.yield(wait) waits: nil (or coroutine.step())
// for the next frame, WaitForSeconds(t) / coroutine.wait(t), WaitForSecondsRealtime(t),
// WaitForEndOfFrame(), WaitForFixedUpdate(), WaitUntil(fn), WaitWhile(fn), or a
// handle of another routine until it ends.
#include <functional>

#include "engine/scene/Component.h"

namespace engine::lua {

class LuaRuntime;

// `host` is asked for the component that owns routines started from now on.
void OpenRoutineBridge(LuaRuntime& runtime, std::function<MonoBehaviour*()> host);

}  // namespace engine::lua
