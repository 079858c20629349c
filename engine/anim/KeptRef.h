#pragma once
// A reference field that keeps alive an object handed over by its owner-less holder (a
// script's own override controller) and holds any other object weakly, like Ref<T>.
#include <memory>

#include "engine/reflect/Registry.h"

namespace engine {

template <class T>
struct KeptRef {
    Ref<T> ref;
    std::shared_ptr<Object> kept;  // set when the object was given with its ownership
    T* get() const { return ref.get(); }
    void Set(T* o) {
        ref = Ref<T>(o);
        kept.reset();
    }
    void Set(std::shared_ptr<T> o) {
        ref = Ref<T>(o.get());
        kept = std::move(o);
    }
};

template <class T>
struct ValueTraits<KeptRef<T>> {
    static constexpr FieldKind kind = FieldKind::Object;
    static std::string TypeName() { return ObjectTypeName<T>(); }
    static Value To(const KeptRef<T>& v) {
        if (v.kept && v.ref) return Value(v.kept);
        return Value(Ref<Object>(v.ref));
    }
    static bool From(const Value& v, KeptRef<T>& out) {
        if (v.isNil()) {
            out.Set(static_cast<T*>(nullptr));
            return true;
        }
        if (!v.isObject()) return false;
        Object* o = v.asObject();
        T* t = o ? dynamic_cast<T*>(o) : nullptr;
        if (o && !t) return false;
        if (auto owned = std::dynamic_pointer_cast<T>(v.ownedObject()))
            out.Set(std::move(owned));
        else
            out.Set(t);
        return true;
    }
};

}  // namespace engine
