#pragma once
// Shows an armature on its object: plays one of its animations by name on scaled time
// and gives every slot's world pose and sprite in drawing order for the renderer.
// `sortingOrder` places the whole armature among the other renderers.
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/ArmatureData.h"
#include "engine/assets/AssetKinds.h"
#include "engine/scene/Component.h"

namespace engine {

struct ArmatureSlotPose {
    std::string slot;
    std::string sprite;
    Vector3 position;    // world
    float rotation = 0;  // world, degrees about z
    Vector2 scale{1, 1};
    // Column-major 2D affine of the slot in world space: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

class ArmatureDisplay : public MonoBehaviour {
public:

    Ref<TextAsset> armatureData;  // the armature document, cached by its asset name
    std::string animationName;    // played when the display starts ("" : the default animation)
    int sortingOrder = 0;
    float timeScale = 1;

    void Start() override;
    void Update() override;

    // Starts the animation from its beginning; false when the armature has none of that name.
    bool Play(const std::string& name);
    void Stop() { playing_ = false; }
    bool isPlaying() const { return playing_; }
    std::string currentAnimation() const;
    float time() const { return time_; }
    // Uses armature data given directly (under its cache name) instead of the text asset.
    void SetData(std::shared_ptr<const ArmatureData> data);
    const ArmatureData* data();

    // Every slot with its world pose and sprite, in drawing order.
    std::vector<ArmatureSlotPose> Slots();

private:
    std::shared_ptr<const ArmatureData> data_;
    bool looked_ = false;
    int animation_ = -1;
    float time_ = 0;
    bool playing_ = false;
};

}  // namespace engine
