/*
 * Keeps the list of existing 3D colliders, which the constructor and destructor maintain, and
 * gives the shapes their conversions between world and local space.
 */
#include "engine/physics/Collider.h"

#include <algorithm>

#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {
// Built on first use, so the list is ready even for a collider made during static initialisation.
std::vector<Collider*>& Live() {
    static std::vector<Collider*> live;
    return live;
}
}  // namespace

Transform* RaycastHit::transform() const {
    return collider ? collider->transform() : nullptr;
}

Collider::Collider() {
    Live().push_back(this);
}

Collider::~Collider() {
    auto& live = Live();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

const std::vector<Collider*>& Collider::All() {
    return Live();
}

bool Collider::Queryable() const {
    const GameObject* go = gameObject();
    return go && enabled() && !destroyRequested() && !go->destroyRequested() && go->scene() &&
           go->scene()->running() && go->activeInHierarchy();
}

// Subtracting two mapped points cancels the translation but keeps the scale: at scale 2 a unit
// direction becomes 0.5 long.
void Collider::ToLocal(const Ray& ray, Vector3& origin, Vector3& direction) const {
    origin = transform()->InverseTransformPoint(ray.origin);
    direction = transform()->InverseTransformPoint(ray.origin + ray.direction) - origin;
}

// Normals divide by the scale where points multiply, which keeps them perpendicular to an unevenly
// scaled surface. An axis of zero scale gives 0 instead of a division by zero.
Vector3 Collider::NormalToWorld(Vector3 n) const {
    const Vector3 s = transform()->lossyScale();
    const Vector3 scaled{s.x != 0 ? n.x / s.x : 0, s.y != 0 ? n.y / s.y : 0, s.z != 0 ? n.z / s.z : 0};
    return Ray::Normalized(transform()->rotation() * scaled);
}

namespace {
ClassRegistrar<Collider, Behaviour> reg("Collider",
                             [](ClassBuilder<Collider>& c) { c.inNamespace("Engine"); });
}  // namespace
}  // namespace engine
