#pragma once
// A circle of `radius` around `offset`; the radius grows with the larger of the x and y scales.
#include "engine/physics/Collider2D.h"

namespace engine {

class CircleCollider2D : public Collider2D {
public:
    float radius = 0.5f;
    bool OverlapPoint(Vector2 point) const override;
    bool Raycast(Vector2 origin, Vector2 direction, float maxDistance, float& distance,
                 Vector2& normal) const override;

private:
    void World(Vector2& centre, float& r) const;
};

}  // namespace engine
