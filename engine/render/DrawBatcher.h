#pragma once
// Gathers triangles in draw order and sends them to the device in as few calls as
// the order allows: consecutive geometry with the same texture, shader, material,
// blend, clip and stencil state becomes one call. Nothing is reordered, so what is
// drawn later still covers what was drawn earlier.
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/GraphicsDevice.h"

namespace engine {

struct DrawState {
    TextureId texture = 0;
    ProgramId program = 0;
    // Who supplied `uniforms` and `extraTextures` (a material's id): equal keys mean equal
    // inputs within a frame, so they are not compared one by one.
    int64_t materialKey = 0;
    BlendMode blend = BlendMode::Alpha;
    ScissorRect scissor;
    StencilMode stencil = StencilMode::Off;
    uint8_t stencilRef = 1;
    std::vector<ShaderUniform> uniforms;
    std::vector<std::pair<std::string, TextureId>> extraTextures;

    bool SameBatch(const DrawState& o) const {
        return texture == o.texture && program == o.program && materialKey == o.materialKey && blend == o.blend &&
               scissor == o.scissor && stencil == o.stencil && stencilRef == o.stencilRef;
    }
};

class DrawBatcher {
public:
    explicit DrawBatcher(GraphicsDevice& device) : device_(device) {}

    // Triangles whose indices count from the first of `vertices`.
    void Add(const DrawState& state, std::span<const Vertex> vertices, std::span<const uint32_t> indices);
    // A quad of corners in order bottom left, top left, top right, bottom right.
    void AddQuad(const DrawState& state, const Vertex (&corners)[4]);
    // Room for `vertexCount` vertices and `indexCount` indices at the end of the batch of
    // `state`, written in place by the caller (no copy): indices count from the returned base.
    uint32_t Allocate(const DrawState& state, size_t vertexCount, size_t indexCount, Vertex*& vertices,
                      uint32_t*& indices);
    // Sends what is gathered.
    void Flush();
    // Draw calls sent since construction or ResetCount.
    int callsSent() const { return callsSent_; }
    void ResetCount() { callsSent_ = 0; }

private:
    void Begin(const DrawState& state);

    GraphicsDevice& device_;
    bool open_ = false;
    DrawState state_;
    std::vector<Vertex> vertices_;
    std::vector<uint32_t> indices_;
    int callsSent_ = 0;
};

}  // namespace engine
