#include "engine/scene/Mesh.h"

#include "engine/reflect/Registry.h"

namespace engine {
namespace {
ClassRegistrar<Mesh, Object> reg("Mesh", [](ClassBuilder<Mesh>& c) {
    c.inNamespace("Engine").constructible();
    c.field("vertices", &Mesh::vertices);
    c.field("uv", &Mesh::uv);
    c.field("triangles", &Mesh::triangles);
    c.method("Clear", &Mesh::Clear);
});
}  // namespace
}  // namespace engine
