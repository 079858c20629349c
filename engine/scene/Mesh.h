#pragma once
// A triangle mesh: vertex positions, texture coordinates, colours and normals, and
// triangle indices (three per triangle). Mesh colliders read it and mesh renderers
// draw it.
#include <cstdint>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Object.h"

namespace engine {

class Mesh : public Object {
public:
    static const char* StaticClassName() { return "Mesh"; }
    void Clear();
    // Face normals averaged per vertex (triangles with an index out of range are skipped).
    void RecalculateNormals();

    std::vector<Vector3> vertices;
    std::vector<Vector2> uv;      // one per vertex, or none (all 0)
    std::vector<Color> colors;    // one per vertex, or none (all white)
    std::vector<Vector3> normals;
    std::vector<int32_t> triangles;
};

}  // namespace engine
