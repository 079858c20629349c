/*
 * Holds the class records by name, joins each class to its base and answers look-ups by walking
 * from a class up its base chain. A registration passes its record to Add and then describes
 * fields and methods in the stored copy, so records must stay at one address. Base names are
 * filled in as classes arrive, which means a chain is complete only once all its classes are
 * registered. MethodInfo::invoke lets native code call a reflected method with plain values,
 * through an argument reader and a result writer defined here.
 */
#include "engine/reflect/Registry.h"

#include <cxxabi.h>

#include <cstdlib>

namespace engine {

// Gives the readable name without its namespaces: engine::Foo<a::B> is cut at the last colons
// before the angle bracket, leaving Foo<a::B>. If demangling fails, the raw type name is used
// instead.
std::string UnqualifiedTypeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    // The demangler allocates its result with malloc, so it is freed here, after the copy into
    // `name`; freeing null does nothing.
    std::free(demangled);
    // Template arguments may hold colons of their own: cut only before the outermost name.
    const size_t angle = name.find('<');
    const size_t colons = name.rfind("::", angle);
    return colons == std::string::npos ? name : name.substr(colons + 2);
}

namespace {
// Values as call arguments and results, for native callers of reflected methods.
class ValueArgs : public ArgReader {
public:
    // Only a view is kept, so the values must outlive the reader. Indexes are not checked here;
    // CallFromReader asks only for those below size().
    explicit ValueArgs(std::span<const Value> args) : args_(args) {}
    size_t size() const override { return args_.size(); }
    bool Number(size_t i, double& out) const override {
        double v = 0;
        if (!ValueTraits<double>::From(args_[i], v)) return false;
        out = v;
        return true;
    }
    bool Integer(size_t i, int64_t& out) const override { return ValueTraits<int64_t>::From(args_[i], out); }
    bool Boolean(size_t i, bool& out) const override { return ValueTraits<bool>::From(args_[i], out); }
    bool Text(size_t i, std::string& out) const override { return ValueTraits<std::string>::From(args_[i], out); }
    bool ObjectAt(size_t i, Object*& out) const override {
        const Value& v = args_[i];
        if (v.isNil()) {
            out = nullptr;
            return true;
        }
        // Nil was accepted above as a null object; any other value that is not an object is a
        // mismatch.
        if (!v.isObject()) return false;
        out = v.asObject();
        return true;
    }
    Value Get(size_t i) const override { return args_[i]; }

private:
    std::span<const Value> args_;
};

class ValueResult : public ResultWriter {
public:
    void Number(double v) override { value = v; }
    void Integer(int64_t v) override { value = v; }
    void Boolean(bool v) override { value = v; }
    void Text(const std::string& v) override { value = v; }
    void ObjectPtr(Object* v) override { value = Value(v); }
    void Generic(const Value& v) override { value = v; }
    Value value;
};
}  // namespace

// An empty optional means the call was refused. A void method that ran writes nothing, so it
// returns an optional holding a default Value.
std::optional<Value> MethodInfo::invoke(Object* self, std::span<const Value> args) const {
    ValueArgs reader(args);
    ValueResult result;
    if (!call || !call(self, reader, result)) return std::nullopt;
    return result.value;
}

Registry& Registry::Get() {
    // Built on first use, so static registrars in different source files can run in any order.
    static Registry registry;
    return registry;
}

ClassInfo& Registry::Add(ClassInfo info) {
    // A class registered again keeps its address: look-ups hold on to it.
    auto& slot = classes_[info.name];
    if (slot)
        *slot = std::move(info);
    else
        slot = std::make_unique<ClassInfo>(std::move(info));
    ClassInfo& added = *slot;
    // Bases are given as C++ types and registrations run in any order: whichever of a class
    // and its base comes second names the base.
    for (const auto& [name, other] : classes_) {
        if (other.get() == &added) continue;
        // Static classes have null types, hence the checks before dereferencing. The type_info
        // objects are compared by value, since one type may have more than one of them.
        if (added.baseType && other->type && *other->type == *added.baseType) added.base = other->name;
        if (added.type && other->baseType && *other->baseType == *added.type) other->base = added.name;
    }
    return added;
}

const ClassInfo* Registry::Find(const std::string& name) const {
    auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : it->second.get();
}

std::vector<const ClassInfo*> Registry::All() const {
    std::vector<const ClassInfo*> out;
    for (const auto& [name, info] : classes_) out.push_back(info.get());
    return out;
}

const ClassInfo* ClassInfo::baseInfo() const {
    // Only a successful look-up is cached, so asking before the base is registered does no harm:
    // the next call tries again.
    if (!baseCache_ && !base.empty()) baseCache_ = Registry::Get().Find(base);
    return baseCache_;
}

const FieldInfo* ClassInfo::FindField(const std::string& fieldName) const {
    for (const ClassInfo* c = this; c; c = c->baseInfo())
        for (const auto& f : c->fields)
            if (f.name == fieldName) return &f;
    return nullptr;
}

// A method with the right name but another arity does not hide one further up: the search goes on
// into the bases. With -1, the first registered under that name wins.
const MethodInfo* ClassInfo::FindMethod(const std::string& methodName, int arity) const {
    for (const ClassInfo* c = this; c; c = c->baseInfo())
        for (const auto& m : c->methods)
            if (m.name == methodName && (arity < 0 || m.arity == arity)) return &m;
    return nullptr;
}

// Compares addresses, which works because Add reuses a class's record. A class counts as its own
// kind.
bool ClassInfo::IsA(const ClassInfo* base) const {
    for (const ClassInfo* c = this; c; c = c->baseInfo())
        if (c == base) return true;
    return false;
}

bool ClassInfo::IsA(const std::string& className) const {
    for (const ClassInfo* c = this; c; c = c->baseInfo())
        if (c->name == className) return true;
    return false;
}

// The chain is gathered from this class upwards and then read backwards. A field name used in both
// a base and a derived class appears twice, the base's first.
std::vector<const FieldInfo*> ClassInfo::AllFields() const {
    std::vector<const ClassInfo*> chain;
    for (const ClassInfo* c = this; c; c = c->baseInfo()) chain.push_back(c);
    std::vector<const FieldInfo*> out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (const auto& f : (*it)->fields) out.push_back(&f);
    return out;
}

}  // namespace engine
