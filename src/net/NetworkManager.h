#pragma once
// Stands in for the network manager until it is built: it only registers its instance.
#include "src/startup/Manager.h"

namespace game {

class NetworkManager : public Manager<NetworkManager> {
public:
    const char* className() const override { return "NetworkManager"; }
};

}  // namespace game
