/*
 * Lends out render textures from a process-wide pool and ties each texture's GPU target to its
 * lifetime. GetTemporary moves a texture from the free list to the lent list, or makes one, and
 * ReleaseTemporary moves it back. The pool holds the shared ownership, so callers get plain
 * pointers.
 */
#include "engine/render/RenderTexture.h"

#include <algorithm>
#include <vector>

#include "engine/reflect/Registry.h"
#include "engine/render/SceneRenderer.h"

namespace engine {
namespace {
struct Pool {
    std::vector<std::shared_ptr<RenderTexture>> free;
    std::vector<std::shared_ptr<RenderTexture>> lent;
};
Pool& ThePool() {
    static Pool pool;
    return pool;
}
}  // namespace

// The renderer files targets under this object's address, so the entry must go before another
// texture can occupy it.
RenderTexture::~RenderTexture() {
    if (SceneRenderer* r = SceneRenderer::Instance()) r->ForgetTarget(this);
}

// Only an exact size is reused: a free 256x128 texture does not serve a request for 128x128.
RenderTexture* RenderTexture::GetTemporary(int width, int height) {
    Pool& pool = ThePool();
    auto it = std::find_if(pool.free.begin(), pool.free.end(),
                           [&](const auto& t) { return t->width == width && t->height == height; });
    std::shared_ptr<RenderTexture> texture;
    if (it != pool.free.end()) {
        texture = *it;
        pool.free.erase(it);
    } else {
        texture = std::make_shared<RenderTexture>(std::max(width, 1), std::max(height, 1));
    }
    pool.lent.push_back(texture);
    return texture.get();
}

void RenderTexture::ReleaseTemporary(RenderTexture* texture) {
    Pool& pool = ThePool();
    auto it = std::find_if(pool.lent.begin(), pool.lent.end(), [&](const auto& t) { return t.get() == texture; });
    // Null, foreign or already released textures are ignored.
    if (it == pool.lent.end()) return;
    pool.free.push_back(*it);
    pool.lent.erase(it);
    // A handful kept for reuse is what image effects need; more is only held memory.
    if (pool.free.size() > 8) pool.free.erase(pool.free.begin());
}

void RenderTexture::ClearPool() {
    // Lent textures are dropped too, so pointers from GetTemporary must not be used afterwards.
    ThePool().free.clear();
    ThePool().lent.clear();
}

namespace {
ClassRegistrar<RenderTexture, Object> regRenderTexture("RenderTexture", [](ClassBuilder<RenderTexture>& c) {
    c.inNamespace("Engine");
    c.field("width", &RenderTexture::width);
    c.field("height", &RenderTexture::height);
    c.staticMethod("GetTemporary", +[](int w, int h) { return RenderTexture::GetTemporary(w, h); });
    c.staticMethod("ReleaseTemporary", +[](RenderTexture* t) { RenderTexture::ReleaseTemporary(t); });
});
}  // namespace

}  // namespace engine
