#pragma once
// Base of the 2D colliders: a shape on the x/y plane that follows its transform
// (position, rotation, scale, hierarchy). Physics2D queries every live collider of the
// running scenes whose object is active and which is enabled.
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace engine {

class Collider2D : public Behaviour {
public:
    Collider2D();
    ~Collider2D() override;

    Vector2 offset;

    // Whether the world point lies inside the shape (edges count as inside).
    virtual bool OverlapPoint(Vector2 point) const = 0;
    // Distance along the unit `direction` from `origin` to the shape's edge, and the edge's
    // outward normal there; false when the ray misses within `maxDistance`. A ray starting
    // inside the shape hits at distance 0.
    virtual bool Raycast(Vector2 origin, Vector2 direction, float maxDistance, float& distance,
                         Vector2& normal) const = 0;

    // Whether queries see this collider now (running scene, active object, enabled).
    bool Queryable() const;
    // Every collider alive, in creation order.
    static const std::vector<Collider2D*>& All();

protected:
    Vector2 WorldPoint(Vector2 local) const;
    // The shared polygon tests, over world-space corners in order.
    static bool PolygonContains(const std::vector<Vector2>& poly, Vector2 p);
    static bool PolygonRaycast(const std::vector<Vector2>& poly, Vector2 origin, Vector2 direction,
                               float maxDistance, float& distance, Vector2& normal);
};

}  // namespace engine
