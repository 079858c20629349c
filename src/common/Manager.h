#pragma once
// Base of the managers the start-up adds to the game manager's object: each makes
// itself the process-wide `instance` of its class when created and gives it up
// when destroyed.
#include "engine/scene/Component.h"

namespace game {

template <class T>
class Manager : public engine::MonoBehaviour {
public:
    static inline T* instance = nullptr;

    void Awake() override {
        instance = static_cast<T*>(this);
        OnCreated();
    }
    void OnDestroy() override {
        OnDestroyed();
        if (instance == this) instance = nullptr;
    }

protected:
    virtual void OnCreated() {}
    virtual void OnDestroyed() {}
};

}  // namespace game
