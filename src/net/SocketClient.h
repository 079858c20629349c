#pragma once
// Stands in for the socket client until it is built: it only registers its instance.
#include "src/startup/Manager.h"

namespace game {

class SocketClient : public Manager<SocketClient> {
public:
    const char* className() const override { return "SocketClient"; }
};

}  // namespace game
