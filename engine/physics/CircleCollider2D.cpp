/*
 * Answers point and ray queries against a circle in world space, after working out its world
 * centre and radius afresh from the transform on each call.
 */
#include "engine/physics/CircleCollider2D.h"

#include <algorithm>
#include <cmath>

#include "engine/reflect/Registry.h"
#include "engine/scene/Transform.h"

namespace engine {

// Absolute values keep the radius positive under a mirroring scale: radius 0.5 with scale (-3, 2)
// gives 1.5.
void CircleCollider2D::World(Vector2& centre, float& r) const {
    centre = WorldPoint(offset);
    const Vector3 s = transform()->lossyScale();
    r = radius * std::max(std::fabs(s.x), std::fabs(s.y));
}

bool CircleCollider2D::OverlapPoint(Vector2 point) const {
    Vector2 c;
    float r = 0;
    World(c, r);
    return (point - c).sqrMagnitude() <= r * r;
}

bool CircleCollider2D::Raycast(Vector2 origin, Vector2 direction, float maxDistance, float& distance,
                               Vector2& normal) const {
    Vector2 c;
    float r = 0;
    World(c, r);
    const Vector2 oc = origin - c;
    if (oc.sqrMagnitude() <= r * r) {
        distance = 0;
        normal = direction * -1.0f;
        return true;
    }
    // With a unit direction the hit solves t*t + 2*b*t + (oc.oc - r*r) = 0, and the smaller root
    // is the entry. Centre (0, 0), r 1, origin (-3, 0) and direction (1, 0) give b -3, disc 1 and
    // t 2.
    const float b = oc.x * direction.x + oc.y * direction.y;
    const float disc = b * b - (oc.sqrMagnitude() - r * r);
    if (disc < 0) return false;
    const float t = -b - std::sqrt(disc);
    if (t < 0 || t > maxDistance) return false;
    distance = t;
    const Vector2 p = origin + direction * t;
    normal = r > 0 ? (p - c) / r : Vector2{};
    return true;
}

namespace {
ClassRegistrar<CircleCollider2D, Collider2D> reg("CircleCollider2D", [](ClassBuilder<CircleCollider2D>& c) {
    c.inNamespace("Engine");
    c.field("radius", &CircleCollider2D::radius);
});
}  // namespace
}  // namespace engine
