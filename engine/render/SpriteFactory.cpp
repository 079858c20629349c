/*
 * Checks a pixel rectangle against its texture and builds a Sprite over it, for native callers and
 * for the two script overloads registered below. Refusals are logged and return null before a
 * sprite is allocated.
 */
#include "engine/render/SpriteFactory.h"

#include "engine/core/Debug.h"
#include "engine/reflect/Registry.h"

namespace engine {

std::shared_ptr<Sprite> SpriteFactory::Create(Texture2D* texture, const Rect& rect, const Vector2& pivot,
                                              float pixelsPerUnit) {
    if (!texture) {
        Debug::LogWarning("Sprite.Create refused: no texture");
        return nullptr;
    }
    const float w = static_cast<float>(texture->width), h = static_cast<float>(texture->height);
    // The test is a negated conjunction, so a NaN in any field fails its comparison and is refused
    // too. Touching the edge is allowed: on a texture 64 wide, x = 32 with width = 32 passes and
    // width = 33 does not.
    if (!(rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0 && rect.x + rect.width <= w &&
          rect.y + rect.height <= h)) {
        Debug::LogWarning("Sprite.Create refused: rectangle (" + std::to_string(rect.x) + ", " +
                          std::to_string(rect.y) + ", " + std::to_string(rect.width) + ", " +
                          std::to_string(rect.height) + ") is not inside texture \"" + texture->name() +
                          "\" of " + std::to_string(texture->width) + "x" + std::to_string(texture->height));
        return nullptr;
    }
    auto s = std::make_shared<Sprite>();
    s->texture = texture;
    s->rect = rect;
    s->pivot = pivot;
    // Zero, negative and NaN scales become 100, the same fallback SpriteRenderer::LocalQuad uses,
    // so sizes are divided by a positive number.
    s->pixelsPerUnit = pixelsPerUnit > 0 ? pixelsPerUnit : 100.0f;
    s->set_name(texture->name());
    return s;
}

namespace {
ClassRegistrar<Sprite, Object> regSprite("Sprite", [](ClassBuilder<Sprite>& c) {
    c.inNamespace("Engine");
    c.field("texture", &Sprite::texture);
    c.field("rect", &Sprite::rect);
    c.field("pivot", &Sprite::pivot);
    c.field("border", &Sprite::border);
    c.field("pixelsPerUnit", &Sprite::pixelsPerUnit);
    c.staticMethod(
        "Create",
        +[](Texture2D* t, Rect rect, Vector2 pivot) { return SpriteFactory::Create(t, rect, pivot); });
    c.staticMethod(
        "Create", +[](Texture2D* t, Rect rect, Vector2 pivot, float ppu) {
            return SpriteFactory::Create(t, rect, pivot, ppu);
        });
});
}  // namespace

}  // namespace engine
