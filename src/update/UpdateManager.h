#pragma once
// The resource update screen. Until extraction and update are built in, it finds
// nothing to do: on its first frame it hands over to the game manager's second
// phase and removes itself.
#include "engine/scene/Component.h"

namespace game {

class UpdateManager : public engine::MonoBehaviour {
public:
    static inline UpdateManager* instance = nullptr;
    void Awake() override { instance = this; }
    void Start() override;
    void OnDestroy() override {
        if (instance == this) instance = nullptr;
    }
    void OnInited();
    // Set by the game manager, which sits above this screen: the hand-over to its second phase.
    static inline void (*handOver)() = nullptr;
};

}  // namespace game
