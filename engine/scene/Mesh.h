#pragma once
// A triangle mesh: vertex positions, texture coordinates and triangle indices (three per
// triangle). Kept minimal; mesh colliders read it and the renderer draws it.
#include <cstdint>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Object.h"

namespace engine {

class Mesh : public Object {
public:
    static const char* StaticClassName() { return "Mesh"; }
    void Clear() {
        vertices.clear();
        uv.clear();
        triangles.clear();
    }
    std::vector<Vector3> vertices;
    std::vector<Vector2> uv;
    std::vector<int32_t> triangles;
};

}  // namespace engine
