/*
 * Registers the script class for rays, whose constructor function and direction setter both
 * normalise what they are given.
 */
#include "engine/physics/RayObject.h"

#include "engine/reflect/Registry.h"

namespace engine {
namespace {
ClassRegistrar<RayObject, Object> reg("Ray", [](ClassBuilder<RayObject>& c) {
    c.inNamespace("Engine");
    c.staticMethod(
        "New", +[](Vector3 origin, Vector3 direction) { return RayObject::Make(Ray(origin, direction)); });
    c.property<Vector3>(
        "origin", [](RayObject* r) { return r->ray.origin; },
        [](RayObject* r, const Vector3& v) { r->ray.origin = v; });
    // Distances along the ray are world units only while the direction has unit length, so (0, 3,
    // 4) is stored as (0, 0.6, 0.8).
    c.property<Vector3>(
        "direction", [](RayObject* r) { return r->ray.direction; },
        [](RayObject* r, const Vector3& v) { r->ray.direction = Ray::Normalized(v); });
    c.method(
        "GetPoint", +[](RayObject* r, float d) { return r->ray.GetPoint(d); });
});
}  // namespace
}  // namespace engine
