#pragma once
// Frame times as the scripts and components read them. The engine writes them.
namespace engine {

class Time {
public:
    static float deltaTime;           // scaled seconds of this frame
    static float unscaledDeltaTime;   // real seconds of this frame (simulated under a simulated clock)
    static float time;                // scaled seconds since start
    static float unscaledTime;
    static float realtimeSinceStartup;
    static float timeScale;
    static float fixedDeltaTime;      // physics step
    static float fixedTime;
    static float maximumDeltaTime;
    static int frameCount;
    static bool inFixedTimeStep;
    static void Reset();
};

}  // namespace engine
