/*
 * Places an object's mesh in the world, both as the box around it and as vertices for the frame's
 * batch. MeshRenderer reads the mesh that the filter on its own object currently shares, so once
 * the filter has made its own copy, bounds and drawing follow that copy. Vertices are transformed
 * here on each Render, and a missing filter or mesh gives an untouched box and no draw.
 */
#include "engine/render/MeshRenderer.h"

#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"

namespace engine {

namespace {
Bounds LocalBounds(const Mesh& mesh) {
    Bounds b;
    for (const Vector3& v : mesh.vertices) b.Encapsulate(v);
    return b;
}
}  // namespace

void MeshFilter::set_sharedMesh(Mesh* m) {
    sharedMesh_ = m;
    // The own copy survives only if it is the mesh being set; another mesh, or null, drops it, so
    // the next mesh() call starts afresh.
    if (!own_ || own_.get() != m) own_.reset();
}

Mesh* MeshFilter::mesh() {
    if (own_) return own_.get();
    own_ = std::make_shared<Mesh>();
    if (Mesh* shared = sharedMesh_.get()) {
        own_->vertices = shared->vertices;
        own_->uv = shared->uv;
        own_->colors = shared->colors;
        own_->triangles = shared->triangles;
        own_->normals = shared->normals;
        own_->set_name(shared->name() + " Instance");
    }
    // The renderer reads sharedMesh_, so it must point at the copy for edits made through mesh()
    // to show.
    sharedMesh_ = own_.get();
    return own_.get();
}

Bounds MeshRenderer::bounds() const {
    Bounds world;
    const MeshFilter* filter = gameObject() ? gameObject()->GetComponent<MeshFilter>() : nullptr;
    const Mesh* mesh = filter ? filter->sharedMesh() : nullptr;
    if (!mesh) return world;
    const Bounds local = LocalBounds(*mesh);
    if (!local.valid) return world;
    const Matrix4x4 m = localToWorld();
    // The bits of i pick the corner: 5 takes max x, min y, max z. All eight are needed because
    // rotation can make any of them the outermost.
    for (int i = 0; i < 8; ++i)
        world.Encapsulate(m.MultiplyPoint3x4({i & 1 ? local.max.x : local.min.x, i & 2 ? local.max.y : local.min.y,
                                              i & 4 ? local.max.z : local.min.z}));
    return world;
}

void MeshRenderer::Render(RenderContext& context) {
    MeshFilter* filter = gameObject() ? gameObject()->GetComponent<MeshFilter>() : nullptr;
    const Mesh* mesh = filter ? filter->sharedMesh() : nullptr;
    if (!mesh || mesh->vertices.empty() || mesh->triangles.size() < 3) return;
    const Matrix4x4 m = localToWorld();
    std::vector<Vertex> vertices(mesh->vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        vertices[i].position = m.MultiplyPoint3x4(mesh->vertices[i]);
        if (i < mesh->uv.size()) vertices[i].uv = mesh->uv[i];
        // Meshes may carry fewer uvs or colours than vertices; the remainder keeps the defaults.
        vertices[i].color = i < mesh->colors.size() ? Color32::From(mesh->colors[i]) : Color32{};
    }
    std::vector<uint32_t> indices;
    indices.reserve(mesh->triangles.size());
    // Negative indices all become UINT32_MAX instead of wrapping to different large values.
    for (int i : mesh->triangles) indices.push_back(i < 0 ? UINT32_MAX : static_cast<uint32_t>(i));
    Texture2D* texture = nullptr;
    if (Material* mat = sharedMaterial()) {
        auto it = mat->properties.find("_MainTex");
        if (it != mat->properties.end() && it->second.isObject())
            texture = dynamic_cast<Texture2D*>(it->second.asObject());
    }
    context.batcher().Add(context.StateFor(sharedMaterial(), texture), vertices, indices);
}

namespace {
ClassRegistrar<MeshFilter, Component> regMeshFilter("MeshFilter", [](ClassBuilder<MeshFilter>& c) {
    c.inNamespace("Engine");
    c.property<Mesh*>(
        "sharedMesh", [](MeshFilter* f) { return f->sharedMesh(); },
        [](MeshFilter* f, Mesh* const& m) { f->set_sharedMesh(m); });
    c.property<Mesh*>(
        "mesh", [](MeshFilter* f) { return f->mesh(); }, [](MeshFilter* f, Mesh* const& m) { f->set_mesh(m); });
    c.notCopied();
});
ClassRegistrar<MeshRenderer, Renderer> regMeshRenderer("MeshRenderer");
}  // namespace

}  // namespace engine
