/*
 * Converts between PNG or JPEG bytes and RGBA images kept bottom row first. Decoding reads the
 * size from the header bytes and refuses oversized pictures before SDL_image unpacks them, then
 * converts the surface to RGBA and flips its rows into the output. Encoding flips the rows into a
 * scratch buffer, wraps that in a surface and has SDL_image write into a growing byte vector,
 * where an empty vector means failure. WritePng puts the encoder's result on disk through a
 * temporary file.
 */
#include "engine/render/ImageCodec.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace engine {
namespace {

uint32_t BigEndian32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

bool PeekPng(std::span<const uint8_t> b, int& w, int& h) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The 24 bytes are the 8-byte signature, the first chunk's 4-byte length, its type at 12, the
    // width at 16 and the height at 20, so this one size check covers every read below.
    if (b.size() < 24 || std::memcmp(b.data(), kSignature, 8) != 0 || std::memcmp(b.data() + 12, "IHDR", 4) != 0)
        return false;
    const uint32_t width = BigEndian32(b.data() + 16), height = BigEndian32(b.data() + 20);
    // PNG caps a side at 2^31 - 1; a larger value would not fit the int it is cast to.
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
    w = static_cast<int>(width), h = static_cast<int>(height);
    return true;
}

bool PeekJpeg(std::span<const uint8_t> b, int& w, int& h) {
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
    size_t i = 2;
    // `i` stands on a marker at the top of each round; the four bytes needed are 0xFF, the marker
    // code and the two-byte segment length.
    while (i + 4 <= b.size()) {
        if (b[i] != 0xFF) return false;
        const uint8_t marker = b[i + 1];
        // Any number of 0xFF fill bytes may precede a marker code, so move on by one and look
        // again.
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        const size_t length = (size_t(b[i + 2]) << 8) | b[i + 3];
        // C0 to CF open a frame and carry the picture's size, except C4 (Huffman tables), C8
        // (reserved) and CC (arithmetic coding settings).
        const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                                  marker != 0xCC;
        if (startOfFrame) {
            // After marker and length comes one precision byte, then height at i + 5 and width at
            // i + 7; the last byte read is i + 8.
            if (i + 9 > b.size()) return false;
            h = (b[i + 5] << 8) | b[i + 6];
            w = (b[i + 7] << 8) | b[i + 8];
            return true;
        }
        // The length counts its own two bytes but not the marker. A segment at 2 with length 16
        // therefore puts the next marker at 2 + 2 + 16 = 20.
        if (length < 2) return false;
        i += 2 + length;
    }
    return false;
}

// An SDL stream that appends to a byte vector, so encoders write to memory.
SDL_RWops* VectorWriter(std::vector<uint8_t>* out) {
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) return nullptr;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = out;
    rw->size = [](SDL_RWops* ctx) -> Sint64 {
        return static_cast<Sint64>(static_cast<std::vector<uint8_t>*>(ctx->hidden.unknown.data1)->size());
    };
    rw->seek = [](SDL_RWops* ctx, Sint64 offset, int whence) -> Sint64 {
        auto* v = static_cast<std::vector<uint8_t>*>(ctx->hidden.unknown.data1);
        // Only telling where the end is: the encoders append and never go back.
        if (whence == RW_SEEK_CUR && offset == 0) return static_cast<Sint64>(v->size());
        if (whence == RW_SEEK_END && offset == 0) return static_cast<Sint64>(v->size());
        return -1;
    };
    rw->read = [](SDL_RWops*, void*, size_t, size_t) -> size_t { return 0; };
    rw->write = [](SDL_RWops* ctx, const void* data, size_t size, size_t count) -> size_t {
        auto* v = static_cast<std::vector<uint8_t>*>(ctx->hidden.unknown.data1);
        const auto* p = static_cast<const uint8_t*>(data);
        v->insert(v->end(), p, p + size * count);
        // SDL expects the number of items written, not the number of bytes.
        return count;
    };
    // Frees only the stream; the vector still belongs to the caller, who reads it after the
    // encoder has closed the stream.
    rw->close = [](SDL_RWops* ctx) -> int {
        SDL_FreeRW(ctx);
        return 0;
    };
    return rw;
}

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// A surface over a copy of the image turned top row first, as files store it.
SurfacePtr TopFirstSurface(const Image& image, std::vector<uint8_t>& rows) {
    const size_t stride = static_cast<size_t>(image.width) * 4;
    rows.resize(stride * image.height);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(rows.data() + stride * y, image.rgba.data() + stride * (image.height - 1 - y), stride);
    // The surface borrows the pixels instead of copying them, so `rows` must outlive it and must
    // not be resized meanwhile. Both encoders declare `rows` before the surface, which destroys
    // them in the right order.
    return SurfacePtr(SDL_CreateRGBSurfaceWithFormatFrom(rows.data(), image.width, image.height, 32,
                                                         static_cast<int>(stride), SDL_PIXELFORMAT_RGBA32));
}

bool Valid(const Image& image) {
    // The exact size match keeps the row copies in TopFirstSurface inside the pixel buffer.
    return !image.empty() && image.rgba.size() == static_cast<size_t>(image.width) * image.height * 4;
}

}  // namespace

bool ImageCodec::PeekSize(std::span<const uint8_t> bytes, int& width, int& height) {
    return PeekPng(bytes, width, height) || PeekJpeg(bytes, width, height);
}

bool ImageCodec::Decode(std::span<const uint8_t> bytes, Image& out, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    int w = 0, h = 0;
    if (!PeekSize(bytes, w, h)) return fail("not a PNG or JPEG picture");
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
        return fail("picture of " + std::to_string(w) + "x" + std::to_string(h) + " is larger than " +
                    std::to_string(kMaxSide) + " a side");
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    // The 1 makes SDL_image close the stream, whether or not loading succeeds.
    SurfacePtr loaded(rw ? IMG_Load_RW(rw, 1) : nullptr);
    if (!loaded) return fail(std::string("damaged picture: ") + IMG_GetError());
    SurfacePtr rgba(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0));
    if (!rgba) return fail(std::string("cannot convert the picture: ") + SDL_GetError());
    // `out` is first touched here, so a failed decode leaves the caller's image as it was.
    out.width = rgba->w;
    out.height = rgba->h;
    const size_t stride = static_cast<size_t>(out.width) * 4;
    out.rgba.resize(stride * out.height);
    const auto* pixels = static_cast<const uint8_t*>(rgba->pixels);
    // SDL may pad its rows, so the source steps by `pitch` and the target by `stride`. With a
    // height of 3, file row 0 lands in row 2.
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.rgba.data() + stride * (out.height - 1 - y), pixels + static_cast<size_t>(rgba->pitch) * y,
                    stride);
    return true;
}

std::vector<uint8_t> ImageCodec::EncodePng(const Image& image) {
    std::vector<uint8_t> bytes;
    if (!Valid(image)) return bytes;
    std::vector<uint8_t> rows;
    SurfacePtr surface = TopFirstSurface(image, rows);
    SDL_RWops* rw = surface ? VectorWriter(&bytes) : nullptr;
    // The stream is handed over to be closed here too. A failed encode may have written some bytes
    // already, so they are dropped to keep empty as the sign of failure.
    if (!rw || IMG_SavePNG_RW(surface.get(), rw, 1) != 0) bytes.clear();
    return bytes;
}

std::vector<uint8_t> ImageCodec::EncodeJpg(const Image& image, int quality) {
    std::vector<uint8_t> bytes;
    if (!Valid(image)) return bytes;
    std::vector<uint8_t> rows;
    SurfacePtr surface = TopFirstSurface(image, rows);
    SDL_RWops* rw = surface ? VectorWriter(&bytes) : nullptr;
    quality = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
    if (!rw || IMG_SaveJPG_RW(surface.get(), rw, 1, quality) != 0) bytes.clear();
    return bytes;
}

bool ImageCodec::WritePng(const std::string& path, const Image& image, std::string* error) {
    std::vector<uint8_t> bytes = EncodePng(image);
    // Both an invalid image and a failed encode arrive here as an empty vector.
    if (bytes.empty()) {
        if (error) *error = "nothing to write";
        return false;
    }
    // Written beside the target and renamed over it, so a reader never sees half a picture.
    const std::string temp = path + ".part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        if (f) std::fclose(f);
        std::remove(temp.c_str());
        if (error) *error = "cannot write " + path;
        return false;
    }
    // Closing flushes buffered data, so a full disk may only show up now; the rename is tried only
    // after a successful close.
    if (std::fclose(f) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace engine
