/*
 * Runs ray and point queries over the live 2D colliders and exposes them to scripts. All the
 * public calls end up in Query, which treats a direction without usable length as a point query at
 * the origin. It collects a hit for each matching collider, sorts them by distance and then by
 * depth, and returns all of them or just the first. Scripts pass Vector3 values, whose z is
 * dropped before the query.
 */
#include "engine/physics/Physics2D.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"

namespace engine {
namespace {
// The range check must precede the shift, which is undefined for a layer of 32 or more.
bool InMask(const Collider2D* c, int layerMask) {
    const int layer = c->gameObject()->layer();
    return layer >= 0 && layer < 32 && (static_cast<unsigned>(layerMask) >> layer & 1u);
}

// Carries the collider's world z beside its hit, so that the sort can break ties on it.
struct Found {
    RaycastHit2D hit;
    float z;
    size_t order;
};

std::vector<RaycastHit2D> Query(Vector2 origin, Vector2 direction, float distance, int layerMask,
                                bool firstOnly) {
    // Unlike the 3D query, a bad distance doesn't end the search: at 0, colliders that contain the
    // origin are still found.
    if (!(distance >= 0)) distance = 0;  // also NaN
    const float len = direction.magnitude();
    // The negated comparison also catches a NaN length, and an infinite one is caught by the
    // second test. Dividing by either would give no usable direction.
    const bool point = !(len > 1e-12f) || !std::isfinite(len);
    const Vector2 dir = point ? Vector2{} : direction / len;
    std::vector<Found> found;
    const auto& all = Collider2D::All();
    for (size_t i = 0; i < all.size(); ++i) {
        Collider2D* c = all[i];
        if (!c->Queryable() || !InMask(c, layerMask)) continue;
        RaycastHit2D h;
        // A point query sets only the point and the collider, leaving distance, normal and
        // fraction at their defaults.
        if (point) {
            if (!c->OverlapPoint(origin)) continue;
            h.point = origin;
        } else {
            float t = 0;
            Vector2 n;
            if (!c->Raycast(origin, dir, distance, t, n)) continue;
            h.distance = t;
            h.point = origin + dir * t;
            h.normal = n;
            // The share of the requested length that was travelled: a hit at 2 with distance 8
            // gives 0.25. An endless or zero length has no meaningful share, so it gives 0.
            h.fraction = std::isfinite(distance) && distance > 0 ? t / distance : 0;
        }
        h.collider = Ref<Collider2D>(c);
        found.push_back({h, c->transform()->position().z, i});
    }
    // Ties are common here, because each collider that contains the origin reports distance 0.
    // With z values of 1 and -1, the one at -1 then comes first, and the stable sort keeps
    // creation order where z is equal too.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.hit.distance != b.hit.distance) return a.hit.distance < b.hit.distance;
        return a.z < b.z;
    });
    std::vector<RaycastHit2D> out;
    for (auto& f : found) {
        out.push_back(f.hit);
        if (firstOnly) break;
    }
    return out;
}
}  // namespace

// A miss comes back as a default hit, so callers check its collider rather than a return flag.
RaycastHit2D Physics2D::Raycast(Vector2 origin, Vector2 direction, float distance, int layerMask) {
    auto hits = Query(origin, direction, distance, layerMask, true);
    return hits.empty() ? RaycastHit2D{} : hits.front();
}

std::vector<RaycastHit2D> Physics2D::RaycastAll(Vector2 origin, Vector2 direction, float distance,
                                                int layerMask) {
    return Query(origin, direction, distance, layerMask, false);
}

// The zero direction makes Query take its point branch, so the ordering by depth and age applies
// here as well.
Collider2D* Physics2D::OverlapPoint(Vector2 point, int layerMask) {
    return Raycast(point, {}, 0, layerMask).collider.get();
}

std::vector<Collider2D*> Physics2D::OverlapPointAll(Vector2 point, int layerMask) {
    std::vector<Collider2D*> out;
    for (const auto& h : Query(point, {}, 0, layerMask, false)) out.push_back(h.collider.get());
    return out;
}

namespace {
// A hit as the scripts hold it: an object of its own with read-only values.
class RaycastHit2DObject : public Object {
public:
    RaycastHit2D hit;
};

std::shared_ptr<RaycastHit2DObject> Box(const RaycastHit2D& h) {
    auto o = std::make_shared<RaycastHit2DObject>();
    o->hit = h;
    return o;
}
Vector2 Xy(Vector3 v) {
    return {v.x, v.y};
}
constexpr float kEndless = std::numeric_limits<float>::infinity();

ClassRegistrar<RaycastHit2DObject, Object> regHit("RaycastHit2D", [](ClassBuilder<RaycastHit2DObject>& c) {
    c.inNamespace("Engine");
    using H = RaycastHit2DObject;
    c.property<Collider2D*>("collider", [](H* h) { return h->hit.collider.get(); });
    c.property<Transform*>("transform", [](H* h) { return h->hit.transform(); });
    c.property<Vector2>("point", [](H* h) { return h->hit.point; });
    c.property<Vector2>("normal", [](H* h) { return h->hit.normal; });
    c.property<float>("distance", [](H* h) { return h->hit.distance; });
    c.property<float>("fraction", [](H* h) { return h->hit.fraction; });
});

ClassRegistrar<StaticClass> regPhysics2D("Physics2D", [](ClassBuilder<StaticClass>& c) {
    c.inNamespace("Engine");
    static int defaultLayers = Physics2D::DefaultRaycastLayers, allLayers = Physics2D::AllLayers;
    c.staticProperty<int>("DefaultRaycastLayers", [] { return defaultLayers; });
    c.staticProperty<int>("AllLayers", [] { return allLayers; });
    // Scripts get a hit object even on a miss, with no collider in it, whereas the 3D Raycast
    // gives them nil.
    c.staticMethod(
        "Raycast", +[](Vector3 o, Vector3 d) { return Box(Physics2D::Raycast(Xy(o), Xy(d))); });
    c.staticMethod(
        "Raycast",
        +[](Vector3 o, Vector3 d, float dist) { return Box(Physics2D::Raycast(Xy(o), Xy(d), dist)); });
    c.staticMethod(
        "Raycast", +[](Vector3 o, Vector3 d, float dist, int mask) {
            return Box(Physics2D::Raycast(Xy(o), Xy(d), dist, mask));
        });
    // RaycastAll returns one object per hit, so a miss is an empty list here.
    c.staticMethod(
        "RaycastAll", +[](Vector3 o, Vector3 d, float dist, int mask) {
            std::vector<std::shared_ptr<RaycastHit2DObject>> out;
            for (const auto& h : Physics2D::RaycastAll(Xy(o), Xy(d), dist, mask)) out.push_back(Box(h));
            return out;
        });
    c.staticMethod(
        "RaycastAll", +[](Vector3 o, Vector3 d) {
            std::vector<std::shared_ptr<RaycastHit2DObject>> out;
            for (const auto& h : Physics2D::RaycastAll(Xy(o), Xy(d), kEndless)) out.push_back(Box(h));
            return out;
        });
    c.staticMethod(
        "OverlapPoint", +[](Vector3 p) { return Physics2D::OverlapPoint(Xy(p)); });
    c.staticMethod(
        "OverlapPoint", +[](Vector3 p, int mask) { return Physics2D::OverlapPoint(Xy(p), mask); });
});
}  // namespace
}  // namespace engine
