#pragma once
// Stands in for the voice messages manager until it is built: it only registers its instance.
#include "src/common/Manager.h"

namespace game {

class VoiceManager : public Manager<VoiceManager> {
public:
};

}  // namespace game
