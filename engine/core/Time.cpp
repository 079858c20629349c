/*
 * Holds the engine's clock as static variables and exposes most of them to scripts. The double
 * fields are the clock proper; Publish copies them into their float counterparts, so it has to
 * follow a change to the doubles.
 */
#include "engine/core/Time.h"
#include "engine/reflect/Registry.h"

namespace engine {

float Time::deltaTime = 0;
float Time::unscaledDeltaTime = 0;
float Time::time = 0;
float Time::unscaledTime = 0;
float Time::realtimeSinceStartup = 0;
float Time::timeScale = 1;
float Time::fixedDeltaTime = 0.02f;
float Time::fixedTime = 0;
float Time::maximumDeltaTime = 1.0f / 3.0f;
int Time::frameCount = 0;
bool Time::inFixedTimeStep = false;
double Time::timeAsDouble = 0;
double Time::unscaledTimeAsDouble = 0;
double Time::realtimeSinceStartupAsDouble = 0;
double Time::fixedTimeAsDouble = 0;

// Zeroes floats and doubles alike, so no Publish is needed. The other values repeat the
// initialisers above and must be kept equal to them.
void Time::Reset() {
    deltaTime = unscaledDeltaTime = time = unscaledTime = realtimeSinceStartup = fixedTime = 0;
    timeScale = 1;
    fixedDeltaTime = 0.02f;
    maximumDeltaTime = 1.0f / 3.0f;
    frameCount = 0;
    inFixedTimeStep = false;
    timeAsDouble = unscaledTimeAsDouble = realtimeSinceStartupAsDouble = fixedTimeAsDouble = 0;
}

// Sets the four clocks to an absolute value; the deltas, frameCount and timeScale stay as they
// are.
void Time::StartAt(double seconds) {
    timeAsDouble = unscaledTimeAsDouble = realtimeSinceStartupAsDouble = fixedTimeAsDouble = seconds;
    Publish();
}

// Near 1048576 seconds neighbouring floats lie 0.125 apart, so several frames can publish the same
// time.
void Time::Publish() {
    time = static_cast<float>(timeAsDouble);
    unscaledTime = static_cast<float>(unscaledTimeAsDouble);
    realtimeSinceStartup = static_cast<float>(realtimeSinceStartupAsDouble);
    fixedTime = static_cast<float>(fixedTimeAsDouble);
}

}  // namespace engine

namespace engine {
namespace {
// Scripts get the addresses of the variables themselves. maximumDeltaTime and inFixedTimeStep are
// not registered here.
ClassRegistrar<StaticClass> regTime("Time", [](ClassBuilder<StaticClass>& c) {
    c.inNamespace("Engine");
    c.staticField("deltaTime", &Time::deltaTime);
    c.staticField("unscaledDeltaTime", &Time::unscaledDeltaTime);
    c.staticField("time", &Time::time);
    c.staticField("unscaledTime", &Time::unscaledTime);
    c.staticField("realtimeSinceStartup", &Time::realtimeSinceStartup);
    c.staticField("timeScale", &Time::timeScale);
    c.staticField("fixedDeltaTime", &Time::fixedDeltaTime);
    c.staticField("fixedTime", &Time::fixedTime);
    c.staticField("frameCount", &Time::frameCount);
    c.staticField("timeAsDouble", &Time::timeAsDouble);
    c.staticField("unscaledTimeAsDouble", &Time::unscaledTimeAsDouble);
    c.staticField("realtimeSinceStartupAsDouble", &Time::realtimeSinceStartupAsDouble);
    c.staticField("fixedTimeAsDouble", &Time::fixedTimeAsDouble);
});
}  // namespace
}  // namespace engine
