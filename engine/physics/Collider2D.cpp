/*
 * Keeps the list of existing 2D colliders and holds the polygon tests that the shapes with corners
 * share. The constructor and destructor maintain the list, and Queryable decides whether a listed
 * collider takes part in a query. The polygon tests work on world-space corners, so callers map
 * them through WorldPoint first.
 */
#include "engine/physics/Collider2D.h"

#include <algorithm>
#include <cmath>

#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {
std::vector<Collider2D*>& Live() {
    static std::vector<Collider2D*> live;
    return live;
}
float Cross(Vector2 a, Vector2 b) {
    return a.x * b.y - a.y * b.x;
}
}  // namespace

Collider2D::Collider2D() {
    Live().push_back(this);
}

Collider2D::~Collider2D() {
    auto& live = Live();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

const std::vector<Collider2D*>& Collider2D::All() {
    return Live();
}

bool Collider2D::Queryable() const {
    const GameObject* go = gameObject();
    return go && enabled() && !destroyRequested() && !go->destroyRequested() && go->scene() &&
           go->scene()->running() && go->activeInHierarchy();
}

Vector2 Collider2D::WorldPoint(Vector2 local) const {
    const Vector3 w = transform()->TransformPoint(Vector3{local.x, local.y, 0});
    return {w.x, w.y};
}

bool Collider2D::PolygonContains(const std::vector<Vector2>& poly, Vector2 p) {
    if (poly.size() < 3) return false;
    bool inside = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Vector2 a = poly[i], b = poly[j];
        // A point on an edge counts as inside.
        const Vector2 ab = b - a, ap = p - a;
        // The cross product is the distance from the line times the edge length, so beyond length
        // 1 the tolerance amounts to a distance of 1e-6. The other two tests keep the point
        // between the edge's ends.
        if (std::fabs(Cross(ab, ap)) <= 1e-6f * std::max(1.0f, ab.magnitude()) &&
            ap.x * ab.x + ap.y * ab.y >= 0 && ap.sqrMagnitude() <= ab.sqrMagnitude())
            return true;
        // Each edge crossed to the right of the point flips the result. Comparing y this way
        // counts a shared corner once and skips level edges, so the division never meets a zero.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

bool Collider2D::PolygonRaycast(const std::vector<Vector2>& poly, Vector2 origin, Vector2 direction,
                                float maxDistance, float& distance, Vector2& normal) {
    if (poly.size() < 3) return false;
    if (PolygonContains(poly, origin)) {
        distance = 0;
        normal = direction * -1.0f;
        return true;
    }
    bool hit = false;
    float best = maxDistance;
    for (size_t i = 0; i < poly.size(); ++i) {
        const Vector2 a = poly[i], b = poly[(i + 1) % poly.size()];
        const Vector2 e = b - a;
        const float denom = Cross(direction, e);
        if (std::fabs(denom) < 1e-12f) continue;
        const Vector2 ao = a - origin;
        // Solves origin + direction * t = a + e * u. From (0, 0) along (1, 0), the edge (2, -1) to
        // (2, 1) gives denom 2, t 2 and u 0.5.
        const float t = Cross(ao, e) / denom;
        const float u = Cross(ao, direction) / denom;
        // Since best shrinks with each hit, a later edge can't replace a nearer one.
        if (t < 0 || t > best || u < 0 || u > 1) continue;
        best = t;
        hit = true;
        Vector2 n{e.y, -e.x};
        // The corners may run either way round, so the normal is turned against the ray instead of
        // relying on their order.
        if (n.x * direction.x + n.y * direction.y > 0) n = n * -1.0f;
        const float len = n.magnitude();
        normal = len > 0 ? n / len : Vector2{};
    }
    if (hit) distance = best;
    return hit;
}

namespace {
ClassRegistrar<Collider2D, Behaviour> reg("Collider2D", [](ClassBuilder<Collider2D>& c) {
    c.inNamespace("Engine");
    c.field("offset", &Collider2D::offset);
    c.method(
        "OverlapPoint", +[](Collider2D* self, Vector3 p) {
            return self->OverlapPoint({p.x, p.y});
        });
});
}  // namespace
}  // namespace engine
