/*
 * Records where an object has been and draws that path as a ribbon ending at the object. OnFrame
 * ages out old points, notes the current position and adds new points; bounds() and BuildFor()
 * work from the state it left. Render builds the strip for the context's camera and hands it to
 * the batcher.
 */
#include "engine/render/TrailRenderer.h"

#include <algorithm>

#include "engine/core/Time.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"

namespace engine {
namespace {
Color Lerp(const Color& a, const Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
}  // namespace

Vector3 TrailRenderer::GetPosition(int index) const {
    // Index 0 is the oldest point, so indices shift down as points expire. An index out of range
    // gives the zero vector.
    if (index < 0 || static_cast<size_t>(index) >= points_.size()) return Vector3::zero();
    return points_[static_cast<size_t>(index)].position;
}

void TrailRenderer::OnFrame() {
    const double now = Time::timeAsDouble;
    // Points are in birth order, so the expired ones are a run at the front.
    const auto alive =
        std::find_if(points_.begin(), points_.end(), [&](const Point& p) { return now - p.born < time; });
    // Ageing comes before the activity test below, so a trail keeps shrinking on frames where its
    // object is inactive. With time = 5, a point born at 10 goes once now reaches 15.
    points_.erase(points_.begin(), alive);
    const GameObject* go = gameObject();
    if (!go || !go->activeInHierarchy() || !enabled()) {
        // Without a head, the ribbon stops at the newest point and bounds() leaves the object's
        // position out.
        hasHead_ = false;
        return;
    }
    head_ = transform()->position();
    hasHead_ = true;
    // The head was updated above, so with emission off the ribbon still reaches the object while
    // older points last.
    if (!emitting) return;
    // Negative distances count as 0, at which the test below passes on each emitting frame.
    const float minDistance = std::max(minVertexDistance, 0.0f);
    // Measured from the last point taken, even once it has aged out: an object standing
    // still leaves nothing.
    if (!hasLast_ || (last_ - head_).magnitude() >= minDistance) {
        points_.push_back({head_, now});
        last_ = head_;
        hasLast_ = true;
    }
}

Bounds TrailRenderer::bounds() const {
    Bounds b;
    for (const Point& p : points_) b.Encapsulate(p.position);
    if (hasHead_) b.Encapsulate(head_);
    if (!b.valid) return b;
    // Widths between the two ends cannot exceed the larger one. Half of it is added on all axes
    // because the ribbon's direction depends on the camera; absolute values keep a negative width
    // from shrinking the box.
    const float half = std::max(std::abs(startWidth), std::abs(endWidth)) * 0.5f;
    b.min = b.min - Vector3{half, half, half};
    b.max = b.max + Vector3{half, half, half};
    return b;
}

const LineStrip& TrailRenderer::BuildFor(const Camera& camera) {
    strip_.Clear();
    // Oldest first; the object's own position closes the ribbon when it has moved on from
    // the newest point.
    const bool withHead = hasHead_ && (points_.empty() || !(points_.back().position == head_));
    const size_t n = points_.size() + (withHead ? 1 : 0);
    // With n = 3, t runs 1, 0.5, 0, so the oldest point takes the end width and colour and the
    // object the start ones. A lone point uses t = 0, which avoids dividing by n - 1 = 0.
    for (size_t i = 0; i < n; ++i) {
        const Vector3 p = i < points_.size() ? points_[i].position : head_;
        // 0 at the object, 1 at the oldest point.
        const float t = n > 1 ? 1.0f - static_cast<float>(i) / static_cast<float>(n - 1) : 0;
        strip_.Add(p, startWidth + (endWidth - startWidth) * t, Color32::From(Lerp(startColor, endColor, t)));
    }
    strip_.Build(camera, false);
    // The reference is to a member that the next call clears and refills, so use it before
    // building for another camera.
    return strip_;
}

void TrailRenderer::Render(RenderContext& context) {
    const LineStrip& s = BuildFor(context.camera());
    if (s.indices().empty()) return;
    Material* m = sharedMaterial();
    context.batcher().Add(context.StateFor(m, LineStrip::MainTexture(m)), s.vertices(), s.indices());
}

namespace {
ClassRegistrar<TrailRenderer, Renderer> regTrailRenderer("TrailRenderer", [](ClassBuilder<TrailRenderer>& c) {
    c.inNamespace("Engine");
    c.field("time", &TrailRenderer::time);
    c.field("minVertexDistance", &TrailRenderer::minVertexDistance);
    c.field("startWidth", &TrailRenderer::startWidth);
    c.field("endWidth", &TrailRenderer::endWidth);
    c.field("startColor", &TrailRenderer::startColor);
    c.field("endColor", &TrailRenderer::endColor);
    c.field("emitting", &TrailRenderer::emitting);
    c.property<int>("positionCount", [](TrailRenderer* r) { return r->positionCount(); });
    c.notCopied();
    c.method("Clear", &TrailRenderer::Clear);
    c.method("GetPosition", &TrailRenderer::GetPosition);
});
}  // namespace

}  // namespace engine
