#pragma once
// Draws a line through a list of points as a camera-facing ribbon: its width and colour
// run from the start values at the first point to the end values at the last, and a
// looped line closes back to its first point. Points are world positions, or positions
// in the object's own space when `useWorldSpace` is off (the line then moves, turns and
// scales with its object).
#include <vector>

#include "engine/render/LineStrip.h"
#include "engine/render/Renderer.h"

namespace engine {

class LineRenderer : public Renderer {
public:

    int positionCount() const { return static_cast<int>(positions_.size()); }
    // New points start at the origin; a negative count is none.
    void set_positionCount(int count);
    // Out-of-range indexes are ignored (set) or read as the origin (get).
    void SetPosition(int index, Vector3 position);
    Vector3 GetPosition(int index) const;
    // Replaces every point (the count becomes the list's).
    void SetPositions(const std::vector<Vector3>& positions);
    std::vector<Vector3> GetPositions() const { return positions_; }

    bool useWorldSpace = true;
    bool loop = false;
    float startWidth = 1.0f;
    float endWidth = 1.0f;
    Color startColor = Color::white();
    Color endColor = Color::white();

    Bounds bounds() const override;
    void Render(RenderContext& context) override;
    // The ribbon as `camera` would draw it now (what Render hands to the batcher).
    const LineStrip& BuildFor(const Camera& camera);

private:
    Vector3 WorldPoint(size_t i, const Matrix4x4& m) const;

    std::vector<Vector3> positions_;
    LineStrip strip_;
};

}  // namespace engine
