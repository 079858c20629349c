#pragma once
// The builder a class's registration describes the class with: fields, properties, static
// values, methods (member, free with the object first, static), enumerations, the script
// namespace and whether scripts may construct it. Results of type std::optional<T> reach the
// caller as nil when empty; method<R(A...)>(...) picks one overload of an operation.
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/reflect/CallAdapters.h"
#include "engine/reflect/ClassInfo.h"

namespace engine {

// Stands for a class of static members only in its registration: ClassRegistrar<StaticClass>.
struct StaticClass final {
    StaticClass() = delete;
};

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

    // A field backed by the class's own getter and (optionally) setter:
    //   c.property("enabled", &Behaviour::enabled, &Behaviour::set_enabled);
    template <class G>
    ClassBuilder& property(const std::string& name, G (C::*getter)() const) {
        using T = std::remove_cvref_t<G>;
        return property<T>(name, [getter](C* o) -> T { return (o->*getter)(); });
    }
    template <class G, class S>
    ClassBuilder& property(const std::string& name, G (C::*getter)() const, void (C::*setter)(S)) {
        using T = std::remove_cvref_t<G>;
        return property<T>(
            name, [getter](C* o) -> T { return (o->*getter)(); },
            [setter](C* o, const T& v) { (o->*setter)(v); });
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

    // Scripts may construct instances, which they own.
    ClassBuilder& constructible() {
        static_assert(!std::is_same_v<C, StaticClass>, "a static class has no instances");
        if constexpr (std::is_default_constructible_v<C> && !std::is_abstract_v<C>)
            info_.construct = [] { return std::static_pointer_cast<Object>(std::make_shared<C>()); };
        return *this;
    }

    // An enumeration declared inside the class, reached as Class.Name in the scripts.
    ClassBuilder& enumeration(const std::string& name, std::vector<std::pair<std::string, int64_t>> values) {
        info_.enums.push_back({name, std::move(values)});
        return *this;
    }

    // The field registered last is derived from others and not copied by Instantiate.
    // A callback type declared inside the class, for a signature such as void(Value).
    template <class Signature>
    ClassBuilder& callback(const std::string& name) {
        using Fn = std::function<Signature>;
        info_.callbacks.push_back(
            {name, CallbackParams(static_cast<Fn*>(nullptr)), CallbackResult(static_cast<Fn*>(nullptr))});
        return *this;
    }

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

    // One overload of an overloaded operation, picked by its signature:
    //   c.method<void(const std::string&)>("CancelInvoke", &MonoBehaviour::CancelInvoke);
    //   c.method<bool(const std::string&) const>("IsInvoking", &MonoBehaviour::IsInvoking);
    //   c.staticMethod<std::string()>("LocalLuaPath", &PathUtil::LocalLuaPath);
    template <class Sig>
    ClassBuilder& method(const std::string& name, std::type_identity_t<Sig C::*> fn) {
        static_assert(std::is_function_v<Sig>, "give the operation's signature: method<R(A...)>");
        return method(name, fn);
    }
    template <class Sig>
    ClassBuilder& staticMethod(const std::string& name, std::type_identity_t<Sig*> fn) {
        static_assert(std::is_function_v<Sig>, "give the operation's signature: staticMethod<R(A...)>");
        return staticMethod(name, fn);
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

}  // namespace engine
