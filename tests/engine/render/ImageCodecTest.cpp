// Pictures in and out of files: round trips, and what damaged or hostile bytes give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine/render/ImageCodec.h"

using engine::Image;
using engine::ImageCodec;

namespace {
// Red rises along x, green with y, and alpha falls with x, so a swapped axis, row or channel
// shows. Both sides must be at least 2, as the ramps divide by w - 1 and h - 1: with w = 17, x =
// 16 gives 16 * 255 / 16 = 255.
Image Gradient(int w, int h) {
    Image img;
    img.width = w;
    img.height = h;
    img.rgba.resize(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &img.rgba[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 255 / (w - 1));
            p[1] = uint8_t(y * 255 / (h - 1));
            p[2] = 128;
            p[3] = uint8_t(255 - x);
        }
    return img;
}
}  // namespace

TEST(ImageCodec, PngKeepsEveryByteAndTheRowOrder) {
    // Unequal sides, so width and height cannot be exchanged unnoticed.
    Image img = Gradient(17, 9);
    auto png = ImageCodec::EncodePng(img);
    ASSERT_FALSE(png.empty());
    int w = 0, h = 0;
    ASSERT_TRUE(ImageCodec::PeekSize(png, w, h));
    EXPECT_EQ(w, 17);
    EXPECT_EQ(h, 9);
    Image back;
    std::string error;
    ASSERT_TRUE(ImageCodec::Decode(png, back, &error)) << error;
    EXPECT_EQ(back.width, 17);
    EXPECT_EQ(back.height, 9);
    EXPECT_EQ(back.rgba, img.rgba);
    EXPECT_EQ(ImageCodec::EncodePng(img), png) << "the same picture encodes to the same bytes";
}

TEST(ImageCodec, JpegEncodesAPictureThatDecodesClose) {
    Image img = Gradient(32, 16);
    // JPEG stores no alpha, so the source is made opaque first; the comparison below covers the
    // alpha bytes too.
    for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    auto jpg = ImageCodec::EncodeJpg(img, 95);
    ASSERT_FALSE(jpg.empty());
    Image back;
    std::string error;
    ASSERT_TRUE(ImageCodec::Decode(jpg, back, &error)) << error;
    ASSERT_EQ(back.width, 32);
    ASSERT_EQ(back.height, 16);
    int worst = 0;
    for (size_t i = 0; i < img.rgba.size(); ++i) worst = std::max(worst, std::abs(int(img.rgba[i]) - back.rgba[i]));
    EXPECT_LT(worst, 24);
    // Bottom-left stays bottom-left: red rises to the right, green to the top.
    EXPECT_LT(back.rgba[1], 40);
    // Green of the first pixel in row 15, the top row, where the gradient reaches 255; in row 0 it
    // is 0.
    EXPECT_GT(back.rgba[(size_t(15) * 32) * 4 + 1], 200);
}

TEST(ImageCodec, DamagedForeignAndOversizedPicturesAreRefused) {
    auto png = ImageCodec::EncodePng(Gradient(8, 8));
    // A PNG signature takes 8 bytes and the IHDR chunk 25, so 40 bytes keep the header whole and
    // cut into the next chunk. That is why the reason is damage and not an unknown format.
    std::vector<uint8_t> truncated(png.begin(), png.begin() + 40);
    std::vector<uint8_t> huge = png;  // IHDR claims 100000 x 100000
    const uint8_t side[4] = {0x00, 0x01, 0x86, 0xA0};
    // Width lies at byte 16 and height at byte 20, high byte first: 0x000186A0 is 100000. The
    // chunk's checksum is not redone, so the size has to be the reason given even though the
    // checksum no longer fits.
    std::copy(side, side + 4, huge.begin() + 16);
    std::copy(side, side + 4, huge.begin() + 20);
    std::vector<uint8_t> garbage(300, 0x5A);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "not a PNG or JPEG"},
        {"garbage", garbage, "not a PNG or JPEG"},
        {"truncated", truncated, "damaged picture"},
        {"oversized", huge, "larger than"},
        {"jpeg header only", {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10}, "damaged picture"},
    };
    for (const Case& c : cases) {
        Image out;
        std::string error;
        EXPECT_FALSE(ImageCodec::Decode(c.bytes, out, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    // A picture without pixels encodes to no bytes at all.
    EXPECT_TRUE(ImageCodec::EncodePng(Image{}).empty());
}
