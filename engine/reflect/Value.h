#pragma once
// A dynamically typed value: what reflected fields and methods take and give,
// what templates store and (later) what crosses to the scripts.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Object.h"

namespace engine {

class Value;
using ValueList = std::vector<Value>;

class Value {
public:
    using Storage = std::variant<std::monostate, bool, int64_t, double, std::string, Ref<Object>, Vector2, Vector3,
                                 Vector4, Quaternion, Color, Rect, std::shared_ptr<ValueList>>;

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

    bool isNil() const { return std::holds_alternative<std::monostate>(v_); }
    bool isBool() const { return std::holds_alternative<bool>(v_); }
    bool isInt() const { return std::holds_alternative<int64_t>(v_); }
    bool isNumber() const { return isInt() || std::holds_alternative<double>(v_); }
    bool isString() const { return std::holds_alternative<std::string>(v_); }
    bool isObject() const { return std::holds_alternative<Ref<Object>>(v_); }
    bool isList() const { return std::holds_alternative<std::shared_ptr<ValueList>>(v_); }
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
