#pragma once
// The triangles of `sharedMesh`, in the object's local space. Both faces of a triangle
// are hit; the normal faces the ray's origin. The mesh is held weakly: its owner (an
// asset, a mesh filter, a script) keeps it alive.
#include "engine/physics/Collider.h"
#include "engine/scene/Mesh.h"

namespace engine {

class MeshCollider : public Collider {
public:
    Ref<Mesh> sharedMesh;
    bool Raycast(const Ray& ray, float maxDistance, RaycastHit& hit) const override;
};

}  // namespace engine
