#include "engine/reflect/Registry.h"

namespace engine {

Registry& Registry::Get() {
    static Registry registry;
    return registry;
}

ClassInfo& Registry::Add(ClassInfo info) {
    auto& slot = classes_[info.name];
    slot = std::make_unique<ClassInfo>(std::move(info));
    return *slot;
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

const ClassInfo* ClassInfo::baseInfo() const { return base.empty() ? nullptr : Registry::Get().Find(base); }

const FieldInfo* ClassInfo::FindField(const std::string& fieldName) const {
    for (const ClassInfo* c = this; c; c = c->baseInfo())
        for (const auto& f : c->fields)
            if (f.name == fieldName) return &f;
    return nullptr;
}

const MethodInfo* ClassInfo::FindMethod(const std::string& methodName, int arity) const {
    for (const ClassInfo* c = this; c; c = c->baseInfo())
        for (const auto& m : c->methods)
            if (m.name == methodName && (arity < 0 || m.arity == arity)) return &m;
    return nullptr;
}

bool ClassInfo::IsA(const std::string& className) const {
    for (const ClassInfo* c = this; c; c = c->baseInfo())
        if (c->name == className) return true;
    return false;
}

std::vector<const FieldInfo*> ClassInfo::AllFields() const {
    std::vector<const ClassInfo*> chain;
    for (const ClassInfo* c = this; c; c = c->baseInfo()) chain.push_back(c);
    std::vector<const FieldInfo*> out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (const auto& f : (*it)->fields) out.push_back(&f);
    return out;
}

}  // namespace engine
