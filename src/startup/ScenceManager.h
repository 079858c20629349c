#pragma once
// Stands in for the view switcher until it is built: it only registers its instance.
#include "src/common/Manager.h"

namespace game {

// "Scence" is the legacy spelling, kept: scripts and templates know the class by this name.
class ScenceManager : public Manager<ScenceManager> {
public:
    const char* className() const override { return "ScenceManager"; }
};

}  // namespace game
