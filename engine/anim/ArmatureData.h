#pragma once
// A skeletal 2D armature of our own format (see docs/animation.md): bones in a tree,
// slots showing a sprite on a bone in drawing order, and animations keying the bones'
// offsets from their set-up pose. Parsed once per name into the shared cache.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct ArmatureBone {
    std::string name;
    int parent = -1;                                           // index of an earlier bone
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;  // set-up pose, degrees
};

struct ArmatureSlot {
    std::string name;
    int bone = 0;
    std::string sprite;
};

struct ArmatureBoneKey {
    float time = 0;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;  // added to / multiplying the set-up pose
};

struct ArmatureAnimation {
    std::string name;
    float duration = 0;
    bool loop = true;
    std::vector<std::vector<ArmatureBoneKey>> boneKeys;  // per bone, by time (empty: set-up pose)
};

class ArmatureData {
public:
    std::string name;
    std::vector<ArmatureBone> bones;
    std::vector<ArmatureSlot> slots;  // in drawing order
    std::vector<ArmatureAnimation> animations;
    std::string defaultAnimation;

    int FindAnimation(std::string_view name) const;
    // Null with the reason in `error` when the document is not an armature.
    static std::shared_ptr<const ArmatureData> Parse(std::string_view json, std::string* error);
};

}  // namespace engine
