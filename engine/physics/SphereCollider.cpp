/*
 * Intersects a world-space ray with the scaled sphere by solving a quadratic, and registers the
 * collider's two fields for reflection; the hit is written only after the last rejection, so a
 * miss leaves the caller's struct untouched.
 */
#include "engine/physics/SphereCollider.h"

#include <algorithm>
#include <cmath>

#include "engine/reflect/Registry.h"
#include "engine/scene/Transform.h"

namespace engine {

bool SphereCollider::Raycast(const Ray& ray, float maxDistance, RaycastHit& hit) const {
    const Vector3 c = transform()->TransformPoint(center);
    const Vector3 s = transform()->lossyScale();
    const float r = radius * std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
    const Vector3 oc = ray.origin - c;
    const float cc = oc.sqrMagnitude() - r * r;
    if (cc <= 0) return false;  // the ray starts inside
    // The quadratic below has no leading factor, so the ray's direction must have length 1. With
    // the origin 5 in front of the centre and radius 1, b is -5, cc is 24 and disc is 1, which
    // gives t = 4.
    const float b = Vector3::Dot(oc, ray.direction);
    const float disc = b * b - cc;
    if (disc < 0) return false;
    const float t = -b - std::sqrt(disc);
    if (t < 0 || t > maxDistance) return false;
    hit.distance = t;
    hit.point = ray.GetPoint(t);
    hit.normal = Ray::Normalized(hit.point - c);
    hit.collider = Ref<Collider>(const_cast<SphereCollider*>(this));
    return true;
}

namespace {
ClassRegistrar<SphereCollider, Collider> reg("SphereCollider", [](ClassBuilder<SphereCollider>& c) {
    c.inNamespace("Engine");
    c.field("center", &SphereCollider::center);
    c.field("radius", &SphereCollider::radius);
});
}  // namespace
}  // namespace engine
