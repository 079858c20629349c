#pragma once
// A rectangle of `size` centred at `offset` in the object's local x/y plane.
#include "engine/physics/Collider2D.h"

namespace engine {

class BoxCollider2D : public Collider2D {
public:
    Vector2 size{1, 1};
    bool OverlapPoint(Vector2 point) const override;
    bool Raycast(Vector2 origin, Vector2 direction, float maxDistance, float& distance,
                 Vector2& normal) const override;

private:
    std::vector<Vector2> Corners() const;
};

}  // namespace engine
