#pragma once
// What a caller of reflected methods and fields implements: where the arguments come from
// (a script's stack, a list of values) and where the result goes, plus the unboxed form of
// plain numbers and flags for callers that hold them that way.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/reflect/Value.h"

namespace engine {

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

}  // namespace engine
