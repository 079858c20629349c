#pragma once
// A ray as the scripts hold it (Engine.Ray): made by Engine.Ray.New(origin, direction),
// by cameras, and read by Engine.Physics. Native code works with the Ray value inside.
#include <memory>

#include "engine/core/Object.h"
#include "engine/physics/Ray.h"

namespace engine {

class RayObject : public Object {
public:
    static const char* StaticClassName() { return "Ray"; }
    static std::shared_ptr<RayObject> Make(const Ray& r) {
        auto o = std::make_shared<RayObject>();
        o->ray = r;
        return o;
    }
    Ray ray;
};

}  // namespace engine
