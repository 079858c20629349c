#pragma once
// Pictures in and out: PNG and JPEG decoded to 8-bit RGBA, and RGBA written back as
// PNG or JPEG, through SDL_image. Rows are kept bottom row first, the order textures
// and screen reads use, and turned over at the file boundary.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace engine {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes, bottom row first

    bool empty() const { return width <= 0 || height <= 0; }
};

class ImageCodec {
public:
    // The largest side a picture may have before it is refused unread.
    static constexpr int kMaxSide = 16384;

    // False with the reason in `error` for damaged, unsupported or oversized pictures.
    static bool Decode(std::span<const uint8_t> bytes, Image& out, std::string* error);
    // The picture's size from its header alone (PNG and JPEG); false when unreadable.
    static bool PeekSize(std::span<const uint8_t> bytes, int& width, int& height);
    static std::vector<uint8_t> EncodePng(const Image& image);
    // `quality` 1..100.
    static std::vector<uint8_t> EncodeJpg(const Image& image, int quality = 75);
    static bool WritePng(const std::string& path, const Image& image, std::string* error);
};

}  // namespace engine
