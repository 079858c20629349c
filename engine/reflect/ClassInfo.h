#pragma once
// The records of the class registry: a class with its base, factories, fields, methods and
// nested enumerations, as the registrations describe them and the template loader, the
// copies, calls by name and the script bindings read them.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/reflect/CallInterface.h"
#include "engine/reflect/ValueTraits.h"

namespace engine {

class Component;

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
    // A class of static members only: it has no instances, and scripts cannot construct one.
    bool isStatic = false;
    // The C++ types behind the class and its base (null for static classes): the base's name
    // is filled in from its type once that class is registered, whichever registers first.
    const std::type_info* type = nullptr;
    const std::type_info* baseType = nullptr;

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

}  // namespace engine
