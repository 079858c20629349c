/*
 * Empties a mesh's arrays or computes its vertex normals from its triangles, and registers the
 * class so that its arrays and both operations can be reached by name.
 */
#include "engine/scene/Mesh.h"

#include "engine/reflect/Registry.h"

namespace engine {

void Mesh::Clear() {
    vertices.clear();
    uv.clear();
    colors.clear();
    normals.clear();
    triangles.clear();
}

void Mesh::RecalculateNormals() {
    normals.assign(vertices.size(), Vector3{});
    const auto n = static_cast<int32_t>(vertices.size());
    // One or two indices left over at the end form no triangle and are ignored.
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const int32_t a = triangles[t], b = triangles[t + 1], c = triangles[t + 2];
        if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) continue;
        // The cross product is as long as twice the triangle's area, so larger faces weigh more in
        // the sum.
        const Vector3 face = Vector3::Cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
        normals[a] += face, normals[b] += face, normals[c] += face;
    }
    for (Vector3& v : normals) {
        const float m = v.magnitude();
        // A vertex that no usable triangle touches keeps a zero normal instead of being divided by
        // zero.
        if (m > 0) v = v / m;
    }
}

namespace {
ClassRegistrar<Mesh, Object> reg("Mesh", [](ClassBuilder<Mesh>& c) {
    c.inNamespace("Engine").constructible();
    c.field("vertices", &Mesh::vertices);
    c.field("uv", &Mesh::uv);
    c.field("colors", &Mesh::colors);
    c.field("normals", &Mesh::normals);
    c.field("triangles", &Mesh::triangles);
    c.method("Clear", &Mesh::Clear);
    c.method("RecalculateNormals", &Mesh::RecalculateNormals);
});
}  // namespace
}  // namespace engine
