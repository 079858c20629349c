/*
 * Keeps the list of live renderers and the state they share: layer order, materials and world
 * matrix. Constructing a renderer adds it to the list and destroying it takes it out, which is how
 * a frame finds what to draw.
 */
#include "engine/render/Renderer.h"

#include <algorithm>

#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"

namespace engine {
namespace {
std::vector<Renderer*>& Renderers() {
    static std::vector<Renderer*> list;
    return list;
}
long g_nextCreation = 0;
}  // namespace

// The first point becomes both corners, so the default zero corners never pull the origin in:
// (2,3,0) then (5,1,0) gives min (2,1,0), max (5,3,0).
void Bounds::Encapsulate(Vector3 p) {
    if (!valid) {
        min = max = p;
        valid = true;
        return;
    }
    min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

std::vector<std::string>& SortingLayer::layers() {
    static std::vector<std::string> names{"Default"};
    return names;
}

// An unlisted name sorts with the first layer: with {"Default", "Front"}, "Front" gives 1 and
// "Missing" gives 0.
int SortingLayer::OrderOf(const std::string& name) {
    const auto& names = layers();
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? 0 : static_cast<int>(it - names.begin());
}

Renderer::Renderer() : creationOrder_(g_nextCreation++) { Renderers().push_back(this); }

Renderer::~Renderer() {
    auto& list = Renderers();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// This is the live list, so creating or destroying a renderer while walking it invalidates the
// walk.
const std::vector<Renderer*>& Renderer::all() { return Renderers(); }

void Renderer::set_sharedMaterial(Material* m) {
    sharedMaterial_ = m;
    // Dropping the own copy makes the next material() call copy the new material.
    ownMaterial_.reset();
}

Material* Renderer::material() {
    if (ownMaterial_) return ownMaterial_.get();
    ownMaterial_ = std::make_shared<Material>();
    if (Material* shared = sharedMaterial_.get()) {
        ownMaterial_->shader = shared->shader;
        ownMaterial_->properties = shared->properties;
        ownMaterial_->set_name(shared->name() + " (Instance)");
    }
    // The copy also takes the shared slot, so sharedMaterial() returns it from here on.
    sharedMaterial_ = ownMaterial_.get();
    return ownMaterial_.get();
}

// Each ancestor multiplies from the left: under a parent at x = 10 with scale 2, a child at x = 3
// lands at 16.
Matrix4x4 Renderer::localToWorld() const {
    Matrix4x4 m;
    for (const Transform* t = transform(); t; t = t->parent())
        m = Matrix4x4::TRS(t->localPosition(), t->localRotation(), t->localScale()) * m;
    return m;
}

namespace {
ClassRegistrar<Renderer, Component> regRenderer("Renderer", [](ClassBuilder<Renderer>& c) {
    c.inNamespace("Engine");
    c.property<bool>(
        "enabled", [](Renderer* r) { return r->enabled(); }, [](Renderer* r, const bool& on) { r->set_enabled(on); });
    c.property<bool>("isVisible", [](Renderer* r) { return r->isVisible(); });
    c.notCopied();
    c.field("sortingLayerName", &Renderer::sortingLayerName);
    c.field("sortingOrder", &Renderer::sortingOrder);
    c.property<Material*>(
        "sharedMaterial", [](Renderer* r) { return r->sharedMaterial(); },
        [](Renderer* r, Material* const& m) { r->set_sharedMaterial(m); });
    // Reading this property creates the own copy; writing it replaces the shared material.
    c.property<Material*>(
        "material", [](Renderer* r) { return r->material(); },
        [](Renderer* r, Material* const& m) { r->set_sharedMaterial(m); });
    c.notCopied();
});
}  // namespace

}  // namespace engine
