/*
 * Runs ray queries over the live 3D colliders and exposes them to scripts. Both public calls go
 * through Query, which filters by state and layer, asks each remaining collider for its hit and
 * sorts the results by distance. The script side wraps hits in objects of their own and turns a
 * missing ray into one that hits nothing.
 */
#include "engine/physics/Physics.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/physics/RayObject.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"

namespace engine {
namespace {
std::vector<RaycastHit> Query(const Ray& ray, float maxDistance, int layerMask, bool firstOnly) {
    std::vector<RaycastHit> out;
    // Ray's constructor leaves the direction at unit length or at zero, so the threshold only has
    // to tell 1 from 0.
    if (ray.direction.sqrMagnitude() < 0.5f) return out;  // no direction: nothing is hit
    // Written as a negation so that NaN is turned away along with negative distances.
    if (!(maxDistance >= 0)) return out;
    for (Collider* c : Collider::All()) {
        if (!c->Queryable()) continue;
        const int layer = c->gameObject()->layer();
        // The range check comes first because shifting a 32-bit value by 32 or more is undefined.
        // With the default mask, layer 2 finds a 0 bit and is skipped, while layer 3 finds a 1.
        if (layer < 0 || layer >= 32 || !(static_cast<unsigned>(layerMask) >> layer & 1u)) continue;
        RaycastHit h;
        if (c->Raycast(ray, maxDistance, h)) out.push_back(h);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    // The nearest hit is known only after the sort, so asking for the first one still tests every
    // eligible collider.
    if (firstOnly && out.size() > 1) out.resize(1);
    return out;
}
}  // namespace

// On a miss, hit is left as the caller passed it.
bool Physics::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, int layerMask) {
    auto hits = Query(ray, maxDistance, layerMask, true);
    if (hits.empty()) return false;
    hit = hits.front();
    return true;
}

std::vector<RaycastHit> Physics::RaycastAll(const Ray& ray, float maxDistance, int layerMask) {
    return Query(ray, maxDistance, layerMask, false);
}

namespace {
// A hit as the scripts hold it: an object of its own with read-only values.
class RaycastHitObject : public Object {
public:
    RaycastHit hit;
};

std::shared_ptr<RaycastHitObject> Box(const RaycastHit& h) {
    auto o = std::make_shared<RaycastHitObject>();
    o->hit = h;
    return o;
}
std::vector<std::shared_ptr<RaycastHitObject>> Boxes(const std::vector<RaycastHit>& hits) {
    std::vector<std::shared_ptr<RaycastHitObject>> out;
    out.reserve(hits.size());
    for (const auto& h : hits) out.push_back(Box(h));
    return out;
}
// A null ray becomes one with zero direction, which Query answers with no hits.
Ray RayOf(RayObject* r) {
    return r ? r->ray : Ray({}, {});
}
constexpr float kEndless = std::numeric_limits<float>::infinity();

// A miss is nil for the scripts.
std::shared_ptr<RaycastHitObject> First(RayObject* r, float maxDistance, int mask) {
    RaycastHit h;
    return Physics::Raycast(RayOf(r), h, maxDistance, mask) ? Box(h) : nullptr;
}

ClassRegistrar<RaycastHitObject, Object> regHit("RaycastHit", [](ClassBuilder<RaycastHitObject>& c) {
    c.inNamespace("Engine");
    using H = RaycastHitObject;
    c.property<Collider*>("collider", [](H* h) { return h->hit.collider.get(); });
    c.property<Transform*>("transform", [](H* h) { return h->hit.transform(); });
    c.property<Vector3>("point", [](H* h) { return h->hit.point; });
    c.property<Vector3>("normal", [](H* h) { return h->hit.normal; });
    c.property<float>("distance", [](H* h) { return h->hit.distance; });
});

ClassRegistrar<StaticClass> regPhysics("Physics", [](ClassBuilder<StaticClass>& c) {
    c.inNamespace("Engine");
    // Static, so the getters below can read them without a capture.
    static int defaultLayers = Physics::DefaultRaycastLayers, allLayers = Physics::AllLayers;
    c.staticProperty<int>("DefaultRaycastLayers", [] { return defaultLayers; });
    c.staticProperty<int>("AllLayers", [] { return allLayers; });
    // The overloads spell out the defaults because the unary plus turns each lambda into a plain
    // function pointer, which carries no default arguments.
    c.staticMethod(
        "Raycast", +[](RayObject* r) { return First(r, kEndless, Physics::DefaultRaycastLayers); });
    c.staticMethod(
        "Raycast", +[](RayObject* r, float d) { return First(r, d, Physics::DefaultRaycastLayers); });
    c.staticMethod(
        "Raycast", +[](RayObject* r, float d, int mask) { return First(r, d, mask); });
    c.staticMethod(
        "RaycastAll", +[](RayObject* r) { return Boxes(Physics::RaycastAll(RayOf(r))); });
    c.staticMethod(
        "RaycastAll", +[](RayObject* r, float d) { return Boxes(Physics::RaycastAll(RayOf(r), d)); });
    c.staticMethod(
        "RaycastAll",
        +[](RayObject* r, float d, int mask) { return Boxes(Physics::RaycastAll(RayOf(r), d, mask)); });
});
}  // namespace
}  // namespace engine
