#pragma once
// A closed polygon through `points` (local x/y, shifted by `offset`); may be concave.
#include "engine/physics/Collider2D.h"

namespace engine {

class PolygonCollider2D : public Collider2D {
public:
    std::vector<Vector2> points{{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    bool OverlapPoint(Vector2 point) const override;
    bool Raycast(Vector2 origin, Vector2 direction, float maxDistance, float& distance,
                 Vector2& normal) const override;

private:
    std::vector<Vector2> WorldPoints() const;
};

}  // namespace engine
