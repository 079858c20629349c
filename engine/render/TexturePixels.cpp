/*
 * Works on a texture's CPU pixels, stored as four bytes each whatever the format, bottom row
 * first. Pixel reads, writes and encoding go through EnsurePixels, which decodes the stored
 * picture on demand; block operations reach it by way of BlockOk. Writes change the bytes alone,
 * and a separate call to Apply raises the version that marks them as changed. LoadImage and the
 * filter and wrap setters raise it themselves. The registration at the end exposes these
 * operations to scripts.
 */
#include "engine/render/TexturePixels.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Debug.h"
#include "engine/reflect/Registry.h"
#include "engine/render/GraphicsDevice.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/SceneRenderer.h"

namespace engine {
namespace {

std::string Named(const Texture2D& t) {
    return "Texture \"" + t.name() + "\"";
}

bool SizeOk(int w, int h) {
    return w >= 1 && h >= 1 && w <= ImageCodec::kMaxSide && h <= ImageCodec::kMaxSide;
}

// Where a read at (x, y) lands: wrapped for repeating textures, clamped otherwise.
int Fold(int v, int size, bool repeat) {
    // In C++ the remainder of a negative number is negative or zero, so size is added and the
    // remainder taken again: v = -1 with size = 4 gives -1, then 3, and stays 3.
    if (repeat) return ((v % size) + size) % size;
    // With size = 4, -1 reads column 0 and 9 reads column 3. The upper bound needs size to be at
    // least 1, which GetPixel checks first.
    return std::clamp(v, 0, size - 1);
}

// There is no range check here: callers must have the pixels decoded and x and y inside. At width
// 8, pixel (3, 2) starts at byte (2 * 8 + 3) * 4 = 76.
uint8_t* At(Texture2D& t, int x, int y) {
    return &t.pixels[(static_cast<size_t>(y) * t.width + x) * 4];
}

void Put(Texture2D& t, int x, int y, const Color& c) {
    const Color32 p = Color32::From(c);
    uint8_t* d = At(t, x, y);
    // RGB24 textures also keep a fourth byte; it is held at 255, so the alpha of a written colour
    // is dropped.
    d[0] = p.r, d[1] = p.g, d[2] = p.b, d[3] = t.format == TexturePixels::kRGB24 ? 255 : p.a;
}

Color Get(Texture2D& t, int x, int y) {
    const uint8_t* s = At(t, x, y);
    return Color32{s[0], s[1], s[2], s[3]}.ToColor();
}

// A block inside the texture (the pixels present), or a warning naming the operation.
bool BlockOk(Texture2D& t, int x, int y, int w, int h, const char* what) {
    // The decode has to come first, since it can change the width and height tested below.
    if (!TexturePixels::EnsurePixels(t)) return false;
    // A block of zero width or height passes, and the loops of the callers then do nothing.
    if (x >= 0 && y >= 0 && w >= 0 && h >= 0 && x + w <= t.width && y + h <= t.height) return true;
    Debug::LogWarning(std::string(what) + " of " + Named(t) + " refused: block (" + std::to_string(x) + ", " +
                      std::to_string(y) + ", " + std::to_string(w) + ", " + std::to_string(h) +
                      ") is outside its " + std::to_string(t.width) + "x" + std::to_string(t.height));
    return false;
}

// Returns a copy of the pixels, or an empty image when they cannot be decoded, which the encoders
// turn into an empty string.
Image AsImage(Texture2D& t) {
    Image img;
    if (!TexturePixels::EnsurePixels(t)) return img;
    img.width = t.width, img.height = t.height;
    img.rgba = t.pixels;
    return img;
}

// The string is a byte container here and may hold zero bytes, so its length counts and not a
// terminator.
std::string Bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

}  // namespace

std::shared_ptr<Texture2D> TexturePixels::New(int width, int height, int format, bool /*mipmap*/) {
    if (!SizeOk(width, height)) {
        Debug::LogWarning("Texture of " + std::to_string(width) + "x" + std::to_string(height) +
                          " refused: each side must be 1.." + std::to_string(ImageCodec::kMaxSide));
        return nullptr;
    }
    auto t = std::make_shared<Texture2D>();
    t->width = width, t->height = height;
    // Any format value other than kRGB24 is taken as kRGBA32.
    t->format = format == kRGB24 ? kRGB24 : kRGBA32;
    t->pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    // The buffer was filled with zeros, so the alpha bytes at 3, 7, 11 and so on are raised to
    // opaque.
    if (t->format == kRGB24)
        for (size_t i = 3; i < t->pixels.size(); i += 4) t->pixels[i] = 255;
    return t;
}

bool TexturePixels::EnsurePixels(Texture2D& t) {
    // Pixels count as present only when their number of bytes fits the current size; otherwise the
    // encoded picture is decoded again.
    if (!t.pixels.empty() && t.pixels.size() == static_cast<size_t>(t.width) * t.height * 4) return true;
    Image img;
    std::string error;
    if (!ImageCodec::Decode(t.encoded, img, &error)) {
        Debug::LogWarning(Named(t) + " has no readable pixels (" + error + ")");
        return false;
    }
    // The picture's real size replaces the recorded one, so that row offsets computed from the
    // width fit the new buffer.
    t.width = img.width, t.height = img.height;
    t.pixels = std::move(img.rgba);
    return true;
}

Color TexturePixels::GetPixel(Texture2D& t, int x, int y) {
    // An unreadable texture reads as clear. The size test keeps Fold from taking a remainder by
    // zero or clamping to a negative upper bound.
    if (!EnsurePixels(t) || t.width <= 0 || t.height <= 0) return Color::clear();
    const bool repeat = t.wrapMode == 0;
    return Get(t, Fold(x, t.width, repeat), Fold(y, t.height, repeat));
}

std::vector<Color> TexturePixels::GetPixels(Texture2D& t) {
    // The size is passed as arguments below, before BlockOk could decode, so the pixels must be
    // there already for it to be the real one.
    if (!EnsurePixels(t)) return {};
    return GetPixels(t, 0, 0, t.width, t.height);
}

std::vector<Color> TexturePixels::GetPixels(Texture2D& t, int x, int y, int w, int h) {
    if (!BlockOk(t, x, y, w, h, "GetPixels")) return {};
    std::vector<Color> out;
    out.reserve(static_cast<size_t>(w) * h);
    // Rows run from y upwards with x changing fastest: a 2x2 block at the origin comes out as (0,
    // 0), (1, 0), (0, 1), (1, 1). SetPixels expects the same order.
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) out.push_back(Get(t, x + i, y + j));
    return out;
}

bool TexturePixels::SetPixel(Texture2D& t, int x, int y, const Color& c) {
    // A single pixel is treated as a 1x1 block and so does not wrap or clamp as GetPixel does.
    if (!BlockOk(t, x, y, 1, 1, "SetPixel")) return false;
    Put(t, x, y, c);
    return true;
}

bool TexturePixels::SetPixels(Texture2D& t, const std::vector<Color>& colors) {
    if (!EnsurePixels(t)) return false;
    return SetPixels(t, 0, 0, t.width, t.height, colors);
}

bool TexturePixels::SetPixels(Texture2D& t, int x, int y, int w, int h, const std::vector<Color>& colors) {
    if (!BlockOk(t, x, y, w, h, "SetPixels")) return false;
    // The count is checked before the first write, so a refused call leaves no half-written block.
    if (colors.size() != static_cast<size_t>(w) * h) {
        Debug::LogWarning("SetPixels of " + Named(t) + " refused: " + std::to_string(colors.size()) +
                          " colours for a block of " + std::to_string(w) + "x" + std::to_string(h));
        return false;
    }
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) Put(t, x + i, y + j, colors[static_cast<size_t>(j) * w + i]);
    return true;
}

void TexturePixels::Apply(Texture2D& t) {
    // The setters have already changed the pixels in place, so many writes can share one call.
    ++t.version;
}

bool TexturePixels::LoadImage(Texture2D& t, const std::string& bytes) {
    Image img;
    std::string error;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // Decoding goes into a local image, and the texture is touched only after it succeeds.
    if (!ImageCodec::Decode({data, bytes.size()}, img, &error)) {
        Debug::LogWarning("LoadImage into " + Named(t) + " refused: " + error);
        return false;
    }
    t.width = img.width, t.height = img.height;
    t.pixels = std::move(img.rgba);
    // The former encoded picture is dropped so that EnsurePixels cannot decode it over the new
    // one.
    t.encoded.clear();
    ++t.version;
    return true;
}

std::string TexturePixels::EncodeToPNG(Texture2D& t) {
    const Image img = AsImage(t);
    return img.empty() ? std::string() : Bytes(ImageCodec::EncodePng(img));
}

std::string TexturePixels::EncodeToJPG(Texture2D& t, int quality) {
    const Image img = AsImage(t);
    // Out-of-range qualities are pulled in, not refused: 0 encodes at 1 and 250 at 100.
    return img.empty() ? std::string() : Bytes(ImageCodec::EncodeJpg(img, std::clamp(quality, 1, 100)));
}

bool TexturePixels::ReadPixels(Texture2D& t, const Rect& rect, int destX, int destY) {
    SceneRenderer* r = SceneRenderer::Instance();
    Image screen;
    if (!r || !r->ReadScreen(screen) || screen.empty()) {
        Debug::LogWarning("ReadPixels into " + Named(t) + ": there is no drawn screen to read");
        return false;
    }
    // This must precede the clipping, which uses the texture's size.
    if (!EnsurePixels(t)) return false;
    const int rx = static_cast<int>(std::lround(rect.x)), ry = static_cast<int>(std::lround(rect.y));
    const int rw = static_cast<int>(std::lround(rect.width)), rh = static_cast<int>(std::lround(rect.height));
    // The part of the rectangle that is on the screen and lands inside the texture.
    const int x0 = std::max({rx, 0, rx - destX}), y0 = std::max({ry, 0, ry - destY});
    // Bounds are in screen coordinates, where column x lands at destX + x - rx. With rx = 10,
    // destX = 60 and a texture 64 wide, the last limit is 10 + 64 - 60 = 14, so screen columns 10
    // to 13 fill texture columns 60 to 63. A destX of -4 would instead start at column 14, landing
    // at 0.
    const int x1 = std::min({rx + rw, screen.width, rx + t.width - destX});
    const int y1 = std::min({ry + rh, screen.height, ry + t.height - destY});
    if (x0 != rx || y0 != ry || x1 != rx + rw || y1 != ry + rh)
        Debug::LogWarning("ReadPixels into " + Named(t) +
                          ": the part of the rectangle outside the screen or the "
                          "texture is left out");
    // When nothing overlaps, a start is at or past its end, so no pixel is copied and the result
    // is still true.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* s = &screen.rgba[(static_cast<size_t>(y) * screen.width + x) * 4];
            uint8_t* d = At(t, destX + x - rx, destY + y - ry);
            d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = t.format == kRGB24 ? 255 : s[3];
        }
    return true;
}

namespace {
ClassRegistrar<Texture2D, Object> regTexture("Texture2D", [](ClassBuilder<Texture2D>& c) {
    using P = TexturePixels;
    c.inNamespace("Engine");
    c.enumeration("TextureFormat", {{"RGB24", P::kRGB24}, {"RGBA32", P::kRGBA32}});
    c.property<int>("width", [](Texture2D* t) { return t->width; });
    c.property<int>("height", [](Texture2D* t) { return t->height; });
    // Sampling settings are clamped to their range and raise the version at once, so scripts need
    // no Apply after setting them.
    c.property<int>(
        "filterMode", [](Texture2D* t) { return t->filterMode; },
        [](Texture2D* t, const int& m) { t->filterMode = std::clamp(m, 0, 2), ++t->version; });
    c.property<int>(
        "wrapMode", [](Texture2D* t) { return t->wrapMode; },
        [](Texture2D* t, const int& m) { t->wrapMode = std::clamp(m, 0, 1), ++t->version; });
    c.staticMethod(
        "New", +[](int w, int h) { return P::New(w, h); });
    c.staticMethod(
        "New", +[](int w, int h, int format, bool mipmap) { return P::New(w, h, format, mipmap); });
    c.method(
        "GetPixel", +[](Texture2D* t, int x, int y) { return P::GetPixel(*t, x, y); });
    c.method(
        "SetPixel", +[](Texture2D* t, int x, int y, Color color) { P::SetPixel(*t, x, y, color); });
    c.method(
        "GetPixels", +[](Texture2D* t) { return P::GetPixels(*t); });
    c.method(
        "GetPixels", +[](Texture2D* t, int x, int y, int w, int h) { return P::GetPixels(*t, x, y, w, h); });
    c.method(
        "SetPixels", +[](Texture2D* t, std::vector<Color> colors) { P::SetPixels(*t, colors); });
    c.method(
        "SetPixels", +[](Texture2D* t, int x, int y, int w, int h, std::vector<Color> colors) {
            P::SetPixels(*t, x, y, w, h, colors);
        });
    c.method(
        "Apply", +[](Texture2D* t) { P::Apply(*t); });
    c.method(
        "Apply", +[](Texture2D* t, bool /*updateMipmaps*/) { P::Apply(*t); });
    c.method(
        "LoadImage", +[](Texture2D* t, std::string bytes) { return P::LoadImage(*t, bytes); });
    c.method(
        "EncodeToPNG", +[](Texture2D* t) { return P::EncodeToPNG(*t); });
    c.method(
        "EncodeToJPG", +[](Texture2D* t) { return P::EncodeToJPG(*t); });
    c.method(
        "EncodeToJPG", +[](Texture2D* t, int quality) { return P::EncodeToJPG(*t, quality); });
    c.method(
        "ReadPixels", +[](Texture2D* t, Rect rect, int x, int y) { P::ReadPixels(*t, rect, x, y); });
    // The last flag is accepted and ignored.
    c.method(
        "ReadPixels", +[](Texture2D* t, Rect rect, int x, int y, bool) { P::ReadPixels(*t, rect, x, y); });
});
}  // namespace

}  // namespace engine
