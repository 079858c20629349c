#pragma once
// Triangles to draw: vertices with texture coordinates and colours. A mesh filter
// holds one, shared with other filters or its own copy; a mesh renderer draws it.
#include <memory>
#include <vector>

#include "engine/core/Object.h"
#include "engine/render/Renderer.h"

namespace engine {

class Mesh : public Object {
public:

    std::vector<Vector3> vertices;
    std::vector<Vector2> uv;        // one per vertex, or none (all 0)
    std::vector<Color> colors;      // one per vertex, or none (all white)
    std::vector<int> triangles;     // three vertex indices a triangle
    std::vector<Vector3> normals;

    void Clear();
    // Face normals averaged per vertex.
    void RecalculateNormals();
    Bounds bounds() const;
};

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
