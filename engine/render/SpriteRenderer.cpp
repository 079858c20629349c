/*
 * Turns a sprite into a textured quad in world space. LocalQuad computes corners and texture
 * coordinates in local units, and bounds() and Render() each pass the corners through the object's
 * matrix. Both recompute on each call, so a changed sprite or transform needs no invalidation.
 */
#include "engine/render/SpriteRenderer.h"

#include <utility>

#include "engine/reflect/Registry.h"

namespace engine {

bool SpriteRenderer::LocalQuad(const Sprite& s, bool flipX, bool flipY, Vector3 (&corners)[4], Vector2 (&uv)[4]) {
    const float ppu = s.pixelsPerUnit > 0 ? s.pixelsPerUnit : 100.0f;
    const float w = s.rect.width / ppu, h = s.rect.height / ppu;
    if (w <= 0 || h <= 0) return false;
    // This puts the pivot at the local origin. A 200x100 rectangle at 100 pixels per unit with
    // pivot (0.5, 0.5) gives w = 2 and h = 1, so the corners run from (-1, -0.5) to (1, 0.5).
    const float x0 = -s.pivot.x * w, y0 = -s.pivot.y * h;
    corners[0] = {x0, y0, 0};
    corners[1] = {x0, y0 + h, 0};
    corners[2] = {x0 + w, y0 + h, 0};
    corners[3] = {x0 + w, y0, 0};
    const Texture2D* tex = s.texture.get();
    // Without a usable texture size the rectangle's own size is the divisor; it is above zero here
    // because empty quads returned earlier.
    const float tw = tex && tex->width > 0 ? static_cast<float>(tex->width) : s.rect.width;
    const float th = tex && tex->height > 0 ? static_cast<float>(tex->height) : s.rect.height;
    float u0 = s.rect.x / tw, u1 = (s.rect.x + s.rect.width) / tw;
    float v0 = s.rect.y / th, v1 = (s.rect.y + s.rect.height) / th;
    // A flip swaps texture coordinates and leaves the corners alone, so the picture mirrors in
    // place even around an off-centre pivot.
    if (flipX) std::swap(u0, u1);
    if (flipY) std::swap(v0, v1);
    uv[0] = {u0, v0};
    uv[1] = {u0, v1};
    uv[2] = {u1, v1};
    uv[3] = {u1, v0};
    return true;
}

Bounds SpriteRenderer::bounds() const {
    Bounds b;
    const Sprite* s = sprite.get();
    Vector3 corners[4];
    Vector2 uv[4];
    // Flips are passed as false because they do not move the corners.
    if (!s || !LocalQuad(*s, false, false, corners, uv)) return b;
    const Matrix4x4 m = localToWorld();
    for (const Vector3& c : corners) b.Encapsulate(m.MultiplyPoint3x4(c));
    return b;
}

void SpriteRenderer::Render(RenderContext& context) {
    const Sprite* s = sprite.get();
    Vector3 corners[4];
    Vector2 uv[4];
    if (!s || !LocalQuad(*s, flipX, flipY, corners, uv)) return;
    const Matrix4x4 m = localToWorld();
    const Color32 tint = Color32::From(color);
    Vertex quad[4];
    for (int i = 0; i < 4; ++i) quad[i] = {m.MultiplyPoint3x4(corners[i]), uv[i], tint};
    context.batcher().AddQuad(context.StateFor(sharedMaterial(), s->texture.get()), quad);
}

namespace {
ClassRegistrar<SpriteRenderer, Renderer> regSpriteRenderer("SpriteRenderer", [](ClassBuilder<SpriteRenderer>& c) {
    c.inNamespace("Engine");
    c.field("sprite", &SpriteRenderer::sprite);
    c.field("color", &SpriteRenderer::color);
    c.field("flipX", &SpriteRenderer::flipX);
    c.field("flipY", &SpriteRenderer::flipY);
});
}  // namespace

}  // namespace engine
