#pragma once
// Ray and point queries over the 2D colliders, filtered by a mask of layers. A ray of
// zero direction asks which collider contains the origin. Hits come nearest first; at
// equal distance the collider with the smaller world z (drawn in front) comes first,
// then the older collider.
#include <limits>
#include <vector>

#include "engine/physics/RaycastHit2D.h"

namespace engine {

class Physics2D {
public:
    static constexpr int DefaultRaycastLayers = ~(1 << 2);  // every layer but "Ignore Raycast"
    static constexpr int AllLayers = ~0;

    static RaycastHit2D Raycast(Vector2 origin, Vector2 direction,
                                float distance = std::numeric_limits<float>::infinity(),
                                int layerMask = DefaultRaycastLayers);
    static std::vector<RaycastHit2D> RaycastAll(Vector2 origin, Vector2 direction,
                                                float distance = std::numeric_limits<float>::infinity(),
                                                int layerMask = DefaultRaycastLayers);
    // The first collider containing the point, or null.
    static Collider2D* OverlapPoint(Vector2 point, int layerMask = DefaultRaycastLayers);
    static std::vector<Collider2D*> OverlapPointAll(Vector2 point, int layerMask = DefaultRaycastLayers);
};

}  // namespace engine
