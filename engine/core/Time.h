#pragma once
// Frame times as the scripts and components read them. The engine writes them.
// The clock itself is kept in double precision (the ...AsDouble fields): a float of
// seconds stops advancing by a frame's length after about twelve days. The float fields
// are the same times rounded, as the scripts and components have always read them.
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
    static double timeAsDouble;
    static double unscaledTimeAsDouble;
    static double realtimeSinceStartupAsDouble;
    static double fixedTimeAsDouble;
    static void Reset();
    // Moves the clock on to `seconds` since the start (game, unscaled, real and physics time
    // alike), as if the run had gone on that long: long runs are tested from late on.
    static void StartAt(double seconds);
    // Rounds the clock into the float fields.
    static void Publish();
};

}  // namespace engine
