#pragma once
// Full-target copies through a shader, the step image effects are made of: the source
// (a texture or a render texture) is drawn over the whole destination (a render texture,
// or the screen when there is none) with a material's shader, or copied as it is. The
// shader is given the source as _MainTex and its texel size as _MainTex_TexelSize
// (1/width, 1/height, width, height).
#include <vector>

#include "engine/assets/AssetKinds.h"

namespace engine {

class RenderTexture;

class Graphics {
public:
    // `source` is a Texture2D or a RenderTexture; `material` null copies. False (with a
    // warning) when nothing draws, the source is not a texture or is the destination itself.
    // `pass` is accepted for the scripts' sake; the shaders here have one pass.
    static bool Blit(Object* source, RenderTexture* dest, Material* material = nullptr, int pass = -1);
    // A blit whose shader takes its taps around each pixel at (+-o, +-o) texels: o, from the
    // first offset, is handed to the shader as _BlurOffset (the four-tap blur's input).
    static bool BlitMultiTap(Object* source, RenderTexture* dest, Material* material,
                             const std::vector<Vector2>& offsets);
};

}  // namespace engine
