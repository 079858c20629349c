#pragma once
// The one registry of classes: name, base, factory, fields with typed get/set and
// methods callable by name. It serves template loading, copies of objects, adding a
// component by class name, calls by method name and the script bindings.
// Each class registers itself in its own source file with a static ClassRegistrar.
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/reflect/Value.h"
#include "engine/scene/Component.h"

namespace engine {

enum class FieldKind { Bool, Int, Float, String, Object, Vector2, Vector3, Vector4, Quaternion, Color, Rect, List, Other };

// Arguments of a call as the caller holds them (a script's stack, a list of values),
// read straight into the parameter types without building values.
class ArgReader {
public:
    virtual ~ArgReader() = default;
    virtual size_t size() const = 0;
    virtual bool Number(size_t i, double& out) const = 0;
    virtual bool Integer(size_t i, int64_t& out) const = 0;
    virtual bool Boolean(size_t i, bool& out) const = 0;
    virtual bool Text(size_t i, std::string& out) const = 0;
    // True for nil (out null) and for an object reference (null when the object is gone).
    virtual bool ObjectAt(size_t i, Object*& out) const = 0;
    virtual Value Get(size_t i) const = 0;
};

// Where a call's result goes.
class ResultWriter {
public:
    virtual ~ResultWriter() = default;
    virtual void Number(double v) = 0;
    virtual void Integer(int64_t v) = 0;
    virtual void Boolean(bool v) = 0;
    virtual void Text(const std::string& v) = 0;
    virtual void ObjectPtr(Object* v) = 0;
    virtual void Generic(const Value& v) = 0;
};

// Plain numbers and flags handed over unboxed: the fast path for callers that hold them that
// way (the script binding reads them straight off its stack, with no reader or value between).
enum class ScalarKind : uint8_t { None, Void, Bool, Integer, Number };
union Scalar {
    bool b;
    int64_t i;
    double d;
};
constexpr size_t kMaxScalarParams = 4;

struct FieldInfo {
    std::string name;
    FieldKind kind = FieldKind::Other;
    std::string objectClass;  // for Object fields: the class the reference must be
    std::string typeName;     // the value's type as the scripts' reference names it ("int", "string[]", ...)
    bool isStatic = false;
    bool readOnly = false;
    bool copied = true;  // carried over by Instantiate (derived values are not)
    std::function<Value(Object*)> get;
    std::function<bool(Object*, const Value&)> set;  // false when the value does not fit
    std::function<void(Object*, ResultWriter&)> read;  // the same as get, without a value (may be empty)
    // For member fields holding a number or flag (empty otherwise): the same as get, unboxed;
    // a plain member read, so it never throws.
    ScalarKind scalarKind = ScalarKind::None;
    std::function<void(Object*, Scalar&)> readScalar;
};

struct MethodInfo {
    std::string name;
    int arity = 0;
    bool isStatic = false;
    std::vector<std::string> paramTypes;  // for messages: "int", "string", "GameObject", ...
    std::string resultType;               // "void" when the operation gives nothing
    // False when the arguments do not fit the parameters; the result, if any, goes to the writer.
    std::function<bool(Object*, const ArgReader&, ResultWriter&)> call;
    // The same with values in and out: nothing when the arguments do not fit.
    std::optional<Value> invoke(Object* self, std::span<const Value> args) const;
    // Set when every parameter and the result are numbers or flags (at most kMaxScalarParams
    // parameters): the call with the arguments unboxed, in `scalarParams` order.
    std::function<void(Object*, const Scalar*, Scalar&)> scalarCall;
    ScalarKind scalarParams[kMaxScalarParams] = {};
    ScalarKind scalarResult = ScalarKind::None;
};

struct EnumInfo {
    std::string name;  // "DirectType"
    std::vector<std::pair<std::string, int64_t>> values;
};

// A callback type declared inside a class (Class.Name in the scripts): a script function
// given where one is expected becomes a native callback of that signature.
struct CallbackInfo {
    std::string name;  // "LuaExecute"
    std::vector<std::string> paramTypes;
    std::string resultType;
};

struct ClassInfo {
    std::string name;
    std::string base;
    std::string ns;  // "" for the game's own classes, "Engine" (or "Engine.UI", ...) for the engine's
    // Makes an instance the scripts own (classes the scripts may construct).
    std::function<std::shared_ptr<Object>()> construct;
    std::vector<EnumInfo> enums;  // enumerations declared inside the class
    std::vector<CallbackInfo> callbacks;  // callback types declared inside the class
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
    bool IsA(const ClassInfo* base) const;  // the same by the class's record (no name compares)
    // Every field of the class and its bases, bases first.
    std::vector<const FieldInfo*> AllFields() const;

private:
    mutable const ClassInfo* baseCache_ = nullptr;  // found once the base is registered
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

// The C++ class name without its namespaces ("GameObject" for engine::GameObject).
std::string UnqualifiedTypeName(const std::type_info& type);

// The class name used in argument messages and the scripts' reference: a class may declare
// StaticClassName(); otherwise its C++ name, which is the registered one for nearly every class.
template <class T>
std::string ObjectTypeName() {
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
        if (!v.isBool() && !v.isNumber()) return false;
        out = v.asBool();
        return true;
    }
};

template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static constexpr FieldKind kind = FieldKind::Int;
    static std::string TypeName() { return sizeof(T) == 8 ? "long" : "int"; }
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
    static std::string TypeName() { return "enum"; }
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
    static std::string TypeName() { return sizeof(T) == 4 ? "float" : "double"; }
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
    static std::string TypeName() { return "string"; }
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
    static std::string TypeName() { return ObjectTypeName<T>(); }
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
    static std::string TypeName() { return "any"; }
    static Value To(const Value& v) { return v; }
    static bool From(const Value& v, Value& out) {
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

// Objects the value keeps alive (script-owned instances such as a byte buffer).
template <class T>
struct ValueTraits<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Object, T>>> {
    static constexpr FieldKind kind = FieldKind::Object;
    static std::string TypeName() { return ObjectTypeName<T>(); }
    static Value To(const std::shared_ptr<T>& v) { return Value(std::static_pointer_cast<Object>(v)); }
    static bool From(const Value& v, std::shared_ptr<T>& out) {
        if (v.isNil()) {
            out.reset();
            return true;
        }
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
    struct Native : ValueFunction {
        std::function<R(A...)> fn;
        Value Call(std::span<const Value> args) override {
            if (!fn) return Value();
            return CallWith(args, std::index_sequence_for<A...>{});
        }
        template <size_t... I>
        Value CallWith(std::span<const Value> args, std::index_sequence<I...>) {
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
        auto held = std::get<std::shared_ptr<ValueFunction>>(v.storage());
        out = [held](A... a) -> R {
            Value args[] = {Value(), ValueTraits<std::remove_cvref_t<A>>::To(a)...};
            Value r = held->Call(std::span<const Value>(args + 1, sizeof...(A)));
            if constexpr (!std::is_void_v<R>) {
                std::remove_cvref_t<R> out{};
                ValueTraits<std::remove_cvref_t<R>>::From(r, out);
                return out;
            }
        };
        return true;
    }
};

namespace detail {
template <class T>
using Bare = std::remove_cvref_t<T>;

template <class T>
bool ReadArg(const ArgReader& r, size_t i, T& out) {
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
        out = o ? dynamic_cast<T>(o) : nullptr;
        return !o || out;
    } else {
        return ValueTraits<T>::From(r.Get(i), out);
    }
}

template <class T>
void WriteResult(ResultWriter& w, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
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
    std::tuple<Bare<A>...> converted;
    bool ok = true;
    ((ok = ok && (I < n ? ReadArg(r, I, std::get<I>(converted)) : true)), ...);
    if (!ok) return false;
    if constexpr (std::is_void_v<R>) {
        f(std::get<I>(converted)...);
    } else {
        WriteResult<Bare<R>>(w, f(std::get<I>(converted)...));
    }
    return true;
}

template <class T>
constexpr ScalarKind ScalarKindOf() {
    if constexpr (std::is_void_v<T>) return ScalarKind::Void;
    else if constexpr (std::is_same_v<T, bool>) return ScalarKind::Bool;
    else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) return ScalarKind::Integer;
    else if constexpr (std::is_floating_point_v<T>) return ScalarKind::Number;
    else return ScalarKind::None;
}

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
        f.typeName = ValueTraits<T>::TypeName();
        if constexpr (ValueTraits<T>::kind == FieldKind::Object) f.objectClass = ValueTraits<T>::TypeName();
        f.get = [member](Object* o) { return ValueTraits<T>::To(static_cast<C*>(o)->*member); };
        f.set = [member](Object* o, const Value& v) { return ValueTraits<T>::From(v, static_cast<C*>(o)->*member); };
        f.read = [member](Object* o, ResultWriter& w) { detail::WriteResult<T>(w, static_cast<C*>(o)->*member); };
        if constexpr (detail::ScalarKindOf<T>() != ScalarKind::None) {
            f.scalarKind = detail::ScalarKindOf<T>();
            f.readScalar = [member](Object* o, Scalar& out) { detail::ToScalar<T>(static_cast<C*>(o)->*member, out); };
        }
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
        f.typeName = ValueTraits<T>::TypeName();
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

    // A static value backed by functions (a setter may be left out).
    template <class T>
    ClassBuilder& staticProperty(const std::string& name, std::function<T()> getter,
                                 std::function<void(const T&)> setter = {}) {
        FieldInfo f;
        f.name = name;
        f.kind = ValueTraits<T>::kind;
        f.typeName = ValueTraits<T>::TypeName();
        f.isStatic = true;
        f.readOnly = !setter;
        f.get = [getter](Object*) { return ValueTraits<T>::To(getter()); };
        if (setter)
            f.set = [setter](Object*, const Value& v) {
                T tmp{};
                if (!ValueTraits<T>::From(v, tmp)) return false;
                setter(tmp);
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
        f.typeName = ValueTraits<T>::TypeName();
        f.isStatic = true;
        f.get = [ptr](Object*) { return ValueTraits<T>::To(*ptr); };
        f.set = [ptr](Object*, const Value& v) { return ValueTraits<T>::From(v, *ptr); };
        f.read = [ptr](Object*, ResultWriter& w) { detail::WriteResult<T>(w, *ptr); };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // The class's script namespace: "Engine" for engine classes (the game's own have none).
    ClassBuilder& inNamespace(const std::string& ns) {
        info_.ns = ns;
        return *this;
    }

    // A class of static members only (it has no instances).
    ClassBuilder& staticClass() {
        info_.isInstance = nullptr;
        return *this;
    }

    // Scripts may construct instances, which they own.
    ClassBuilder& constructible() {
        if constexpr (std::is_default_constructible_v<C> && !std::is_abstract_v<C>)
            info_.construct = [] { return std::static_pointer_cast<Object>(std::make_shared<C>()); };
        return *this;
    }

    // An enumeration declared inside the class, reached as Class.Name in the scripts.
    ClassBuilder& enumeration(const std::string& name, std::vector<std::pair<std::string, int64_t>> values) {
        info_.enums.push_back({name, std::move(values)});
        return *this;
    }

    // A callback type declared inside the class, for a signature such as void(Value).
    template <class Signature>
    ClassBuilder& callback(const std::string& name) {
        using Fn = std::function<Signature>;
        info_.callbacks.push_back({name, CallbackParams(static_cast<Fn*>(nullptr)), CallbackResult(static_cast<Fn*>(nullptr))});
        return *this;
    }

    // The field registered last is derived from others and not copied by Instantiate.
    ClassBuilder& notCopied() {
        if (!info_.fields.empty()) info_.fields.back().copied = false;
        return *this;
    }

    template <class R, class... A>
    ClassBuilder& method(const std::string& name, R (C::*fn)(A...)) {
        return AddMethod<R, A...>(name, false,
                                  [fn](Object* o, auto&... a) -> R { return (static_cast<C*>(o)->*fn)(a...); });
    }

    template <class R, class... A>
    ClassBuilder& method(const std::string& name, R (C::*fn)(A...) const) {
        return AddMethod<R, A...>(
            name, false, [fn](Object* o, auto&... a) -> R { return (static_cast<const C*>(o)->*fn)(a...); });
    }

    // An instance method written as a free function taking the object first.
    template <class R, class... A>
    ClassBuilder& method(const std::string& name, R (*fn)(C*, A...)) {
        return AddMethod<R, A...>(name, false, [fn](Object* o, auto&... a) -> R { return fn(static_cast<C*>(o), a...); });
    }

    template <class R, class... A>
    ClassBuilder& staticMethod(const std::string& name, R (*fn)(A...)) {
        return AddMethod<R, A...>(name, true, [fn](Object*, auto&... a) -> R { return fn(a...); });
    }

private:
    template <class R, class... A>
    static std::vector<std::string> CallbackParams(std::function<R(A...)>*) {
        return detail::ParamTypes<A...>();
    }
    template <class R, class... A>
    static std::string CallbackResult(std::function<R(A...)>*) {
        return detail::ResultType<R>();
    }

    // `f(object, arguments...)` makes the call once the arguments are read.
    template <class R, class... A, class F>
    ClassBuilder& AddMethod(const std::string& name, bool isStatic, F f) {
        MethodInfo m;
        m.name = name;
        m.arity = sizeof...(A);
        m.isStatic = isStatic;
        m.paramTypes = detail::ParamTypes<A...>();
        m.resultType = detail::ResultType<R>();
        m.call = [f](Object* o, const ArgReader& args, ResultWriter& out) {
            return detail::CallFromReader<R, A...>(
                args, out, [&](auto&... a) -> R { return f(o, a...); }, std::index_sequence_for<A...>{});
        };
        constexpr bool scalarParams = ((detail::ScalarKindOf<detail::Bare<A>>() != ScalarKind::None) && ...);
        if constexpr (scalarParams && sizeof...(A) <= kMaxScalarParams &&
                      detail::ScalarKindOf<detail::Bare<R>>() != ScalarKind::None &&
                      !((std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>) || ...)) {
            m.scalarResult = detail::ScalarKindOf<detail::Bare<R>>();
            size_t i = 0;
            ((m.scalarParams[i++] = detail::ScalarKindOf<detail::Bare<A>>()), ...);
            (void)i;
            m.scalarCall = [f](Object* o, const Scalar* in, Scalar& out) {
                detail::CallFromScalars<R, A...>(f, o, in, out, std::index_sequence_for<A...>{});
            };
        }
        info_.methods.push_back(std::move(m));
        return *this;
    }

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
