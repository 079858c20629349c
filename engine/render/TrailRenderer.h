#pragma once
// Leaves a ribbon behind a moving object: once a frame, before the cameras draw, the
// object's world position becomes a new point when it has moved at least
// `minVertexDistance` from the last one, and each point lives `time` seconds of game
// (scaled) time. The ribbon runs from the object itself (start width and colour) to the
// oldest point (end width and colour). Clear() drops every point, so a trail moved to a
// new place does not draw a streak from the old one.
#include <vector>

#include "engine/render/LineStrip.h"
#include "engine/render/Renderer.h"

namespace engine {

class TrailRenderer : public Renderer {
public:

    float time = 5.0f;  // seconds a point lives
    float minVertexDistance = 0.1f;
    float startWidth = 1.0f;
    float endWidth = 1.0f;
    Color startColor = Color::white();
    Color endColor = Color::white();
    bool emitting = true;  // off: no new points, the old ones age out

    void Clear() {
        points_.clear();
        hasLast_ = false;
    }
    // Points kept now, oldest first (the object's own position is drawn after them).
    int positionCount() const { return static_cast<int>(points_.size()); }
    Vector3 GetPosition(int index) const;

    Bounds bounds() const override;
    void Render(RenderContext& context) override;
    void OnFrame() override;
    const LineStrip& BuildFor(const Camera& camera);

private:
    struct Point {
        Vector3 position;
        double born;
    };
    std::vector<Point> points_;
    Vector3 head_;  // where the object was at the last frame
    bool hasHead_ = false;
    Vector3 last_;  // the last point taken
    bool hasLast_ = false;
    LineStrip strip_;
};

}  // namespace engine
