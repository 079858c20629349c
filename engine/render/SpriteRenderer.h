#pragma once
// Draws a sprite as one quad at its transform: its rectangle of the texture, around
// its pivot, at its pixels-per-unit size, tinted and optionally flipped.
#include "engine/render/Renderer.h"

namespace engine {

class SpriteRenderer : public Renderer {
public:

    Ref<Sprite> sprite;
    Color color = Color::white();
    bool flipX = false;
    bool flipY = false;

    Bounds bounds() const override;
    void Render(RenderContext& context) override;

    // The quad's corners in local units: bottom left, top left, top right, bottom right.
    static bool LocalQuad(const Sprite& sprite, bool flipX, bool flipY, Vector3 (&corners)[4], Vector2 (&uv)[4]);
};

}  // namespace engine
