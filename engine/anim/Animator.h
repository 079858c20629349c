#pragma once
// Plays a controller on its object: parameters, the current state's clip sampled onto
// the properties it animates each frame (on scaled time, in the per-frame hook),
// transitions when their conditions hold, and the clip's events calling methods by name
// on the components of the animator's object.
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/AnimationClipData.h"
#include "engine/anim/AnimatorControllerData.h"
#include "engine/anim/KeptRef.h"
#include "engine/assets/AssetKinds.h"
#include "engine/scene/Component.h"

namespace engine {

struct FieldInfo;
class AnimatorOverrideController;
class GameObject;

class Animator : public Behaviour {
public:

    KeptRef<RuntimeAnimatorController> runtimeAnimatorController;
    float speed = 1;

    void Update() override;
    // Advances by `deltaTime` scaled seconds (the per-frame hook passes Time::deltaTime).
    void Advance(float deltaTime);

    static int StringToHash(const std::string& name);

    void SetFloat(const std::string& name, float v);
    void SetFloat(int hash, float v);
    float GetFloat(const std::string& name);
    float GetFloat(int hash);
    void SetInteger(const std::string& name, int v);
    void SetInteger(int hash, int v);
    int GetInteger(const std::string& name);
    int GetInteger(int hash);
    void SetBool(const std::string& name, bool v);
    void SetBool(int hash, bool v);
    bool GetBool(const std::string& name);
    bool GetBool(int hash);
    void SetTrigger(const std::string& name);
    void SetTrigger(int hash);
    void ResetTrigger(const std::string& name);
    void ResetTrigger(int hash);
    // Starts the state at the next update (at `normalizedTime` of its clip).
    void Play(const std::string& stateName, float normalizedTime = 0);
    void Play(int stateHash, float normalizedTime = 0);
    // Finds the animated objects again (after the hierarchy changed).
    void Rebind();

    // The state playing ("" before the first update), its time in seconds and as passes of its clip.
    std::string currentStateName() const;
    bool IsInState(const std::string& name) const;
    float stateTime() const { return time_; }
    float normalizedTime() const;
    int parameterCount();
    // The clip the current state plays (an override's clip when replaced); null for none.
    AnimationClip* currentClip() const;

private:
    // Where one curve writes, found once per state.
    struct Binding {
        enum Kind : uint8_t {
            None,
            LocalPosition,
            LocalScale,
            LocalEuler,
            LocalRotation,
            Position,
            Active,
            Field
        };
        Kind kind = None;
        // A one-number curve on one member of a transform's local position or scale: sampled
        // from the keys below and stored straight into the member, with no other dispatch.
        bool direct = false;
        bool lerp = false;    // the segment interpolates (else it holds `from`)
        uint32_t offset = 0;  // of the member within the transform
        // The key segment in force, [start, end): its value is from + delta * ((t - start) * inverseSpan).
        float start = 1;
        float end = 0;  // empty until the first sample finds the key
        float from = 0;
        float delta = 0;
        float inverseSpan = 0;
        Object* own = nullptr;  // the target, when it is the animator's own object's (gone only with it)
        Ref<Object> target;     // the transform, object or component written
        const FieldInfo* field = nullptr;
        size_t cursor = 0;
    };
    struct StatePlay {
        std::shared_ptr<const AnimationClipData> data;
        AnimationClip* clip = nullptr;
        Ref<AnimationClip> fromBundle;  // a clip the controller names in a bundle
        std::vector<Binding> bindings;
        float length = 0;
        float inverseLength = 0;
        float speed = 1;  // the state's own
        bool loop = false;
        bool allDirect = false;  // every binding is a direct one
        bool hasEvents = false;
        bool hasTransitions = false;  // its own or any-state ones
        bool bound = false;
    };
    struct Param {
        AnimatorParameterType type;
        float f = 0;
        int i = 0;
        bool b = false;
    };

    static void FindSegment(Binding& b, const ClipCurve& c, float t);
    static void WriteDirect(Binding& b, const ClipCurve& c, Object* o, float t);
    bool EnsureBound();
    void AdvanceGenerally(float deltaTime);
    bool Bind(const RuntimeAnimatorController* controller);
    Param* Find(const std::string& name, AnimatorParameterType type);
    Param* Find(int hash, AnimatorParameterType type);
    void Enter(int state, float startTime);
    StatePlay& Playing(int state);
    void FireEvents(float from, float to);
    void Sample();
    void SampleDirect(StatePlay& p, float t);
    void SetClipTime();
    int PickTransition() const;
    bool Holds(const AnimatorTransitionDef& t) const;
    void Consume(const AnimatorTransitionDef& t);
    float ClipLength() const;
    bool Looping() const;

    const RuntimeAnimatorController* bound_ = nullptr;
    const AnimatorOverrideController* boundOverride_ = nullptr;
    int boundVersion_ = -1;
    std::shared_ptr<const AnimatorControllerData> data_;
    std::vector<Param> params_;
    std::vector<StatePlay> states_;
    int state_ = -1;
    int pending_ = -1;
    float pendingTime_ = 0;
    float time_ = 0;      // seconds in the state, passes included
    float clipTime_ = 0;  // the same within the clip (wrapped for a loop, held at the end otherwise)
    int generation_ = 0;  // changes with every state entry, so events see a jump made by a handler
    std::vector<std::string> unheard_;  // event functions that found no receiver (warned once)
};

}  // namespace engine
