/*
 * Each conversion is chosen at compile time from the bare C++ type, so a caller only has to
 * implement ArgReader and ResultWriter. ClassBuilder wraps a method in CallFromReader, which reads
 * the arguments through ReadArg, makes the call and passes any result to WriteResult. Methods
 * whose types ScalarKindOf accepts may also get CallFromScalars, which works on the Scalar union
 * and has no way to report a mismatch. A type changed on one route must be changed on the other,
 * or the same method would convert differently depending on its caller.
 */
#pragma once
// The call machinery behind reflected methods: reads a caller's arguments into the C++
// parameter types, hands the result to the caller's writer, and the unboxed fast path for
// methods whose parameters and result are all numbers or flags.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/reflect/CallInterface.h"
#include "engine/reflect/ValueTraits.h"

namespace engine {

namespace detail {
template <class T>
using Bare = std::remove_cvref_t<T>;

template <class T>
bool ReadArg(const ArgReader& r, size_t i, T& out) {
    // bool is itself an integral type, so it has to be tested before the integral branch.
    if constexpr (std::is_same_v<T, bool>) {
        return r.Boolean(i, out);
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        int64_t v = 0;
        if (!r.Integer(i, v)) return false;
        out = static_cast<T>(v);
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        double v = 0;
        if (!r.Number(i, v)) return false;
        out = static_cast<T>(v);
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return r.Text(i, out);
    } else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<Object, std::remove_pointer_t<T>>) {
        Object* o = nullptr;
        if (!r.ObjectAt(i, o)) return false;
        // Null passes as a null argument. An object of another class leaves `out` null while `o`
        // is set, which counts as a mismatch.
        out = o ? dynamic_cast<T>(o) : nullptr;
        return !o || out;
    } else {
        return ValueTraits<T>::From(r.Get(i), out);
    }
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
void WriteResult(ResultWriter& w, const T& v) {
    // A filled optional is written as the type it holds, so the caller never sees the wrapper.
    if constexpr (IsOptional<T>::value) {
        if (v)
            WriteResult<typename T::value_type>(w, *v);
        else
            w.Generic(Value());  // nothing: nil
    } else if constexpr (std::is_same_v<T, bool>) {
        w.Boolean(v);
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        w.Integer(static_cast<int64_t>(v));
    } else if constexpr (std::is_floating_point_v<T>) {
        w.Number(static_cast<double>(v));
    } else if constexpr (std::is_same_v<T, std::string>) {
        w.Text(v);
    } else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<Object, std::remove_pointer_t<T>>) {
        w.ObjectPtr(v);
    } else {
        w.Generic(ValueTraits<T>::To(v));
    }
}

// Reads the arguments into the parameter types and calls `f`; false when one does not fit.
// Missing trailing arguments take their type's empty value.
template <class R, class... A, class F, size_t... I>
bool CallFromReader(const ArgReader& r, ResultWriter& w, F&& f, std::index_sequence<I...>) {
    const size_t n = r.size();
    if (n > sizeof...(A)) return false;
    // The tuple is value-initialised, so an element nobody reads stays 0, false, null or an empty
    // string.
    std::tuple<Bare<A>...> converted;
    // Given two arguments for three parameters, elements 0 and 1 are read and element 2 keeps its
    // empty value. The first failed read stops the later ones, and `f` is then not called.
    bool ok = true;
    ((ok = ok && (I < n ? ReadArg(r, I, std::get<I>(converted)) : true)), ...);
    if (!ok) return false;
    if constexpr (std::is_void_v<R>) {
        f(std::get<I>(converted)...);
    } else {
        // The result is written while the tuple is still alive, so a returned reference to an
        // argument can still be read.
        WriteResult<Bare<R>>(w, f(std::get<I>(converted)...));
    }
    return true;
}

// None, as for std::string or an optional, keeps a method off the unboxed path.
template <class T>
constexpr ScalarKind ScalarKindOf() {
    if constexpr (std::is_void_v<T>) return ScalarKind::Void;
    else if constexpr (std::is_same_v<T, bool>) return ScalarKind::Bool;
    else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) return ScalarKind::Integer;
    else if constexpr (std::is_floating_point_v<T>) return ScalarKind::Number;
    else return ScalarKind::None;
}

// A Scalar carries no tag: the caller must have filled the member matching ScalarKindOf<T>.
template <class T>
T FromScalar(const Scalar& s) {
    if constexpr (std::is_same_v<T, bool>) return s.b;
    else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) return static_cast<T>(s.i);
    else return static_cast<T>(s.d);
}

template <class T>
void ToScalar(const T& v, Scalar& out) {
    if constexpr (std::is_same_v<T, bool>) out.b = v;
    else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) out.i = static_cast<int64_t>(v);
    else out.d = static_cast<double>(v);
}

// Calls `f(object, arguments...)` with unboxed arguments, converted the way ReadArg converts.
template <class R, class... A, class F, size_t... I>
void CallFromScalars(const F& f, Object* o, const Scalar* in, Scalar& out, std::index_sequence<I...>) {
    // One Scalar is read per parameter with no count passed in, so `in` must hold them all.
    std::tuple<Bare<A>...> converted{FromScalar<Bare<A>>(in[I])...};
    if constexpr (std::is_void_v<R>) {
        f(o, std::get<I>(converted)...);
    } else {
        ToScalar<Bare<R>>(f(o, std::get<I>(converted)...), out);
    }
}

template <class... A>
std::vector<std::string> ParamTypes() {
    return {ValueTraits<Bare<A>>::TypeName()...};
}

template <class R>
std::string ResultType() {
    if constexpr (std::is_void_v<R>)
        return "void";
    else
        return ValueTraits<Bare<R>>::TypeName();
}
}  // namespace detail

}  // namespace engine
