#pragma once
// The one registry of classes: name, base, factory, fields with typed get/set and
// methods callable by name. It serves template loading, copies of objects, adding a
// component by class name, calls by method name and the script bindings.
// Each class registers itself in its own source file with a static ClassRegistrar.
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "engine/reflect/Value.h"
#include "engine/scene/Component.h"

namespace engine {

enum class FieldKind { Bool, Int, Float, String, Object, Vector2, Vector3, Vector4, Quaternion, Color, Rect, List, Other };

struct FieldInfo {
    std::string name;
    FieldKind kind = FieldKind::Other;
    std::string objectClass;  // for Object fields: the class the reference must be
    bool isStatic = false;
    bool readOnly = false;
    bool copied = true;  // carried over by Instantiate (derived values are not)
    std::function<Value(Object*)> get;
    std::function<bool(Object*, const Value&)> set;  // false when the value does not fit
};

struct MethodInfo {
    std::string name;
    int arity = 0;
    bool isStatic = false;
    std::function<Value(Object*, std::span<const Value>)> invoke;
};

struct ClassInfo {
    std::string name;
    std::string base;
    std::function<std::unique_ptr<Component>()> createComponent;  // empty for non-components
    std::function<bool(const Object*)> isInstance;
    std::vector<FieldInfo> fields;
    std::vector<MethodInfo> methods;

    const ClassInfo* baseInfo() const;
    // Looks up in this class, then its bases.
    const FieldInfo* FindField(const std::string& name) const;
    // The first method of that name and arity (-1: any arity), this class first.
    const MethodInfo* FindMethod(const std::string& name, int arity = -1) const;
    bool IsA(const std::string& className) const;
    // Every field of the class and its bases, bases first.
    std::vector<const FieldInfo*> AllFields() const;
};

class Registry {
public:
    static Registry& Get();
    ClassInfo& Add(ClassInfo info);
    const ClassInfo* Find(const std::string& name) const;
    std::vector<const ClassInfo*> All() const;

private:
    std::map<std::string, std::unique_ptr<ClassInfo>> classes_;
};

// Conversions between C++ types and Value for reflected fields and method arguments.
template <class T, class = void>
struct ValueTraits;

template <>
struct ValueTraits<bool> {
    static constexpr FieldKind kind = FieldKind::Bool;
    static Value To(bool v) { return v; }
    static bool From(const Value& v, bool& out) {
        if (!v.isBool() && !v.isNumber()) return false;
        out = v.asBool();
        return true;
    }
};

template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static constexpr FieldKind kind = FieldKind::Int;
    static Value To(T v) { return static_cast<int64_t>(v); }
    static bool From(const Value& v, T& out) {
        if (!v.isNumber() && !v.isBool()) return false;
        out = static_cast<T>(v.asInt());
        return true;
    }
};

template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_enum_v<T>>> {
    static constexpr FieldKind kind = FieldKind::Int;
    static Value To(T v) { return static_cast<int64_t>(v); }
    static bool From(const Value& v, T& out) {
        if (!v.isNumber()) return false;
        out = static_cast<T>(v.asInt());
        return true;
    }
};

template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static constexpr FieldKind kind = FieldKind::Float;
    static Value To(T v) { return static_cast<double>(v); }
    static bool From(const Value& v, T& out) {
        if (!v.isNumber()) return false;
        out = static_cast<T>(v.asNumber());
        return true;
    }
};

template <>
struct ValueTraits<std::string> {
    static constexpr FieldKind kind = FieldKind::String;
    static Value To(const std::string& v) { return v; }
    static bool From(const Value& v, std::string& out) {
        if (v.isNil()) {
            out.clear();
            return true;
        }
        if (v.isObject() || v.isList()) return false;
        out = v.asString();
        return true;
    }
};

#define ENGINE_PLAIN_VALUE_TRAITS(Type)                      \
    template <>                                              \
    struct ValueTraits<Type> {                               \
        static constexpr FieldKind kind = FieldKind::Type;   \
        static Value To(const Type& v) { return v; }         \
        static bool From(const Value& v, Type& out) {        \
            if (auto p = v.getIf<Type>()) {                  \
                out = *p;                                    \
                return true;                                 \
            }                                                \
            return false;                                    \
        }                                                    \
    };
ENGINE_PLAIN_VALUE_TRAITS(Vector2)
ENGINE_PLAIN_VALUE_TRAITS(Vector4)
ENGINE_PLAIN_VALUE_TRAITS(Quaternion)
ENGINE_PLAIN_VALUE_TRAITS(Color)
ENGINE_PLAIN_VALUE_TRAITS(Rect)
#undef ENGINE_PLAIN_VALUE_TRAITS

template <>
struct ValueTraits<Vector3> {
    static constexpr FieldKind kind = FieldKind::Vector3;
    static Value To(const Vector3& v) { return v; }
    static bool From(const Value& v, Vector3& out) {
        if (auto p = v.getIf<Vector3>()) {
            out = *p;
            return true;
        }
        if (auto p = v.getIf<Vector2>()) {  // a 2D value widens with z = 0
            out = {p->x, p->y, 0};
            return true;
        }
        return false;
    }
};

// References to engine objects: Ref<T> fields accept nil or an object of type T.
template <class T>
struct ValueTraits<Ref<T>> {
    static constexpr FieldKind kind = FieldKind::Object;
    static Value To(const Ref<T>& v) { return Ref<Object>(v); }
    static bool From(const Value& v, Ref<T>& out) {
        if (v.isNil()) {
            out.reset();
            return true;
        }
        if (!v.isObject()) return false;
        Object* o = v.asObject();
        if (!o) {
            out.reset();
            return true;
        }
        T* t = dynamic_cast<T*>(o);
        if (!t) return false;
        out = Ref<T>(t);
        return true;
    }
};

// Raw pointers to engine objects (method results and arguments).
template <class T>
struct ValueTraits<T*, std::enable_if_t<std::is_base_of_v<Object, T>>> {
    static constexpr FieldKind kind = FieldKind::Object;
    static Value To(T* v) { return Value(static_cast<Object*>(v)); }
    static bool From(const Value& v, T*& out) {
        if (v.isNil()) {
            out = nullptr;
            return true;
        }
        Object* o = v.asObject();
        out = o ? dynamic_cast<T*>(o) : nullptr;
        return !o || out;
    }
};

template <>
struct ValueTraits<Value> {
    static constexpr FieldKind kind = FieldKind::Other;
    static Value To(const Value& v) { return v; }
    static bool From(const Value& v, Value& out) {
        out = v;
        return true;
    }
};

template <class T>
struct ValueTraits<std::vector<T>> {
    static constexpr FieldKind kind = FieldKind::List;
    static Value To(const std::vector<T>& v) {
        ValueList list;
        list.reserve(v.size());
        for (const auto& e : v) list.push_back(ValueTraits<T>::To(e));
        return Value(std::move(list));
    }
    static bool From(const Value& v, std::vector<T>& out) {
        if (v.isNil()) {
            out.clear();
            return true;
        }
        if (!v.isList()) return false;
        std::vector<T> tmp;
        for (const auto& e : v.asList()) {
            T item{};
            if (!ValueTraits<T>::From(e, item)) return false;
            tmp.push_back(std::move(item));
        }
        out = std::move(tmp);
        return true;
    }
};

template <class T>
struct RefTargetName {
    static std::string Name() { return ""; }
};

namespace detail {
template <class T>
using Bare = std::remove_cvref_t<T>;

// Converts the arguments to the parameter types and calls `f`; nil when one does not fit.
template <class R, class... A, class F, size_t... I>
Value CallConverted(std::span<const Value> args, F&& f, std::index_sequence<I...>) {
    std::tuple<Bare<A>...> converted;
    bool ok = true;
    ((ok = ok && (I < args.size() ? ValueTraits<Bare<A>>::From(args[I], std::get<I>(converted)) : true)), ...);
    if (!ok) return Value();
    if constexpr (std::is_void_v<R>) {
        f(std::get<I>(converted)...);
        return Value();
    } else {
        return ValueTraits<Bare<R>>::To(f(std::get<I>(converted)...));
    }
}
}  // namespace detail

// Builder used by each class's registration.
template <class C>
class ClassBuilder {
public:
    explicit ClassBuilder(ClassInfo& info) : info_(info) {}

    template <class T>
    ClassBuilder& field(const std::string& name, T C::*member) {
        FieldInfo f;
        f.name = name;
        f.kind = ValueTraits<T>::kind;
        f.get = [member](Object* o) { return ValueTraits<T>::To(static_cast<C*>(o)->*member); };
        f.set = [member](Object* o, const Value& v) { return ValueTraits<T>::From(v, static_cast<C*>(o)->*member); };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // A field backed by a getter and an optional setter.
    template <class T>
    ClassBuilder& property(const std::string& name, std::function<T(C*)> getter,
                           std::function<void(C*, const T&)> setter = {}) {
        FieldInfo f;
        f.name = name;
        f.kind = ValueTraits<T>::kind;
        f.readOnly = !setter;
        f.get = [getter](Object* o) { return ValueTraits<T>::To(getter(static_cast<C*>(o))); };
        if (setter)
            f.set = [setter](Object* o, const Value& v) {
                T tmp{};
                if (!ValueTraits<T>::From(v, tmp)) return false;
                setter(static_cast<C*>(o), tmp);
                return true;
            };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    template <class T>
    ClassBuilder& staticField(const std::string& name, T* ptr) {
        FieldInfo f;
        f.name = name;
        f.kind = ValueTraits<T>::kind;
        f.isStatic = true;
        f.get = [ptr](Object*) { return ValueTraits<T>::To(*ptr); };
        f.set = [ptr](Object*, const Value& v) { return ValueTraits<T>::From(v, *ptr); };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // The field registered last is derived from others and not copied by Instantiate.
    ClassBuilder& notCopied() {
        if (!info_.fields.empty()) info_.fields.back().copied = false;
        return *this;
    }

    template <class R, class... A>
    ClassBuilder& method(const std::string& name, R (C::*fn)(A...)) {
        MethodInfo m;
        m.name = name;
        m.arity = sizeof...(A);
        m.invoke = [fn](Object* o, std::span<const Value> args) {
            C* self = static_cast<C*>(o);
            return detail::CallConverted<R, A...>(
                args, [&](auto&... a) -> R { return (self->*fn)(a...); }, std::index_sequence_for<A...>{});
        };
        info_.methods.push_back(std::move(m));
        return *this;
    }

    template <class R, class... A>
    ClassBuilder& method(const std::string& name, R (C::*fn)(A...) const) {
        MethodInfo m;
        m.name = name;
        m.arity = sizeof...(A);
        m.invoke = [fn](Object* o, std::span<const Value> args) {
            const C* self = static_cast<const C*>(o);
            return detail::CallConverted<R, A...>(
                args, [&](auto&... a) -> R { return (self->*fn)(a...); }, std::index_sequence_for<A...>{});
        };
        info_.methods.push_back(std::move(m));
        return *this;
    }

    template <class R, class... A>
    ClassBuilder& staticMethod(const std::string& name, R (*fn)(A...)) {
        MethodInfo m;
        m.name = name;
        m.arity = sizeof...(A);
        m.isStatic = true;
        m.invoke = [fn](Object*, std::span<const Value> args) {
            return detail::CallConverted<R, A...>(
                args, [&](auto&... a) -> R { return fn(a...); }, std::index_sequence_for<A...>{});
        };
        info_.methods.push_back(std::move(m));
        return *this;
    }

private:
    ClassInfo& info_;
};

// Registers class C (named `name`, derived from the class named `base`) at start-up.
// Components get a factory so they can be added by class name.
template <class C>
class ClassRegistrar {
public:
    ClassRegistrar(const char* name, const char* base, std::function<void(ClassBuilder<C>&)> describe = {}) {
        ClassInfo info;
        info.name = name;
        info.base = base ? base : "";
        if constexpr (std::is_base_of_v<Component, C> && std::is_default_constructible_v<C> &&
                      !std::is_abstract_v<C>) {
            info.createComponent = [] {
                auto c = std::unique_ptr<Component>(new C());
                c->set_hookMask(HookMaskOf<C>());
                return c;
            };
        }
        info.isInstance = [](const Object* o) { return dynamic_cast<const C*>(o) != nullptr; };
        ClassInfo& stored = Registry::Get().Add(std::move(info));
        if (describe) {
            ClassBuilder<C> builder(stored);
            describe(builder);
        }
    }
};

}  // namespace engine

// Declares the class's registered name (used for className()).
#define ENGINE_CLASS_NAME(Name) \
    const char* className() const override { return #Name; }
