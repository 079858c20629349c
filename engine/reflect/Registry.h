#pragma once
// The one registry of classes: name, base, factory, fields with typed get/set and
// methods callable by name. It serves template loading, copies of objects, adding a
// component by class name, calls by method name and the script bindings.
// Each class registers itself in its own source file with a static ClassRegistrar:
//
//   engine::ClassRegistrar<UIManager, engine::MonoBehaviour> reg(
//       "UIManager", [](engine::ClassBuilder<UIManager>& c) { c.method("GetLayer", &UIManager::GetLayer); });
//   engine::ClassRegistrar<engine::StaticClass> regConst(
//       "Const", [](engine::ClassBuilder<engine::StaticClass>& c) { c.staticField("Mode", &Const::Mode); });
//
// The records are in ClassInfo.h, the builder in ClassBuilder.h, the conversions in
// ValueTraits.h and the call machinery in CallAdapters.h.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/core/ClassNames.h"
#include "engine/reflect/ClassBuilder.h"
#include "engine/reflect/ClassInfo.h"

namespace engine {

class Registry {
public:
    static Registry& Get();
    ClassInfo& Add(ClassInfo info);
    const ClassInfo* Find(const std::string& name) const;
    std::vector<const ClassInfo*> All() const;

private:
    std::map<std::string, std::unique_ptr<ClassInfo>> classes_;
};

// No base: only for the root class, Object, and for static classes.
struct NoBase {};

// Registers class C, named `name` (a literal: objects of C report it as their className()),
// derived from Base, at start-up. A base class may give the records of its descendants more
// (components get their factory) with a static `template <class D, class Info> DescribeKind(Info&)`.
template <class C, class Base = NoBase>
class ClassRegistrar {
public:
    explicit ClassRegistrar(const char* name, std::function<void(ClassBuilder<C>&)> describe = {}) {
        constexpr bool isStatic = std::is_same_v<C, StaticClass>;
        if constexpr (std::is_same_v<Base, NoBase>) {
            static_assert(isStatic || std::is_same_v<C, Object>,
                          "name the registered class's base: ClassRegistrar<Class, Base>");
        } else {
            static_assert(std::is_base_of_v<Base, C> && !std::is_same_v<Base, C>,
                          "the registered base must be a base class of the registered class");
            static_assert(!std::is_same_v<Base, StaticClass>, "a static class has no descendants");
        }
        ClassInfo info;
        info.name = name;
        if constexpr (isStatic) {
            info.isStatic = true;
        } else {
            static_assert(std::is_base_of_v<Object, C>, "registered classes derive from engine::Object");
            if constexpr (requires { C::StaticClassName(); }) {
                // The compile-time name (for argument messages) must be the registered one.
                if (std::strcmp(C::StaticClassName(), name) != 0) {
                    std::fprintf(stderr, "class registered as '%s' declares StaticClassName() '%s'\n", name,
                                 C::StaticClassName());
                    std::abort();
                }
            }
            info.type = &typeid(C);
            if constexpr (!std::is_same_v<Base, NoBase>) info.baseType = &typeid(Base);
            info.isInstance = [](const Object* o) { return dynamic_cast<const C*>(o) != nullptr; };
            if constexpr (requires { C::template DescribeKind<C>(info); }) C::template DescribeKind<C>(info);
            ClassNames::Set(typeid(C), name);
        }
        ClassInfo& stored = Registry::Get().Add(std::move(info));
        if (describe) {
            ClassBuilder<C> builder(stored);
            describe(builder);
        }
    }
};

}  // namespace engine
