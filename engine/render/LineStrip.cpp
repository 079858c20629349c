/*
 * Expands a polyline into a ribbon of triangles turned towards a camera. Points are gathered
 * through Clear and Add, and Build then replaces the vertex and index buffers, giving each point
 * two vertices and each segment two triangles. MainTexture stands apart and looks up the texture
 * in a material's properties.
 */
#include "engine/render/LineStrip.h"

#include <cmath>

#include "engine/assets/AssetKinds.h"
#include "engine/render/Camera.h"
#include "engine/scene/Transform.h"

namespace engine {
namespace {
Vector3 Normalized(Vector3 v) {
    const float m = v.magnitude();
    // Points that nearly coincide give a zero vector here instead of a huge or undefined one;
    // Build tests for that zero.
    return m > 1e-12f ? v / m : Vector3::zero();
}
}  // namespace

Texture2D* LineStrip::MainTexture(Material* material) {
    if (!material) return nullptr;
    auto it = material->properties.find("_MainTex");
    if (it == material->properties.end() || !it->second.isObject()) return nullptr;
    return dynamic_cast<Texture2D*>(it->second.asObject());
}

void LineStrip::Build(const Camera& camera, bool loop) {
    vertices_.clear();
    indices_.clear();
    const size_t n = points_.size();
    if (n < 2) return;
    const size_t count = loop ? n + 1 : n;  // a loop repeats its first point at the end
    const Transform* eye = camera.transform();
    const Vector3 eyeForward = eye->forward();
    const Vector3 eyePosition = eye->position();
    const Vector3 eyeUp = eye->up();
    auto at = [&](size_t i) { return points_[i % n]; };
    for (size_t i = 0; i < count; ++i) {
        const Vector3 p = at(i);
        // The line's direction here: across the neighbours (around the seam for a loop).
        Vector3 prev, next;
        if (loop) {
            // The repeated point gets the same neighbours as the first: with n = 4, i = 0 and i =
            // 4 both give 3 and 1, so the ribbon's two ends meet exactly.
            prev = at((i + n - 1) % n);
            next = at((i + 1) % n);
        } else {
            // An end point has one neighbour and stands in for the missing one itself.
            prev = at(i == 0 ? 0 : i - 1);
            next = at(i + 1 < n ? i + 1 : n - 1);
        }
        const Vector3 tangent = Normalized(next - prev);
        // Orthographic rays are all parallel, while in perspective the ray differs from point to
        // point.
        const Vector3 view = camera.orthographic ? eyeForward : Normalized(p - eyePosition);
        Vector3 side = Normalized(Vector3::Cross(view, tangent));
        if (side == Vector3::zero()) side = eyeUp;  // the line runs straight at the camera
        const float half = widths_[i % n] * 0.5f;
        // `count` is at least 2, so the divisor is never zero. A loop's repeated point needs its
        // own vertices because its `u` is 1, not 0.
        const float u = static_cast<float>(i) / static_cast<float>(count - 1);
        const Color32 c = colors_[i % n];
        vertices_.push_back({p - side * half, {u, 0}, c});
        vertices_.push_back({p + side * half, {u, 1}, c});
    }
    for (uint32_t i = 0; i + 1 < count; ++i) {
        const uint32_t a = 2 * i;
        // `a` and `a + 1` are this point's pair, `a + 2` and `a + 3` the next one's; segment 1
        // yields 2, 3, 5 and 5, 4, 2.
        const uint32_t quad[6] = {a, a + 1, a + 3, a + 3, a + 2, a};
        indices_.insert(indices_.end(), quad, quad + 6);
    }
}

}  // namespace engine
