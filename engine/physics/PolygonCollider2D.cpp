/*
 * Maps the polygon's points to world space on each query and runs the shared polygon tests on
 * them, so fewer than three points never give a hit.
 */
#include "engine/physics/PolygonCollider2D.h"

#include "engine/reflect/Registry.h"

namespace engine {

// The offset is added before the transform, so it scales and turns with the object: offset (1, 0)
// at scale 2 shifts the shape by 2. The order of the points is kept, as it defines the edges.
std::vector<Vector2> PolygonCollider2D::WorldPoints() const {
    std::vector<Vector2> out;
    out.reserve(points.size());
    for (Vector2 p : points) out.push_back(WorldPoint(p + offset));
    return out;
}

bool PolygonCollider2D::OverlapPoint(Vector2 point) const {
    return PolygonContains(WorldPoints(), point);
}

bool PolygonCollider2D::Raycast(Vector2 origin, Vector2 direction, float maxDistance, float& distance,
                                Vector2& normal) const {
    return PolygonRaycast(WorldPoints(), origin, direction, maxDistance, distance, normal);
}

namespace {
ClassRegistrar<PolygonCollider2D, Collider2D> reg("PolygonCollider2D",
                                      [](ClassBuilder<PolygonCollider2D>& c) {
                                          c.inNamespace("Engine");
                                          c.field("points", &PolygonCollider2D::points);
                                      });
}  // namespace
}  // namespace engine
