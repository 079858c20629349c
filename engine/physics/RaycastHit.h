#pragma once
// One hit of a 3D ray query: the point, the surface normal, the distance along the ray
// and the collider hit.
#include "engine/core/Math.h"
#include "engine/core/Object.h"

namespace engine {

class Collider;
class Transform;

struct RaycastHit {
    Vector3 point;
    Vector3 normal;
    float distance = 0;
    Ref<Collider> collider;
    Transform* transform() const;
};

}  // namespace engine
