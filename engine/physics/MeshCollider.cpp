/*
 * Tests a ray against each triangle of the mesh and keeps the nearest hit. The work is done in
 * world space, so distances and normals need no conversion afterwards. Vertices are transformed
 * again on each call, which follows a moving object without a cache but makes the cost grow with
 * the number of triangles.
 */
#include "engine/physics/MeshCollider.h"

#include <cmath>

#include "engine/reflect/Registry.h"
#include "engine/scene/Transform.h"

namespace engine {

bool MeshCollider::Raycast(const Ray& ray, float maxDistance, RaycastHit& hit) const {
    const Mesh* mesh = sharedMesh.get();
    if (!mesh) return false;
    const Transform* t = transform();
    const auto& v = mesh->vertices;
    const auto& tri = mesh->triangles;
    bool found = false;
    float best = maxDistance;
    Vector3 bestNormal;
    // The bound drops one or two indices left over at the end that don't make a whole triangle.
    for (size_t i = 0; i + 2 < tri.size(); i += 3) {
        const int32_t i0 = tri[i], i1 = tri[i + 1], i2 = tri[i + 2];
        const auto n = static_cast<int32_t>(v.size());
        if (i0 < 0 || i1 < 0 || i2 < 0 || i0 >= n || i1 >= n || i2 >= n) continue;  // a bad index is skipped
        const Vector3 a = t->TransformPoint(v[static_cast<size_t>(i0)]);
        const Vector3 e1 = t->TransformPoint(v[static_cast<size_t>(i1)]) - a;
        const Vector3 e2 = t->TransformPoint(v[static_cast<size_t>(i2)]) - a;
        // Moller-Trumbore.
        const Vector3 p = Vector3::Cross(ray.direction, e2);
        const float det = Vector3::Dot(e1, p);
        // A determinant near zero means that the ray runs parallel to the triangle or the triangle
        // has no area.
        if (std::fabs(det) < 1e-12f) continue;
        const float inv = 1.0f / det;
        const Vector3 s = ray.origin - a;
        const float u = Vector3::Dot(s, p) * inv;
        if (u < 0 || u > 1) continue;
        const Vector3 q = Vector3::Cross(s, e1);
        const float w = Vector3::Dot(ray.direction, q) * inv;
        // u and w are the hit's weights along e1 and e2. Each can be in range while the point is
        // outside: 0.6 and 0.5 add up to 1.1, past the edge opposite a.
        if (w < 0 || u + w > 1) continue;
        const float dist = Vector3::Dot(e2, q) * inv;
        if (dist < 0 || dist > best) continue;
        best = dist;
        found = true;
        bestNormal = Ray::Normalized(Vector3::Cross(e1, e2));
        if (Vector3::Dot(bestNormal, ray.direction) > 0) bestNormal = -bestNormal;
    }
    if (!found) return false;
    hit.distance = best;
    hit.point = ray.GetPoint(best);
    hit.normal = bestNormal;
    hit.collider = Ref<Collider>(const_cast<MeshCollider*>(this));
    return true;
}

namespace {
ClassRegistrar<MeshCollider, Collider> reg("MeshCollider", [](ClassBuilder<MeshCollider>& c) {
    c.inNamespace("Engine");
    c.field("sharedMesh", &MeshCollider::sharedMesh);
});
}  // namespace
}  // namespace engine
