/*
 * Reads a Value as whichever type the caller asks for, converting between bool, integer, double
 * and text where that makes sense. Each accessor probes the variant and returns at the first
 * match; a kind with no conversion yields zero, empty text, null or an empty container, so a
 * caller that must tell these apart checks the kind first. The list and map readers dereference
 * the held pointer, so a Value must not be built from a null one.
 */
#include "engine/reflect/Value.h"

#include <charconv>

namespace engine {

bool Value::asBool() const {
    if (auto b = std::get_if<bool>(&v_)) return *b;
    if (auto i = std::get_if<int64_t>(&v_)) return *i != 0;
    if (auto d = std::get_if<double>(&v_)) return *d != 0;
    // Just these three spellings count as true: "TRUE", "yes" and "2" are false.
    if (auto s = std::get_if<std::string>(&v_)) return *s == "true" || *s == "True" || *s == "1";
    if (isObject()) return asObject() != nullptr;
    return !isNil();
}

int64_t Value::asInt() const {
    if (auto i = std::get_if<int64_t>(&v_)) return *i;
    if (auto d = std::get_if<double>(&v_)) return static_cast<int64_t>(*d);
    if (auto b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
    if (auto s = std::get_if<std::string>(&v_)) {
        int64_t out = 0;
        // Parsing stops at the first character that does not fit and a failure leaves out at 0:
        // "12px" gives 12, "abc" gives 0.
        std::from_chars(s->data(), s->data() + s->size(), out);
        return out;
    }
    return 0;
}

double Value::asNumber() const {
    if (auto d = std::get_if<double>(&v_)) return *d;
    if (auto i = std::get_if<int64_t>(&v_)) return static_cast<double>(*i);
    if (auto b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
    if (auto s = std::get_if<std::string>(&v_)) {
        double out = 0;
        std::from_chars(s->data(), s->data() + s->size(), out);
        return out;
    }
    return 0;
}

std::string Value::asString() const {
    if (auto s = std::get_if<std::string>(&v_)) return *s;
    if (auto b = std::get_if<bool>(&v_)) return *b ? "True" : "False";
    if (auto i = std::get_if<int64_t>(&v_)) return std::to_string(*i);
    if (auto d = std::get_if<double>(&v_)) {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, *d);
        return std::string(buf, r.ptr);
    }
    if (Object* o = asObject()) return o->name();
    // A null object reference reads as "null", while nil falls through to empty text.
    if (isObject()) return "null";
    return "";
}

Object* Value::asObject() const {
    if (auto o = std::get_if<Ref<Object>>(&v_)) return o->get();
    if (auto o = std::get_if<std::shared_ptr<Object>>(&v_)) return o->get();
    return nullptr;
}

std::shared_ptr<Object> Value::ownedObject() const {
    if (auto o = std::get_if<std::shared_ptr<Object>>(&v_)) return *o;
    return nullptr;
}

const ValueMap& Value::asMap() const {
    static const ValueMap empty;
    if (auto m = std::get_if<std::shared_ptr<ValueMap>>(&v_)) return **m;
    return empty;
}

ValueFunction* Value::asFunction() const {
    if (auto f = std::get_if<std::shared_ptr<ValueFunction>>(&v_)) return f->get();
    return nullptr;
}

const ValueList& Value::asList() const {
    static const ValueList empty;
    if (auto l = std::get_if<std::shared_ptr<ValueList>>(&v_)) return **l;
    return empty;
}

}  // namespace engine
