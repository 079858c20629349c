#pragma once
// A controller that plays another controller's states with some clips replaced: a state
// whose clip is named N plays the clip set for N here instead. Installed on an animator
// like any controller.
#include <map>
#include <memory>
#include <string>

#include "engine/anim/KeptRef.h"
#include "engine/assets/AssetKinds.h"

namespace engine {

class AnimatorOverrideController : public RuntimeAnimatorController {
public:
    static const char* StaticClassName() { return "AnimatorOverrideController"; }
    AnimatorOverrideController() = default;
    explicit AnimatorOverrideController(RuntimeAnimatorController* base) {
        runtimeAnimatorController.Set(base);
    }

    // The controller whose states play (an override of an override plays the innermost one).
    KeptRef<RuntimeAnimatorController> runtimeAnimatorController;

    // Replaces the clip named `name` (null: plays the original again).
    void SetClip(const std::string& name, AnimationClip* clip);
    void SetClip(const std::string& name, std::shared_ptr<AnimationClip> clip);
    AnimationClip* GetClip(const std::string& name) const;
    int overridesCount() const;
    void ClearOverrides() {
        overrides_.clear();
        ++version_;
    }
    // Changes whenever an override changes, so animators playing it pick the new clips up.
    int version() const { return version_; }
    // The controller at the bottom of a chain of overrides (null when none is set).
    const RuntimeAnimatorController* BaseController() const;

private:
    std::map<std::string, KeptRef<AnimationClip>> overrides_;
    int version_ = 0;
};

}  // namespace engine
