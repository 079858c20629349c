/*
 * Keeps replacement clips by name in a map of KeptRef entries and finds the controller whose
 * states really play. Setting, removing or clearing a clip raises version_, the signal for playing
 * animators. The registrar at the end offers the same operations through reflection and picks a
 * SetClip overload by whether the given value owns its clip.
 */
#include "engine/anim/AnimatorOverrideController.h"

#include "engine/reflect/Registry.h"

namespace engine {

void AnimatorOverrideController::SetClip(const std::string& name, AnimationClip* clip) {
    if (clip)
        overrides_[name].Set(clip);
    else
        overrides_.erase(name);
    // Raised even when the same clip is set again or there was nothing to erase.
    ++version_;
}

// The entry stores the shared_ptr and so keeps the clip alive by itself; the raw pointer overload
// gives up such ownership when it replaces the entry.
void AnimatorOverrideController::SetClip(const std::string& name, std::shared_ptr<AnimationClip> clip) {
    if (clip)
        overrides_[name].Set(std::move(clip));
    else
        overrides_.erase(name);
    ++version_;
}

AnimationClip* AnimatorOverrideController::GetClip(const std::string& name) const {
    auto it = overrides_.find(name);
    return it == overrides_.end() ? nullptr : it->second.get();
}

// Entries whose reference gives null are left out, so this can be less than the size of the map.
int AnimatorOverrideController::overridesCount() const {
    int n = 0;
    for (const auto& [name, clip] : overrides_) n += clip.get() ? 1 : 0;
    return n;
}

// Follows runtimeAnimatorController until it meets something that is not an override. The 16 steps
// leave room for 15 further overrides and then the base; a longer chain gives null.
const RuntimeAnimatorController* AnimatorOverrideController::BaseController() const {
    const RuntimeAnimatorController* c = runtimeAnimatorController.get();
    for (int depth = 0; depth < 16 && c; ++depth) {  // a cycle of overrides ends here
        auto* o = dynamic_cast<const AnimatorOverrideController*>(c);
        if (!o) return c;
        c = o->runtimeAnimatorController.get();
    }
    return nullptr;
}

namespace {
ClassRegistrar<AnimatorOverrideController, RuntimeAnimatorController> reg(
    "AnimatorOverrideController",
    [](ClassBuilder<AnimatorOverrideController>& c) {
        c.inNamespace("Engine").constructible();
        c.field("runtimeAnimatorController", &AnimatorOverrideController::runtimeAnimatorController);
        c.method(
            "SetClip", +[](AnimatorOverrideController* o, std::string name, Value clip) {
                // An object that is not an AnimationClip ends up as null in the second call, which
                // removes the override.
                if (auto owned = std::dynamic_pointer_cast<AnimationClip>(clip.ownedObject()))
                    o->SetClip(name, std::move(owned));
                else
                    o->SetClip(name, dynamic_cast<AnimationClip*>(clip.asObject()));
            });
        c.method(
            "GetClip", +[](AnimatorOverrideController* o, std::string name) { return o->GetClip(name); });
        c.method("ClearOverrides", &AnimatorOverrideController::ClearOverrides);
        c.property<int>("overridesCount", [](AnimatorOverrideController* o) { return o->overridesCount(); });
    });
}  // namespace
}  // namespace engine
