#pragma once
// A mesh filter holds the mesh of its object, shared with other filters or its own copy;
// a mesh renderer draws it with its material.
#include <memory>
#include <vector>

#include "engine/core/Object.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Mesh.h"

namespace engine {

class MeshFilter : public Component {
public:
    Mesh* sharedMesh() const { return sharedMesh_.get(); }
    void set_sharedMesh(Mesh* m);
    // The filter's own copy, made on first use from the shared mesh.
    Mesh* mesh();
    void set_mesh(Mesh* m) { set_sharedMesh(m); }

private:
    Ref<Mesh> sharedMesh_;
    std::shared_ptr<Mesh> own_;
};

class MeshRenderer : public Renderer {
public:
    Bounds bounds() const override;
    void Render(RenderContext& context) override;
};

}  // namespace engine
