#pragma once
// Stands in for the view switcher until it is built: it only registers its instance.
#include "src/startup/Manager.h"

namespace game {

class ScenceManager : public Manager<ScenceManager> {
public:
};

}  // namespace game
