#pragma once
// Drives the scripts' per-frame event tables: "UpdateBeat" each frame with
// (deltaTime, unscaledDeltaTime), "LateUpdateBeat" after each frame, and
// "FixedUpdateBeat" at each physics step with (fixedDeltaTime).
#include "engine/scene/Component.h"

namespace engine::lua {

class LuaRuntime;

class LuaLooper : public MonoBehaviour {
public:
    void SetRuntime(LuaRuntime* runtime) { runtime_ = runtime; }
    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;

    // Creates the three event tables (and the Event class behind them) in the runtime.
    static void OpenEventTables(LuaRuntime& runtime);

private:
    void Run(const char* table, int nargs, float a, float b);
    LuaRuntime* runtime_ = nullptr;
};

}  // namespace engine::lua
