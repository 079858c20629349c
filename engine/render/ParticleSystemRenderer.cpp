/*
 * Draws each living particle as a square facing the camera, using four vertices and six indices.
 * The particle data is only read, from the ParticleSystem on the same object. Write does the
 * geometry for two callers: Build fills this renderer's own arrays, while Render fills space
 * reserved in the frame's batch. Both must provide room for exactly the particle count they pass
 * on.
 */
#include "engine/render/ParticleSystemRenderer.h"

#include <cmath>
#include <memory>

#include "engine/reflect/Registry.h"
#include "engine/render/Camera.h"
#include "engine/render/LineStrip.h"
#include "engine/render/ParticleSystem.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"

namespace engine {

Material* ParticleSystemRenderer::defaultMaterial() {
    // One material shared by all renderers that keep the default, so a change to it shows in each
    // of them. The static pointer keeps it alive.
    static const std::shared_ptr<Material> material = [] {
        auto m = std::make_shared<Material>();
        m->shader = "Particles/Additive";
        m->set_name("Default-Particle");
        return m;
    }();
    return material.get();
}

ParticleSystemRenderer::ParticleSystemRenderer() { sharedMaterial_ = defaultMaterial(); }

ParticleSystem* ParticleSystemRenderer::system() const {
    return gameObject() ? gameObject()->GetComponent<ParticleSystem>() : nullptr;
}

Bounds ParticleSystemRenderer::bounds() const {
    Bounds b;
    const ParticleSystem* ps = system();
    Vector3 min, max;
    float largest = 0;
    if (!ps || !ps->boundsInSimulation(min, max, largest)) return b;
    const bool local = ps->simulationSpace == ParticleSystemSimulationSpace::Local;
    const Matrix4x4 m = ps->simulationToWorld();
    for (int i = 0; i < 8; ++i) {
        const Vector3 p{i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z};
        b.Encapsulate(local ? m.MultiplyPoint3x4(p) : p);
    }
    // A square's corner reaches half its diagonal from the centre.
    float grow = 1.0f;
    if (ps->sizeOverLifetimeEnabled)
        grow = std::max(std::abs(ps->sizeOverLifetimeStart), std::abs(ps->sizeOverLifetimeEnd));
    // 0.7072 is just above half the square root of 2, so rounding cannot make the box too small. A
    // largest size of 2 growing by 1.5 at scale 1 gives 2.1216.
    const float half = largest * grow * (local ? ps->sizeScale() : 1.0f) * 0.7072f;
    b.min = b.min - Vector3{half, half, half};
    b.max = b.max + Vector3{half, half, half};
    return b;
}

void ParticleSystemRenderer::Build(const Camera& camera) {
    const ParticleSystem* ps = system();
    const size_t n = ps ? static_cast<size_t>(ps->particleCount()) : 0;
    vertices_.resize(n * 4);
    indices_.resize(n * 6);
    if (n) Write(*ps, n, camera, vertices_.data(), indices_.data(), 0);
}

void ParticleSystemRenderer::Write(const ParticleSystem& ps, size_t n, const Camera& camera, Vertex* v, uint32_t* idx,
                                   uint32_t base) {
    const auto& p = ps.particles();
    const bool local = ps.simulationSpace == ParticleSystemSimulationSpace::Local;
    const Matrix4x4 m = ps.simulationToWorld();
    // World particles had the scale multiplied into their size at birth.
    const float scale = local ? ps.sizeScale() : 1.0f;
    const Vector3 right = camera.transform()->right();
    const Vector3 up = camera.transform()->up();
    const bool overLife = ps.colorOverLifetimeEnabled || ps.sizeOverLifetimeEnabled;
    for (size_t i = 0; i < n; ++i) {
        Vector3 c{p.px[i], p.py[i], p.pz[i]};
        if (local) c = m.MultiplyPoint3x4(c);
        float half = p.size[i] * scale * 0.5f;
        Color32 colour = p.color[i];
        if (overLife) {
            // A lifetime of zero counts as fully spent, which avoids dividing by it.
            const float t = p.lifetime[i] > 0 ? p.age[i] / p.lifetime[i] : 1.0f;
            half *= ps.SizeAt(t);
            colour = ps.ColorAt(colour, t);
        }
        Vector3 r = right * half, u = up * half;
        if (const float a = p.rotation[i]; a != 0) {
            const float cs = std::cos(a), sn = std::sin(a);
            // Both half-axes turn together, and u still needs the old r, hence the temporary. At a
            // quarter turn r becomes u and u becomes -r.
            const Vector3 r2 = r * cs + u * sn;
            u = u * cs - r * sn;
            r = r2;
        }
        v[0] = {c - r - u, {0, 0}, colour};
        v[1] = {c - r + u, {0, 1}, colour};
        v[2] = {c + r + u, {1, 1}, colour};
        v[3] = {c + r - u, {1, 0}, colour};
        v += 4;
        // Indices count from the start of the batch, not of this effect: with base 100, particle 2
        // uses 108, 109, 110 and 110, 111, 108.
        const auto b = base + static_cast<uint32_t>(i * 4);
        idx[0] = b, idx[1] = b + 1, idx[2] = b + 2, idx[3] = b + 2, idx[4] = b + 3, idx[5] = b;
        idx += 6;
    }
}

void ParticleSystemRenderer::Render(RenderContext& context) {
    const ParticleSystem* ps = system();
    const size_t n = ps ? static_cast<size_t>(ps->particleCount()) : 0;
    // Leaves before anything is reserved in the batch for an empty effect.
    if (!n) return;
    Material* m = sharedMaterial();
    // Written straight into the frame's batch: no copy of the vertices on the way.
    Vertex* v = nullptr;
    uint32_t* idx = nullptr;
    const DrawState state = context.StateFor(m, LineStrip::MainTexture(m));
    const uint32_t base = context.batcher().Allocate(state, n * 4, n * 6, v, idx);
    Write(*ps, n, context.camera(), v, idx, base);
}

namespace {
ClassRegistrar<ParticleSystemRenderer, Renderer> regParticleSystemRenderer(
    "ParticleSystemRenderer", [](ClassBuilder<ParticleSystemRenderer>& c) { c.inNamespace("Engine"); });
}  // namespace

}  // namespace engine
