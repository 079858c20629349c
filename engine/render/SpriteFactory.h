#pragma once
// Sprites made at run time over a texture: a rectangle of it in pixels (origin bottom left),
// a pivot as a fraction of that rectangle ((0, 0) the bottom-left corner, (0.5, 0.5) the
// centre; values outside 0..1 put the pivot outside the rectangle) and the pixels that
// make one world unit. A rectangle that is not inside the texture is refused.
#include <memory>

#include "engine/assets/AssetKinds.h"

namespace engine {

class SpriteFactory {
public:
    // Null, with a warning, for a missing texture or a rectangle outside it.
    static std::shared_ptr<Sprite> Create(Texture2D* texture, const Rect& rect, const Vector2& pivot,
                                          float pixelsPerUnit = 100.0f);
};

}  // namespace engine
