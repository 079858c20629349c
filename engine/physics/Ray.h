#pragma once
// A half-line from `origin` along `direction` (kept at unit length).
#include "engine/core/Math.h"

namespace engine {

struct Ray {
    Vector3 origin;
    Vector3 direction{0, 0, 1};
    Ray() = default;
    Ray(Vector3 o, Vector3 d) : origin(o), direction(Normalized(d)) {}
    Vector3 GetPoint(float distance) const { return origin + direction * distance; }
    static Vector3 Normalized(Vector3 d) {
        const float m = d.magnitude();
        return m > 1e-5f ? d / m : Vector3{};
    }
};

}  // namespace engine
