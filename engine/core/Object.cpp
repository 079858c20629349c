#include "engine/core/Object.h"

#include <atomic>

namespace engine {
namespace {
std::atomic<int64_t> g_nextId{1};
}

Object::Object()
    : instanceId_(g_nextId.fetch_add(1)), anchor_(std::make_shared<detail::ObjectAnchor>()) {
    anchor_->object = this;
}

Object::~Object() { anchor_->object = nullptr; }

}  // namespace engine
