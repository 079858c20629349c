#pragma once
// Stands in for the timer manager until it is built: it only registers its instance.
#include "src/startup/Manager.h"

namespace game {

class TimerManager : public Manager<TimerManager> {
public:
    const char* className() const override { return "TimerManager"; }
};

}  // namespace game
