/*
 * Keeps a line's points and draws them as a ribbon facing the camera. BuildFor refills the reused
 * strip with world points, widths and colours and lets LineStrip make the triangles; Render calls
 * it for the context's camera and passes the result to the batcher. The bounds are worked out from
 * the points alone, without a camera. The registration at the end exposes the line to reflection.
 */
#include "engine/render/LineRenderer.h"

#include <algorithm>

#include "engine/reflect/Registry.h"

namespace engine {
namespace {
Color Lerp(const Color& a, const Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
}  // namespace

// Shrinking cuts points off the end; the ones that remain keep their positions.
void LineRenderer::set_positionCount(int count) { positions_.resize(static_cast<size_t>(std::max(count, 0))); }

void LineRenderer::SetPosition(int index, Vector3 position) {
    if (index >= 0 && static_cast<size_t>(index) < positions_.size()) positions_[static_cast<size_t>(index)] = position;
}

Vector3 LineRenderer::GetPosition(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= positions_.size()) return Vector3::zero();
    return positions_[static_cast<size_t>(index)];
}

void LineRenderer::SetPositions(const std::vector<Vector3>& positions) { positions_ = positions; }

Vector3 LineRenderer::WorldPoint(size_t i, const Matrix4x4& m) const {
    // `m` matters only for local points, which is why callers pass the identity matrix for
    // world-space lines.
    return useWorldSpace ? positions_[i] : m.MultiplyPoint3x4(positions_[i]);
}

Bounds LineRenderer::bounds() const {
    Bounds b;
    // Fewer than two points draw nothing, so the bounds stay at their default.
    if (positions_.size() < 2) return b;
    const Matrix4x4 m = useWorldSpace ? Matrix4x4::identity() : localToWorld();
    for (size_t i = 0; i < positions_.size(); ++i) b.Encapsulate(WorldPoint(i, m));
    // The ribbon's sideways direction depends on the camera, so the box grows on all axes by half
    // the wider end: widths 1 and 3 add 1.5.
    const float half = std::max(std::abs(startWidth), std::abs(endWidth)) * 0.5f;
    b.min = b.min - Vector3{half, half, half};
    b.max = b.max + Vector3{half, half, half};
    return b;
}

const LineStrip& LineRenderer::BuildFor(const Camera& camera) {
    strip_.Clear();
    const size_t n = positions_.size();
    const Matrix4x4 m = useWorldSpace ? Matrix4x4::identity() : localToWorld();
    for (size_t i = 0; i < n; ++i) {
        // `t` follows the point's index, not the distance along the line: the third of five points
        // gets 0.5 however they are spaced. A lone point takes 0, which avoids dividing by zero.
        const float t = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0;
        strip_.Add(WorldPoint(i, m), startWidth + (endWidth - startWidth) * t,
                   Color32::From(Lerp(startColor, endColor, t)));
    }
    strip_.Build(camera, loop);
    return strip_;
}

void LineRenderer::Render(RenderContext& context) {
    // The strip is a member that the next BuildFor overwrites, so this reference is good only
    // until then.
    const LineStrip& s = BuildFor(context.camera());
    if (s.indices().empty()) return;
    Material* m = sharedMaterial();
    context.batcher().Add(context.StateFor(m, LineStrip::MainTexture(m)), s.vertices(), s.indices());
}

namespace {
ClassRegistrar<LineRenderer, Renderer> regLineRenderer("LineRenderer", [](ClassBuilder<LineRenderer>& c) {
    c.inNamespace("Engine");
    c.property<int>(
        "positionCount", [](LineRenderer* r) { return r->positionCount(); },
        [](LineRenderer* r, const int& n) { r->set_positionCount(n); });
    c.notCopied();
    c.field("useWorldSpace", &LineRenderer::useWorldSpace);
    c.field("loop", &LineRenderer::loop);
    c.field("startWidth", &LineRenderer::startWidth);
    c.field("endWidth", &LineRenderer::endWidth);
    c.field("startColor", &LineRenderer::startColor);
    c.field("endColor", &LineRenderer::endColor);
    c.method("SetPosition", &LineRenderer::SetPosition);
    c.method("GetPosition", &LineRenderer::GetPosition);
    c.method("SetPositions", &LineRenderer::SetPositions);
    c.method("GetPositions", &LineRenderer::GetPositions);
});
}  // namespace

}  // namespace engine
