#pragma once
// Draws the armature shown on its object: every slot's sprite at the slot's pose, in
// the armature's drawing order, as one renderer placed by the display's sorting order.
// A slot's sprite is found by name among `sprites`, or else as a whole texture the
// armature cache holds under that name; a slot whose sprite is found nowhere is not drawn.
#include <vector>

#include "engine/render/Renderer.h"

namespace engine {

class ArmatureDisplay;

class ArmatureRenderer : public Renderer {
public:
    std::vector<Ref<Sprite>> sprites;

    Bounds bounds() const override;
    void Render(RenderContext& context) override;

private:
    struct SlotQuad {
        Vertex corners[4];
        Texture2D* texture = nullptr;
    };
    // The slots' quads in drawing order (and the display's sorting order into the renderer's).
    std::vector<SlotQuad> Quads();
    const Sprite* FindSprite(const std::string& name) const;
    ArmatureDisplay* display() const;
};

}  // namespace engine
