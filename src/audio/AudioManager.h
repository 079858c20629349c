#pragma once
// Stands in for the audio manager until it is built: it only registers its instance.
#include "src/common/Manager.h"

namespace game {

class AudioManager : public Manager<AudioManager> {
public:
};

}  // namespace game
