#pragma once
// Base of every engine object: an instance id, a name and a destroyed flag.
// Code outside the owner holds Ref<T>, a weak handle that reads as null once the
// object is gone, so nothing can reach a destroyed object by accident.
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>

#include "engine/core/ClassNames.h"

namespace engine {

class Object;

namespace detail {
struct ObjectAnchor {
    Object* object = nullptr;
    ~ObjectAnchor();
    // A small number, unique among live anchors, for tables indexed by object (the script
    // binding's handle cache): dense numbers keep such a table an array instead of a hash.
    // Given on first use and taken back with the anchor.
    int32_t DenseSlot() const { return denseSlot_ ? denseSlot_ : AssignDenseSlot(); }

private:
    int32_t AssignDenseSlot() const;
    mutable int32_t denseSlot_ = 0;
};
}  // namespace detail

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Unique for the life of the process; never reused, so it doubles as a generation.
    int64_t GetInstanceID() const { return instanceId_; }
    // A component's name is its game object's.
    virtual const std::string& name() const { return name_; }
    virtual void set_name(std::string n) { name_ = std::move(n); }
    // Set once Destroy was asked for; the object goes away at the end of the frame.
    bool destroyRequested() const { return destroyRequested_; }
    // The registered class name of the dynamic type (for messages and the scripts): the name
    // the class's registration gave, never a copy spelled out in the class.
    const char* className() const { return ClassNames::Of(typeid(*this)); }

    const std::shared_ptr<detail::ObjectAnchor>& anchor() const { return anchor_; }

protected:
    friend class Engine;
    friend class GameObject;
    std::string name_;
    bool destroyRequested_ = false;

private:
    int64_t instanceId_;
    std::shared_ptr<detail::ObjectAnchor> anchor_;
};

// Weak handle to an engine object (or a subclass). Null once the object is destroyed.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* obj) : anchor_(obj ? obj->anchor() : nullptr), id_(obj ? obj->GetInstanceID() : 0) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : anchor_(other.anchorPtr()), id_(other.id()) {}

    T* get() const { return anchor_ && anchor_->object ? static_cast<T*>(anchor_->object) : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    // The id the handle was made for (kept after destruction).
    int64_t id() const { return id_; }
    // True when the handle was made for an object that has since been destroyed.
    bool stale() const { return anchor_ && !anchor_->object; }
    void reset() {
        anchor_.reset();
        id_ = 0;
    }

    const std::shared_ptr<detail::ObjectAnchor>& anchorPtr() const { return anchor_; }

    template <class U>
    bool operator==(const Ref<U>& o) const {
        return get() == o.get();
    }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    bool operator==(const T* p) const { return get() == p; }

private:
    std::shared_ptr<detail::ObjectAnchor> anchor_;
    int64_t id_ = 0;
};

// Static cast of a handle (checked with dynamic_cast).
template <class T, class U>
Ref<T> RefCast(const Ref<U>& r) {
    return Ref<T>(dynamic_cast<T*>(r.get()));
}

}  // namespace engine
