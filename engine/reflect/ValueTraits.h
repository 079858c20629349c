/*
 * Moves typed C++ data into a Value and back, with the specialisation picked at compile time from
 * the C++ type. To wraps a typed value; From checks the kind held, writes its out parameter and
 * returns false when the kind does not fit. On false the out parameter keeps its old content,
 * except for raw object pointers, which are set to null. Nil clears text, references, containers,
 * callbacks and optionals, but numbers, enums, bools and math values refuse it. Lists, optionals
 * and callbacks delegate to the traits of their inner types, so a new type works inside them once
 * it has its own specialisation.
 */
#pragma once
// Conversions between C++ types and Value for reflected fields, method arguments and
// results: one ValueTraits specialisation per kind of type (numbers, text, math values,
// object references, lists, string maps, callbacks, optional values).
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/reflect/Value.h"

namespace engine {

// A coarse category rather than an exact type: enums report Int, an optional reports the kind of
// its content, and maps, callbacks and plain Values all share Other.
enum class FieldKind { Bool, Int, Float, String, Object, Vector2, Vector3, Vector4, Quaternion, Color, Rect, List, Other };

// Conversions between C++ types and Value for reflected fields and method arguments.
template <class T, class = void>
struct ValueTraits;

// The class name used in argument messages: a class may declare StaticClassName().
// The C++ class name without its namespaces ("GameObject" for engine::GameObject).
std::string UnqualifiedTypeName(const std::type_info& type);

template <class T>
std::string ObjectTypeName() {
    // Checked at compile time, so a class without the function still builds. An inherited
    // StaticClassName() also satisfies the test, so a derived class that wants its own name must
    // declare its own.
    if constexpr (requires { T::StaticClassName(); })
        return T::StaticClassName();
    else
        return UnqualifiedTypeName(typeid(T));
}

template <>
struct ValueTraits<bool> {
    static constexpr FieldKind kind = FieldKind::Bool;
    static std::string TypeName() { return "bool"; }
    static Value To(bool v) { return v; }
    static bool From(const Value& v, bool& out) {
        // Text is refused here even though asBool() could read it; numbers pass, so 0.5 becomes
        // true and 0 becomes false.
        if (!v.isBool() && !v.isNumber()) return false;
        out = v.asBool();
        return true;
    }
};

template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static constexpr FieldKind kind = FieldKind::Int;
    // The name depends on size alone: short and char also show as "int", and signedness is not
    // shown.
    static std::string TypeName() { return sizeof(T) == 8 ? "long" : "int"; }
    static Value To(T v) { return static_cast<int64_t>(v); }
    static bool From(const Value& v, T& out) {
        if (!v.isNumber() && !v.isBool()) return false;
        // A fractional number is cut toward zero first, then narrowed to T: 3.9 gives 3, and -3.9
        // gives -3 for a signed T. A bool gives 1 or 0.
        out = static_cast<T>(v.asInt());
        return true;
    }
};

template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_enum_v<T>>> {
    static constexpr FieldKind kind = FieldKind::Int;
    static std::string TypeName() { return "enum"; }
    static Value To(T v) { return static_cast<int64_t>(v); }
    static bool From(const Value& v, T& out) {
        // Stricter than the integer case, as a bool is refused. Any number is taken, including one
        // that names no enumerator.
        if (!v.isNumber()) return false;
        out = static_cast<T>(v.asInt());
        return true;
    }
};

template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static constexpr FieldKind kind = FieldKind::Float;
    static std::string TypeName() { return sizeof(T) == 4 ? "float" : "double"; }
    static Value To(T v) { return static_cast<double>(v); }
    static bool From(const Value& v, T& out) {
        if (!v.isNumber()) return false;
        // Integers widen here, but a 4-byte float holds whole numbers exactly only up to 16777216,
        // so 16777217 arrives as 16777216.
        out = static_cast<T>(v.asNumber());
        return true;
    }
};

template <>
struct ValueTraits<std::string> {
    static constexpr FieldKind kind = FieldKind::String;
    static std::string TypeName() { return "string"; }
    static Value To(const std::string& v) { return v; }
    static bool From(const Value& v, std::string& out) {
        if (v.isNil()) {
            out.clear();
            return true;
        }
        // Numbers and bools do pass and become their text, so 5 gives "5" and true gives "True".
        if (v.isObject() || v.isList()) return false;
        out = v.asString();
        return true;
    }
};

// For types that are themselves alternatives of Value's variant, with an exact match and no
// conversion. Type is also pasted as the FieldKind enumerator and the shown name, so a type added
// to the list below needs an entry of the same name in FieldKind and in Value::Storage.
#define ENGINE_PLAIN_VALUE_TRAITS(Type)                      \
    template <>                                              \
    struct ValueTraits<Type> {                               \
        static constexpr FieldKind kind = FieldKind::Type;   \
        static std::string TypeName() { return #Type; }      \
        static Value To(const Type& v) { return v; }         \
        static bool From(const Value& v, Type& out) {        \
            if (auto p = v.getIf<Type>()) {                  \
                out = *p;                                    \
                return true;                                 \
            }                                                \
            return false;                                    \
        }                                                    \
    };
// Vector3 is absent from this list because its From also accepts a Vector2, which the macro cannot
// express.
ENGINE_PLAIN_VALUE_TRAITS(Vector2)
ENGINE_PLAIN_VALUE_TRAITS(Vector4)
ENGINE_PLAIN_VALUE_TRAITS(Quaternion)
ENGINE_PLAIN_VALUE_TRAITS(Color)
ENGINE_PLAIN_VALUE_TRAITS(Rect)
#undef ENGINE_PLAIN_VALUE_TRAITS

template <>
struct ValueTraits<Vector3> {
    static constexpr FieldKind kind = FieldKind::Vector3;
    static std::string TypeName() { return "Vector3"; }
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
    static std::string TypeName() { return ObjectTypeName<T>(); }
    // The variant stores only Ref<Object>, so T is lost here and From has to recover it with a
    // dynamic_cast. A null reference becomes an object value holding null, not nil.
    static Value To(const Ref<T>& v) { return Ref<Object>(v); }
    static bool From(const Value& v, Ref<T>& out) {
        if (v.isNil()) {
            out.reset();
            return true;
        }
        if (!v.isObject()) return false;
        Object* o = v.asObject();
        // A null reference has no class to check, so it is accepted for every T.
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
    static std::string TypeName() { return ObjectTypeName<T>(); }
    static Value To(T* v) { return Value(static_cast<Object*>(v)); }
    static bool From(const Value& v, T*& out) {
        if (v.isNil()) {
            out = nullptr;
            return true;
        }
        Object* o = v.asObject();
        out = o ? dynamic_cast<T*>(o) : nullptr;
        // A null object succeeds; an object of another class fails, with out already null.
        return !o || out;
    }
};

template <>
struct ValueTraits<Value> {
    static constexpr FieldKind kind = FieldKind::Other;
    static std::string TypeName() { return "any"; }
    static Value To(const Value& v) { return v; }
    static bool From(const Value& v, Value& out) {
        // Copying a Value copies its shared pointer, so a list or map is then shared by both and a
        // change made through one shows in the other.
        out = v;
        return true;
    }
};

template <class T>
struct ValueTraits<std::vector<T>> {
    static constexpr FieldKind kind = FieldKind::List;
    static std::string TypeName() { return ValueTraits<T>::TypeName() + "[]"; }
    static Value To(const std::vector<T>& v) {
        ValueList list;
        list.reserve(v.size());
        // The list is a new copy of the vector: later changes to either side do not reach the
        // other.
        for (const auto& e : v) list.push_back(ValueTraits<T>::To(e));
        return Value(std::move(list));
    }
    static bool From(const Value& v, std::vector<T>& out) {
        if (v.isNil()) {
            out.clear();
            return true;
        }
        if (!v.isList()) return false;
        // Built aside so that one bad element leaves out as it was: for a vector of int, the list
        // [1, "x"] converts 1, fails on "x" and returns false. T must be default constructible.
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

// Objects the value keeps alive (script-owned instances such as a byte buffer).
template <class T>
struct ValueTraits<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Object, T>>> {
    static constexpr FieldKind kind = FieldKind::Object;
    static std::string TypeName() { return ObjectTypeName<T>(); }
    // The cast shares ownership, so the value keeps the object alive and ownedObject() can hand
    // the strong reference back.
    static Value To(const std::shared_ptr<T>& v) { return Value(std::static_pointer_cast<Object>(v)); }
    static bool From(const Value& v, std::shared_ptr<T>& out) {
        if (v.isNil()) {
            out.reset();
            return true;
        }
        // An object held through a Ref is refused even when its class matches, because
        // ownedObject() has no ownership to share for it.
        auto owned = std::dynamic_pointer_cast<T>(v.ownedObject());
        if (!owned) return false;
        out = std::move(owned);
        return true;
    }
};

// String tables (shared value stores) as maps.
template <class M>
struct ValueTraits<M, std::enable_if_t<std::is_same_v<typename M::key_type, std::string> &&
                                       std::is_same_v<typename M::mapped_type, std::string>>> {
    static constexpr FieldKind kind = FieldKind::Other;
    static std::string TypeName() { return "map"; }
    static Value To(const M& m) {
        ValueMap out;
        for (const auto& [k, v] : m) out.emplace_back(Value(k), Value(v));
        return Value(std::move(out));
    }
    static bool From(const Value& v, M& out) {
        if (v.isNil()) {
            out.clear();
            return true;
        }
        if (!v.isMap()) return false;
        M tmp;
        // Keys and values are both turned into text, so different keys can meet and the later one
        // wins: the pairs 1:"a" and "1":"b" leave one entry, "1":"b".
        for (const auto& [k, val] : v.asMap()) tmp[k.asString()] = val.asString();
        out = std::move(tmp);
        return true;
    }
};

// Callbacks: a function value (a script function) becomes a native callback and back.
template <class R, class... A>
struct ValueTraits<std::function<R(A...)>> {
    static constexpr FieldKind kind = FieldKind::Other;
    static std::string TypeName() { return "function"; }
    // Presents a C++ callback as a ValueFunction. From does not unwrap it, so a callback that goes
    // to a Value and back is called through both conversions.
    struct Native : ValueFunction {
        std::function<R(A...)> fn;
        Value Call(std::span<const Value> args) override {
            if (!fn) return Value();
            return CallWith(args, std::index_sequence_for<A...>{});
        }
        template <size_t... I>
        Value CallWith(std::span<const Value> args, std::index_sequence<I...>) {
            // The tuple value-initialises its elements, so a missing argument or one that fails to
            // convert keeps its default and extra ones are ignored. A callback taking two ints
            // gets (5, 0) when called with 5 alone. Elements are stored without const or
            // reference; reference parameters bind to them for the length of the call.
            std::tuple<std::remove_cvref_t<A>...> converted;
            ((I < args.size() ? (void)ValueTraits<std::remove_cvref_t<A>>::From(args[I], std::get<I>(converted))
                              : void()),
             ...);
            if constexpr (std::is_void_v<R>) {
                fn(std::get<I>(converted)...);
                return Value();
            } else {
                return ValueTraits<std::remove_cvref_t<R>>::To(fn(std::get<I>(converted)...));
            }
        }
    };
    static Value To(const std::function<R(A...)>& f) {
        if (!f) return Value();
        auto n = std::make_shared<Native>();
        n->fn = f;
        return Value(std::shared_ptr<ValueFunction>(n));
    }
    static bool From(const Value& v, std::function<R(A...)>& out) {
        if (v.isNil()) {
            out = nullptr;
            return true;
        }
        if (!v.isFunction()) return false;
        // The lambda captures this shared pointer by copy, which keeps the function object alive
        // as long as the callback or any copy of it exists.
        auto held = std::get<std::shared_ptr<ValueFunction>>(v.storage());
        out = [held](A... a) -> R {
            // The leading nil keeps the array from having zero length when the callback takes no
            // arguments; the span starts past it. With two arguments the array has three entries
            // and the span covers the last two.
            Value args[] = {Value(), ValueTraits<std::remove_cvref_t<A>>::To(a)...};
            Value r = held->Call(std::span<const Value>(args + 1, sizeof...(A)));
            if constexpr (!std::is_void_v<R>) {
                std::remove_cvref_t<R> out{};
                // A result that does not convert is not reported: the caller gets the default, for
                // example 0 when an int was expected and text came back.
                ValueTraits<std::remove_cvref_t<R>>::From(r, out);
                return out;
            }
        };
        return true;
    }
};

// Optional values: an empty one is nil, and nil reads as empty.
template <class T>
struct ValueTraits<std::optional<T>> {
    static constexpr FieldKind kind = ValueTraits<T>::kind;
    static std::string TypeName() { return ValueTraits<T>::TypeName(); }
    static Value To(const std::optional<T>& v) { return v ? ValueTraits<T>::To(*v) : Value(); }
    static bool From(const Value& v, std::optional<T>& out) {
        // Tested before the inner type sees the value, so nil gives an empty optional string and
        // not one holding "".
        if (v.isNil()) {
            out.reset();
            return true;
        }
        T tmp{};
        if (!ValueTraits<T>::From(v, tmp)) return false;
        out = std::move(tmp);
        return true;
    }
};

}  // namespace engine
