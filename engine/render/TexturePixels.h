#pragma once
// What scripts do with a texture's pixels: make one empty, read and write colours (bottom
// row first, as textures are stored), apply the change so the next frame draws it, load
// a PNG or JPEG into it, encode it, and copy a rectangle of the screen into it. Pixels live
// on the CPU only once something reads or writes them; a picture from a bundle stays
// encoded until then. Reads outside the texture clamp (or wrap, for repeating textures);
// writes outside it are refused with a warning.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets/AssetKinds.h"

namespace engine {

class TexturePixels {
public:
    static constexpr int kRGB24 = 3;
    static constexpr int kRGBA32 = 4;

    // A texture of `width` x `height` (1..ImageCodec::kMaxSide), transparent black (opaque for
    // RGB24); null with a warning for a refused size. Mipmaps are not made.
    static std::shared_ptr<Texture2D> New(int width, int height, int format = kRGBA32, bool mipmap = false);

    // Decodes the encoded picture into `pixels` unless they are there; false when it cannot.
    static bool EnsurePixels(Texture2D& texture);

    static Color GetPixel(Texture2D& texture, int x, int y);
    // Whole texture, or a block; an empty list (with a warning) for a block outside it.
    static std::vector<Color> GetPixels(Texture2D& texture);
    static std::vector<Color> GetPixels(Texture2D& texture, int x, int y, int width, int height);
    static bool SetPixel(Texture2D& texture, int x, int y, const Color& color);
    // `colors` must hold exactly width * height entries.
    static bool SetPixels(Texture2D& texture, const std::vector<Color>& colors);
    static bool SetPixels(Texture2D& texture, int x, int y, int width, int height,
                          const std::vector<Color>& colors);
    // The written pixels are drawn from the next frame on.
    static void Apply(Texture2D& texture);

    // Replaces size and pixels with the picture's; false with the texture unchanged for
    // damaged or oversized bytes.
    static bool LoadImage(Texture2D& texture, const std::string& bytes);
    static std::string EncodeToPNG(Texture2D& texture);
    static std::string EncodeToJPG(Texture2D& texture, int quality = 75);

    // Copies `rect` of the screen as last drawn (pixels, origin bottom left) to (destX, destY)
    // of the texture; the part outside either is left out. Apply() makes it drawn.
    static bool ReadPixels(Texture2D& texture, const Rect& rect, int destX, int destY);
};

}  // namespace engine
