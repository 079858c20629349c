#pragma once
// Base of the 3D colliders. A collider follows its transform (position, rotation, scale,
// hierarchy); Physics queries every live collider of the running scenes whose object is
// active and which is enabled. A ray starting inside a box or sphere does not hit it.
#include <vector>

#include "engine/physics/Ray.h"
#include "engine/physics/RaycastHit.h"
#include "engine/scene/Component.h"

namespace engine {

class Collider : public Behaviour {
public:
    Collider();
    ~Collider() override;

    // The nearest hit of `ray` (unit direction) within `maxDistance`: point, normal, distance.
    virtual bool Raycast(const Ray& ray, float maxDistance, RaycastHit& hit) const = 0;

    bool Queryable() const;
    static const std::vector<Collider*>& All();

protected:
    // The ray in the object's local space (direction not normalised: local distance t is the
    // world distance, since the world direction has unit length).
    void ToLocal(const Ray& ray, Vector3& origin, Vector3& direction) const;
    // A local-space surface normal as a world-space unit vector.
    Vector3 NormalToWorld(Vector3 localNormal) const;
};

}  // namespace engine
