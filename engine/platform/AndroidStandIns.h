#pragma once
// The Java libraries of the simulated Android package: the player activity, the locale and
// device helpers and the plugin classes, answering from the host's facts (Application,
// Screen, SystemInfo). Tests register their own classes over them.
#include <map>
#include <string>

#include "engine/platform/AndroidJava.h"

namespace engine {

struct StandInClasses {
    std::map<std::string, JavaClassDefinition> classes;
    // Classes named after the running package: "<package>" + suffix.
    std::map<std::string, JavaClassDefinition> packageClasses;
};

StandInClasses MakeStandIns();

// The device description the stand-in SDK library gives: platform number, network hardware
// address, device id, width*height, model, operating system, network type and carrier, joined by "|".
std::string StandInDeviceDescription();

}  // namespace engine
