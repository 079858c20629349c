/*
 * Answers point and ray queries by building the rectangle's corners in world space on each call
 * and passing them to the shared polygon tests.
 */
#include "engine/physics/BoxCollider2D.h"

#include "engine/reflect/Registry.h"

namespace engine {

// The corners must go round the rectangle in order, since the polygon tests join each one to the
// next and the last to the first.
std::vector<Vector2> BoxCollider2D::Corners() const {
    const Vector2 h = size * 0.5f;
    return {WorldPoint({offset.x - h.x, offset.y - h.y}), WorldPoint({offset.x + h.x, offset.y - h.y}),
            WorldPoint({offset.x + h.x, offset.y + h.y}), WorldPoint({offset.x - h.x, offset.y + h.y})};
}

bool BoxCollider2D::OverlapPoint(Vector2 point) const {
    return PolygonContains(Corners(), point);
}

bool BoxCollider2D::Raycast(Vector2 origin, Vector2 direction, float maxDistance, float& distance,
                            Vector2& normal) const {
    return PolygonRaycast(Corners(), origin, direction, maxDistance, distance, normal);
}

namespace {
ClassRegistrar<BoxCollider2D, Collider2D> reg("BoxCollider2D", [](ClassBuilder<BoxCollider2D>& c) {
    c.inNamespace("Engine");
    c.field("size", &BoxCollider2D::size);
});
}  // namespace
}  // namespace engine
