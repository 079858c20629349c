#include "engine/core/Object.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace engine {
namespace {
std::atomic<int64_t> g_nextId{1};
}

Object::Object()
    : instanceId_(g_nextId.fetch_add(1)), anchor_(std::make_shared<detail::ObjectAnchor>()) {
    anchor_->object = this;
}

Object::~Object() { anchor_->object = nullptr; }

namespace detail {
namespace {
// Anchors may go on any thread (the last weak handle can be dropped anywhere).
struct DenseSlots {
    std::mutex lock;
    std::vector<int32_t> free;
    int32_t next = 1;
};
DenseSlots& Slots() {
    static DenseSlots* slots = new DenseSlots();  // outlives every static anchor
    return *slots;
}
}  // namespace

int32_t ObjectAnchor::AssignDenseSlot() const {
    DenseSlots& s = Slots();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.free.empty()) {
        denseSlot_ = s.next++;
    } else {
        denseSlot_ = s.free.back();
        s.free.pop_back();
    }
    return denseSlot_;
}

ObjectAnchor::~ObjectAnchor() {
    if (!denseSlot_) return;
    DenseSlots& s = Slots();
    std::lock_guard<std::mutex> hold(s.lock);
    s.free.push_back(denseSlot_);
}
}  // namespace detail

}  // namespace engine
