#pragma once
// A texture that cameras and blits draw into. Its GPU target is made by the renderer
// on first use and released with the object; temporary ones come from a small pool.
#include <memory>

#include "engine/core/Object.h"

namespace engine {

class RenderTexture : public Object {
public:
    RenderTexture() = default;
    RenderTexture(int w, int h) : width(w), height(h) {}
    ~RenderTexture() override;

    int width = 256;
    int height = 256;

    // A texture of at least this size from the pool, or a new one; hand it back with
    // ReleaseTemporary. The pool keeps what was released for reuse within a few frames.
    static RenderTexture* GetTemporary(int width, int height);
    static void ReleaseTemporary(RenderTexture* texture);
    // Drops every pooled texture (the renderer's teardown).
    static void ClearPool();
};

}  // namespace engine
