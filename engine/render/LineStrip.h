#pragma once
// Turns a polyline into a ribbon of quads that faces the camera: each point becomes a
// pair of vertices spread across the line by its width, perpendicular to both the line
// and the direction the camera looks along (for a 2D camera looking down z, the ribbon
// lies in the XY plane). Lines and trails draw through it; its buffers are reused, so a
// warmed strip builds without allocating.
#include <cstdint>
#include <vector>

#include "engine/render/GraphicsDevice.h"

namespace engine {

class Camera;
class Material;
class Texture2D;

class LineStrip {
public:
    // Starts a new strip.
    void Clear() {
        points_.clear();
        widths_.clear();
        colors_.clear();
    }
    void Add(Vector3 point, float width, Color32 color) {
        points_.push_back(point);
        widths_.push_back(width);
        colors_.push_back(color);
    }
    size_t size() const { return points_.size(); }

    // Builds the ribbon as `camera` sees it; with `loop` the last point joins the first.
    // Empty when there are fewer than two points.
    void Build(const Camera& camera, bool loop);
    const std::vector<Vertex>& vertices() const { return vertices_; }
    const std::vector<uint32_t>& indices() const { return indices_; }

    // The texture a line, trail or particle material draws with (its "_MainTex"), or null.
    static Texture2D* MainTexture(Material* material);

private:
    std::vector<Vector3> points_;
    std::vector<float> widths_;
    std::vector<Color32> colors_;
    std::vector<Vertex> vertices_;
    std::vector<uint32_t> indices_;
};

}  // namespace engine
