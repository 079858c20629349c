#pragma once
// The parsed content of an animator controller's JSON document (see docs/animation.md):
// parameters, states with their clips, transitions with conditions, the default state.
// Parsed once per controller and shared by every animator that plays it.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

class AnimationClip;
class RuntimeAnimatorController;

enum class AnimatorParameterType { Float = 1, Int = 3, Bool = 4, Trigger = 9 };
enum class AnimatorConditionMode { If = 1, IfNot = 2, Greater = 3, Less = 4, Equals = 6, NotEqual = 7 };

struct AnimatorParameterDef {
    std::string name;
    int hash = 0;
    AnimatorParameterType type = AnimatorParameterType::Float;
    float defaultFloat = 0;
    int defaultInt = 0;
    bool defaultBool = false;
};

struct AnimatorConditionDef {
    int parameter = -1;  // index into the parameters
    AnimatorConditionMode mode = AnimatorConditionMode::If;
    float threshold = 0;
};

struct AnimatorTransitionDef {
    int to = -1;
    std::vector<AnimatorConditionDef> conditions;
    bool hasExitTime = false;
    float exitTime = 1;               // normalized
    bool canTransitionToSelf = true;  // any-state transitions only
};

struct AnimatorStateDef {
    std::string name;
    int hash = 0;
    std::string clipName;                 // what an override controller replaces
    std::shared_ptr<AnimationClip> clip;  // a clip written inside the controller
    std::string clipReference;            // "bundle:asset" of a clip in a bundle, found when played
    float speed = 1;
    int loop = -1;  // -1: as the clip says, 0 no, 1 yes
    std::vector<AnimatorTransitionDef> transitions;
};

class AnimatorControllerData {
public:
    std::vector<AnimatorParameterDef> parameters;
    std::vector<AnimatorStateDef> states;
    std::vector<AnimatorTransitionDef> anyState;
    int defaultState = 0;

    int FindState(std::string_view name) const;
    int FindStateHash(int hash) const;

    static std::shared_ptr<const AnimatorControllerData> Parse(std::string_view json, std::string* error);
    // Cached per controller; an empty controller after one warning when it does not parse.
    static std::shared_ptr<const AnimatorControllerData> For(const RuntimeAnimatorController* controller);
};

}  // namespace engine
