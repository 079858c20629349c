// The device with no hardware behind it: it hands out ids, checks sizes and counts
// what would have been drawn, so the renderer's sorting, batching and culling run
// the same with or without GL.
#include <unordered_map>
#include <unordered_set>

#include "engine/render/GraphicsDevice.h"

namespace engine {
namespace {

// Textures, programs and targets draw their ids from one counter, so an id is not repeated between
// kinds, and 0 is left to mean failure or nothing. The texture and target counts in stats_ are
// taken from the containers after each change, so destroying an unknown id leaves them correct.
class NullGraphicsDevice final : public GraphicsDevice {
public:
    const char* name() const override { return "null"; }
    bool isNull() const override { return true; }
    int maxTextureSize() const override { return 8192; }

    TextureId CreateTexture(int width, int height, const uint8_t*, TextureFilter, TextureWrap) override {
        if (width <= 0 || height <= 0 || width > maxTextureSize() || height > maxTextureSize()) return 0;
        TextureId id = ++lastId_;
        textures_.insert(id);
        stats_.textures = static_cast<int>(textures_.size());
        return id;
    }
    void UpdateTexture(TextureId, int, int, const uint8_t*) override {}
    void DestroyTexture(TextureId texture) override {
        textures_.erase(texture);
        stats_.textures = static_cast<int>(textures_.size());
    }

    ProgramId CreateProgram(const std::string&, const std::string&, std::string*) override {
        ++stats_.programs;
        return ++lastId_;
    }
    void DestroyProgram(ProgramId program) override {
        // Programs are counted but not remembered by id, so the count relies on each one being
        // destroyed once; 0 is ignored.
        if (program) --stats_.programs;
    }

    TargetId CreateTarget(int width, int height, TextureId* texture) override {
        // The colour texture is made first, so its size check also decides whether the target can
        // exist. On a fresh device the texture gets id 1 and the target id 2, and the texture
        // shows in both counts.
        TextureId colour = CreateTexture(width, height, nullptr, TextureFilter::Linear, TextureWrap::Clamp);
        if (!colour) return 0;
        TargetId id = ++lastId_;
        targets_[id] = colour;
        stats_.targets = static_cast<int>(targets_.size());
        if (texture) *texture = colour;
        return id;
    }
    void DestroyTarget(TargetId target) override {
        auto it = targets_.find(target);
        if (it == targets_.end()) return;
        // A target owns its colour texture, which goes with it; the entry must be erased
        // afterwards, since the iterator still supplies the texture id.
        DestroyTexture(it->second);
        targets_.erase(it);
        stats_.targets = static_cast<int>(targets_.size());
    }
    void BindTarget(TargetId, int width, int height) override {
        width_ = width;
        height_ = height;
    }

    void SetViewport(int, int, int, int) override {}
    void SetViewProjection(const Matrix4x4&) override {}
    void Clear(const Color&, bool, bool) override {}
    void Draw(const DrawCall& call) override {
        if (call.indices.empty()) return;
        ++stats_.drawCalls;
        // Three indices make a triangle and leftovers are dropped: 7 indices count as 2.
        stats_.triangles += static_cast<int>(call.indices.size() / 3);
    }
    bool ReadPixels(int x, int y, int width, int height, std::vector<uint8_t>& rgba) override {
        if (width <= 0 || height <= 0 || x < 0 || y < 0) return false;
        // Four zero bytes per pixel. The cast comes first so the product is not computed in int,
        // which 30000 by 30000 pixels would overflow.
        rgba.assign(static_cast<size_t>(width) * height * 4, 0);
        return true;
    }

private:
    uint32_t lastId_ = 0;
    int width_ = 0, height_ = 0;
    std::unordered_set<TextureId> textures_;
    std::unordered_map<TargetId, TextureId> targets_;
};

}  // namespace

Color32 Color32::From(const Color& c) {
    auto byte = [](float v) {
        // Out-of-range channels are clamped before the cast, and the added half rounds to nearest:
        // 0.5 gives 128, 1 gives 255.
        v = v < 0 ? 0 : (v > 1 ? 1 : v);
        return static_cast<uint8_t>(v * 255.0f + 0.5f);
    };
    return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

std::unique_ptr<GraphicsDevice> CreateNullDevice() { return std::make_unique<NullGraphicsDevice>(); }

}  // namespace engine
