#pragma once
// A dynamically typed value: what reflected fields and methods take and give,
// what templates store and (later) what crosses to the scripts.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Object.h"

namespace engine {

class Value;
using ValueList = std::vector<Value>;
// Key-value pairs in insertion order (keys may be any value).
using ValueMap = std::vector<std::pair<Value, Value>>;

// Something callable held in a value: a script function, or native code handed to the scripts.
class ValueFunction {
public:
    virtual ~ValueFunction() = default;
    virtual Value Call(std::span<const Value> args) = 0;
    // False once the function can no longer be called (its script runtime closed).
    virtual bool callable() const { return true; }
};

class Value {
public:
    using Storage =
        std::variant<std::monostate, bool, int64_t, double, std::string, Ref<Object>, std::shared_ptr<Object>, Vector2,
                     Vector3, Vector4, Quaternion, Color, Rect, std::shared_ptr<ValueList>, std::shared_ptr<ValueMap>,
                     std::shared_ptr<ValueFunction>>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(static_cast<int64_t>(i)) {}
    Value(unsigned i) : v_(static_cast<int64_t>(i)) {}
    Value(long i) : v_(static_cast<int64_t>(i)) {}
    Value(long long i) : v_(static_cast<int64_t>(i)) {}
    Value(unsigned long i) : v_(static_cast<int64_t>(i)) {}
    Value(unsigned long long i) : v_(static_cast<int64_t>(i)) {}
    Value(float d) : v_(static_cast<double>(d)) {}
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(Ref<Object> r) : v_(std::move(r)) {}
    Value(Object* o) : v_(Ref<Object>(o)) {}
    Value(Vector2 v) : v_(v) {}
    Value(Vector3 v) : v_(v) {}
    Value(Vector4 v) : v_(v) {}
    Value(Quaternion v) : v_(v) {}
    Value(Color v) : v_(v) {}
    Value(Rect v) : v_(v) {}
    Value(ValueList list) : v_(std::make_shared<ValueList>(std::move(list))) {}
    Value(ValueMap map) : v_(std::make_shared<ValueMap>(std::move(map))) {}
    // Shares the list or map (proxies in the scripts write through to it).
    Value(std::shared_ptr<ValueList> list) : v_(std::move(list)) {}
    Value(std::shared_ptr<ValueMap> map) : v_(std::move(map)) {}
    // An object the value keeps alive (objects outside the scene graph, owned by whoever holds them).
    Value(std::shared_ptr<Object> owned) : v_(std::move(owned)) {}
    Value(std::shared_ptr<ValueFunction> fn) : v_(std::move(fn)) {}

    bool isNil() const { return std::holds_alternative<std::monostate>(v_); }
    bool isBool() const { return std::holds_alternative<bool>(v_); }
    bool isInt() const { return std::holds_alternative<int64_t>(v_); }
    bool isNumber() const { return isInt() || std::holds_alternative<double>(v_); }
    bool isString() const { return std::holds_alternative<std::string>(v_); }
    bool isObject() const {
        return std::holds_alternative<Ref<Object>>(v_) || std::holds_alternative<std::shared_ptr<Object>>(v_);
    }
    bool isList() const { return std::holds_alternative<std::shared_ptr<ValueList>>(v_); }
    bool isMap() const { return std::holds_alternative<std::shared_ptr<ValueMap>>(v_); }
    bool isFunction() const { return std::holds_alternative<std::shared_ptr<ValueFunction>>(v_); }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(v_);
    }

    bool asBool() const;  // nil/false/0 are false
    int64_t asInt() const;
    double asNumber() const;
    std::string asString() const;  // the value's text form
    Object* asObject() const;
    const ValueList& asList() const;
    const ValueMap& asMap() const;
    ValueFunction* asFunction() const;
    // The strong reference when the value owns its object.
    std::shared_ptr<Object> ownedObject() const;
    template <class T>
    const T* getIf() const {
        return std::get_if<T>(&v_);
    }

    const Storage& storage() const { return v_; }
    Storage& storage() { return v_; }

private:
    Storage v_;
};

}  // namespace engine
