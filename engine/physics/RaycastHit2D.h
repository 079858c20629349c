#pragma once
// What a 2D ray or point query found: the collider (null when nothing), the point, the
// edge normal there and the distance along the ray.
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/physics/Collider2D.h"

namespace engine {

struct RaycastHit2D {
    Ref<Collider2D> collider;
    Vector2 point;
    Vector2 normal;
    float distance = 0;
    float fraction = 0;  // distance as a share of the query's distance (0 for an endless ray)
    explicit operator bool() const { return collider.get() != nullptr; }
    Transform* transform() const { return collider ? collider->transform() : nullptr; }
};

}  // namespace engine
