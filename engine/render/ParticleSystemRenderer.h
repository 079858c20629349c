#pragma once
// Draws the particles of the ParticleSystem on its object as camera-facing squares of
// their size, turned by their rotation, tinted by their colour, with the renderer's
// material (a shared additive particle material unless one is given). Its buffers are
// reused from frame to frame.
#include <vector>

#include "engine/render/Renderer.h"

namespace engine {

class ParticleSystem;

class ParticleSystemRenderer : public Renderer {
public:
    ParticleSystemRenderer();

    // The material drawn with when none is set: shader "Particles/Additive".
    static Material* defaultMaterial();

    Bounds bounds() const override;
    void Render(RenderContext& context) override;
    // The squares as `camera` would draw them now, four vertices and six indices a particle
    // (Render writes the same straight into the frame's batch).
    void Build(const Camera& camera);
    const std::vector<Vertex>& vertices() const { return vertices_; }
    const std::vector<uint32_t>& indices() const { return indices_; }

private:
    ParticleSystem* system() const;
    // Writes the squares of the first `count` particles; indices count from `base`.
    static void Write(const ParticleSystem& ps, size_t count, const Camera& camera, Vertex* v, uint32_t* idx,
                      uint32_t base);

    std::vector<Vertex> vertices_;
    std::vector<uint32_t> indices_;
};

}  // namespace engine
