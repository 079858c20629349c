/*
 * Checks what the class registry records about C++ classes: names, base links, instance tests and
 * methods called with Value arguments. The global registrars below add the test classes before the
 * tests run, so the sweep over the registry visits them along with the engine's own. That sweep
 * makes an object of each class that allows it and compares what the object reports with its
 * entry. The other tests look up the classes defined here by name.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/ClassNames.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "tests/support/TestWorld.h"

using namespace engine;
using testing_support::TestWorld;

namespace {
// Registered before its base on purpose (the base's registration sits below).
class LateBaseChild;
class LateBase : public MonoBehaviour {};
class LateBaseChild : public LateBase {};
// Globals in one source file are constructed from top to bottom, so swapping these two lines would
// lose the case being tested.
ClassRegistrar<LateBaseChild, LateBase> regLateChild("RegistryLateBaseChild");
ClassRegistrar<LateBase, MonoBehaviour> regLateBase("RegistryLateBase");

// Derives from a registered class without registering itself.
class Unlisted : public LateBase {};

class Lookup : public Object {
public:
    std::optional<std::string> Named(const std::string& key) const {
        if (key.empty()) return std::nullopt;
        return "found " + key;
    }
    std::optional<int> Count(bool some) { return some ? std::optional<int>(3) : std::nullopt; }
    int Twice(int v) const { return 2 * v; }
    std::string Twice(const std::string& v) const { return v + v; }
    // Only the overload with two arguments is registered; the other one is there to make the name
    // ambiguous.
    static int Sum(int a, int b) { return a + b; }
    static int Sum(int a) { return a; }
};
ClassRegistrar<Lookup, Object> regLookup("RegistryLookup", [](ClassBuilder<Lookup>& c) {
    c.constructible();
    c.method("Named", &Lookup::Named);
    c.method("Count", &Lookup::Count);
    // The signature in angle brackets picks the overload, since &Lookup::Twice alone could mean
    // either. Both are registered under one name, int first.
    c.method<int(int) const>("Twice", &Lookup::Twice);
    c.method<std::string(const std::string&) const>("Twice", &Lookup::Twice);
    c.staticMethod<int(int, int)>("Sum", &Lookup::Sum);
});

// What the registry makes of a class: a component added by name or an instance for the scripts.
std::shared_ptr<Object> Make(const ClassInfo& c) {
    // release() hands the new component to the shared_ptr, which deletes it; no game object holds
    // it. A class with neither factory gives null.
    if (c.createComponent) return std::shared_ptr<Object>(c.createComponent().release());
    if (c.construct) return c.construct();
    return nullptr;
}
}  // namespace

// Every class: its name is the one its objects report, its base is registered (and no
// registered class between them is skipped), and static classes have no instances at all.
TEST(ClassRegistry, EveryClassReportsItsRegisteredNameAndBase) {
    TestWorld world;
    const Registry& r = Registry::Get();
    int made = 0;
    for (const ClassInfo* c : r.All()) {
        SCOPED_TRACE(c->name);
        if (c->isStatic) {
            EXPECT_TRUE(c->base.empty());
            EXPECT_FALSE(c->construct);
            EXPECT_FALSE(c->createComponent);
            EXPECT_FALSE(c->isInstance);
            continue;
        }
        // An assertion rather than an expectation, because the next lines dereference the type.
        ASSERT_NE(c->type, nullptr);
        // Two registrations of one C++ type would give its objects only one of the names.
        ASSERT_NE(ClassNames::Find(*c->type), nullptr);
        EXPECT_STREQ(ClassNames::Find(*c->type), c->name.c_str());
        if (c->name == "Object") {
            EXPECT_TRUE(c->base.empty());
        } else {
            ASSERT_FALSE(c->base.empty()) << "its base class is not registered";
            const ClassInfo* base = c->baseInfo();
            ASSERT_NE(base, nullptr) << "base " << c->base << " is not registered";
            EXPECT_FALSE(base->isStatic);
            // The direct base is checked above; this also needs the chain of bases to lead up to
            // the root.
            EXPECT_TRUE(c->IsA("Object"));
        }
        std::shared_ptr<Object> o = Make(*c);
        // Classes that cannot be made end here, with their name and base already checked.
        if (!o) continue;
        ++made;
        EXPECT_STREQ(o->className(), c->name.c_str());
        ASSERT_TRUE(c->isInstance);
        EXPECT_TRUE(c->isInstance(o.get()));
        // Finds skipped bases. If C derives from B and B from A, but C is registered with base A,
        // an object of C passes B's instance test while C's entry is no B.
        for (const ClassInfo* other : r.All()) {
            if (other->isInstance && other->isInstance(o.get())) {
                EXPECT_TRUE(c->IsA(other)) << "is a " << other->name << ", which its registered bases skip";
            }
        }
    }
    // Keeps the sweep from passing without having made objects, as it would with an empty
    // registry.
    EXPECT_GT(made, 20);
}

TEST(ClassRegistry, BaseRegisteredAfterItsDescendantIsStillItsBase) {
    const ClassInfo* child = Registry::Get().Find("RegistryLateBaseChild");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->base, "RegistryLateBase");
    // Goes two steps up, through the base that was registered later, so the link cannot depend on
    // the order of registration.
    EXPECT_TRUE(child->IsA("MonoBehaviour"));
}

// An unregistered class is never taken for its registered base (a copy would lose it).
TEST(ClassRegistry, UnregisteredClassReportsItsOwnName) {
    TestWorld world;
    GameObject* go = GameObject::Create("holder");
    auto* plain = go->AddComponent<Unlisted>();
    EXPECT_STRNE(plain->className(), "RegistryLateBase");
    // Searched as a part of the name, so extra text around it, such as a namespace, does no harm.
    EXPECT_NE(std::string(plain->className()).find("Unlisted"), std::string::npos);
    EXPECT_EQ(Registry::Get().Find(plain->className()), nullptr);
    EXPECT_EQ(go->GetComponent("RegistryLateBase"), plain);  // still found as what it is
}

TEST(ClassRegistry, OptionalResultsAreNilWhenEmptyAndPickedOverloadsAreKept) {
    const ClassInfo* c = Registry::Get().Find("RegistryLookup");
    ASSERT_NE(c, nullptr);
    Lookup lookup;
    // Finds the method by name and argument count. An empty result from invoke fails the check,
    // whereas a C++ method that returns an empty optional must arrive as a Value that is nil. A
    // missing method also fails, without a null pointer being followed.
    auto call = [&](const char* name, std::vector<Value> args) {
        const MethodInfo* m = c->FindMethod(name, static_cast<int>(args.size()));
        EXPECT_NE(m, nullptr) << name;
        std::optional<Value> out = m ? m->invoke(&lookup, args) : std::nullopt;
        EXPECT_TRUE(out) << name;
        return out.value_or(Value());
    };
    EXPECT_EQ(call("Named", {Value("key")}).asString(), "found key");
    EXPECT_TRUE(call("Named", {Value("")}).isNil());
    EXPECT_EQ(call("Count", {Value(true)}).asInt(), 3);
    EXPECT_TRUE(call("Count", {Value(false)}).isNil());
    EXPECT_EQ(c->FindMethod("Named")->paramTypes, std::vector<std::string>{"string"});

    std::vector<std::string> twice;
    for (const MethodInfo& m : c->methods)
        if (m.name == "Twice") twice.push_back(m.paramTypes.at(0));
    // Both overloads stay listed, in the order of their registration.
    EXPECT_EQ(twice, (std::vector<std::string>{"int", "string"}));
    Value one[] = {Value(4)};
    // Without a count the lookup goes by name alone, and arity 2 shows which Sum was registered.
    EXPECT_EQ(c->FindMethod("Sum")->arity, 2);
    Value two[] = {Value(4), Value(5)};
    // A static method needs no object, hence the null instance; 4 + 5 gives 9.
    EXPECT_EQ(c->FindMethod("Sum")->invoke(nullptr, two)->asInt(), 9);
    // By name alone the int overload is found, which was registered first, so 4 gives 8.
    EXPECT_EQ(c->FindMethod("Twice")->invoke(&lookup, one)->asInt(), 8);
}
