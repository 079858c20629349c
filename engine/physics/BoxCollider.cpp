/*
 * Tests a ray against a box by moving the ray into the object's local space and clipping it there
 * against the three pairs of faces. The local direction keeps its scaled length, so the clip
 * values are already world distances and go straight into the hit. Only the normal has to be
 * turned back to world space.
 */
#include "engine/physics/BoxCollider.h"

#include <cmath>
#include <limits>

#include "engine/reflect/Registry.h"
#include "engine/scene/Transform.h"

namespace engine {

bool BoxCollider::Raycast(const Ray& ray, float maxDistance, RaycastHit& hit) const {
    Vector3 o, d;
    ToLocal(ray, o, d);
    const float lo[3] = {center.x - std::fabs(size.x) / 2, center.y - std::fabs(size.y) / 2,
                         center.z - std::fabs(size.z) / 2};
    const float hi[3] = {center.x + std::fabs(size.x) / 2, center.y + std::fabs(size.y) / 2,
                         center.z + std::fabs(size.z) / 2};
    const float os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z};
    float tNear = -std::numeric_limits<float>::infinity(), tFar = std::numeric_limits<float>::infinity();
    int axis = -1;
    float sign = 0;
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to this pair of faces can't be clipped by them: it runs between them for
        // its whole length or misses the box.
        if (std::fabs(ds[i]) < 1e-12f) {
            if (os[i] < lo[i] || os[i] > hi[i]) return false;
            continue;
        }
        float t1 = (lo[i] - os[i]) / ds[i], t2 = (hi[i] - os[i]) / ds[i];
        float s = -1;  // entering through the low face
        if (t1 > t2) {
            std::swap(t1, t2);
            s = 1;
        }
        // The last face entered is where the ray gets into the box, so the largest entry value
        // wins and gives the normal. With faces at -0.5 and 0.5, origin -2 and direction 1, t1 is
        // 1.5 and the sign is -1.
        if (t1 > tNear) {
            tNear = t1;
            axis = i;
            sign = s;
        }
        tFar = std::min(tFar, t2);
        if (tNear > tFar) return false;
    }
    if (axis < 0 || tNear < 0 || tNear > maxDistance) return false;  // inside, or behind
    Vector3 n;
    (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = sign;
    hit.distance = tNear;
    hit.point = ray.GetPoint(tNear);
    hit.normal = NormalToWorld(n);
    hit.collider = Ref<Collider>(const_cast<BoxCollider*>(this));
    return true;
}

namespace {
ClassRegistrar<BoxCollider, Collider> reg("BoxCollider", [](ClassBuilder<BoxCollider>& c) {
    c.inNamespace("Engine");
    c.field("center", &BoxCollider::center);
    c.field("size", &BoxCollider::size);
});
}  // namespace
}  // namespace engine
