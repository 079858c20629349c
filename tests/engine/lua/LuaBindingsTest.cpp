// The binding layer driven through real scripts: class tables, handles, fields, methods,
// value types, list and map proxies, callbacks and script-owned objects.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/lua/LuaBindings.h"
#include "engine/lua/LuaRuntime.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "src/startup/GameManager.h"
#include "tests/support/TestWorld.h"

namespace {

using engine::Value;

// A component with fields of every kind the scripts meet.
class Probe : public engine::MonoBehaviour {
public:
    bool flag = false;
    int count = 0;
    float speed = 0;
    std::string label;
    engine::Vector3 pos;
    engine::Color tint;
    // A weak link rather than ownership: once the object is destroyed, get() yields null, which a
    // script sees as nil.
    engine::Ref<engine::GameObject> target;
    std::vector<int> numbers;
    std::map<std::string, std::string> tags;
    std::function<void(const Value&)> callback;
    // Shared by the whole test process, so a test that checks it must first set its own starting
    // value.
    static int counter;

    // The three Pick functions are registered under one script name. The prefix of the returned
    // text tells a script which overload was chosen.
    std::string Pick(int v) { return "int:" + std::to_string(v); }
    std::string PickText(const std::string& s) { return "string:" + s; }
    std::string PickPair(int a, int b) { return "pair:" + std::to_string(a + b); }
    int64_t Echo(int64_t v) { return v; }
    // Works on its own copy of the argument. The changed copy goes both into pos and back to the
    // caller, so a test can check the two paths separately while the script's original stays as it
    // was.
    engine::Vector3 Shift(engine::Vector3 v) {
        v.x += 1;
        pos = v;
        return v;
    }
    void Fail() { throw std::runtime_error("probe failed on purpose"); }
    // The guard is needed because calling an empty std::function throws std::bad_function_call;
    // with no callback set, the call does nothing.
    void Fire(const Value& v) {
        if (callback) callback(v);
    }
    static double Add(double a, double b) { return a + b; }
    static int64_t Scale(int64_t v, bool twice) { return twice ? v * 2 : v; }
    // Takes no square root: a value of zero or more comes back unchanged, so 4 gives 4. NaN fails
    // both comparisons and gives 0, while a negative value throws, which supplies the exception
    // case for static number operations.
    static double Root(double v) {
        if (v < 0) throw std::domain_error("no root of a negative number");
        return v >= 0 ? v : 0;
    }
    static void Count(int by) { counter += by; }
    // Widens count before multiplying, so the product is computed in 64 bits and cannot overflow
    // an int on the way.
    int64_t Times(int k) const { return static_cast<int64_t>(count) * k; }
};
int Probe::counter = 0;

// Its base's members must be visible on it.
class ChildProbe : public Probe {
public:
    int extra = 0;
    int longNamed = 0;  // under a name longer than Lua's short strings
};

// A plain object the scripts construct and own.
class Counted : public engine::Object {
public:
    // Counting destructions lets a test see when the script side has really released an object,
    // and that it did so once.
    ~Counted() override { ++destroyed; }
    int value = 0;
    static int destroyed;
};
int Counted::destroyed = 0;

// Has no members of its own; it is registered so that scripts have an Outer table under which
// Outer.Inner can be found.
class Outer : public engine::Object {
public:
};

class OuterInner : public engine::Object {
public:
    int depth = 3;
};

// The registrar is a namespace-scope object, so Probe is registered during static initialisation,
// before a fixture opens the bindings. The member names given here are what scripts and error
// messages use. Registering Pick three times builds one overload set instead of replacing the
// earlier entry.
engine::ClassRegistrar<Probe, engine::MonoBehaviour> regProbe("Probe", [](engine::ClassBuilder<Probe>& c) {
    c.field("flag", &Probe::flag);
    c.field("count", &Probe::count);
    c.field("speed", &Probe::speed);
    c.field("label", &Probe::label);
    c.field("pos", &Probe::pos);
    c.field("tint", &Probe::tint);
    c.field("target", &Probe::target);
    c.field("numbers", &Probe::numbers);
    c.field("tags", &Probe::tags);
    c.field("callback", &Probe::callback);
    // Given a getter and no setter, so assigning to it from a script raises a read-only error. The
    // value is worked out on each read: a count of 5 reads as 10.
    c.property<int>("doubled", [](Probe* p) { return p->count * 2; });
    c.staticField("counter", &Probe::counter);
    c.method("Pick", &Probe::Pick);
    c.method("Pick", &Probe::PickText);
    c.method("Pick", &Probe::PickPair);
    c.method("Echo", &Probe::Echo);
    c.method("Shift", &Probe::Shift);
    c.method("Fail", &Probe::Fail);
    c.method("Fire", &Probe::Fire);
    c.staticMethod("Add", &Probe::Add);
    c.staticMethod("Scale", &Probe::Scale);
    c.staticMethod("Root", &Probe::Root);
    c.staticMethod("Count", &Probe::Count);
    c.method("Times", &Probe::Times);
    // The values leave a gap between 1 and 5, which gives the tests whole numbers such as 2 and 3
    // that belong to no name.
    c.enumeration("Mode", {{"Idle", 0}, {"Run", 1}, {"Fly", 5}});
});
// Lists just what ChildProbe adds. Naming Probe as the base is what makes count, Pick and the rest
// reachable on a ChildProbe handle.
engine::ClassRegistrar<ChildProbe, Probe> regChild("ChildProbe", [](engine::ClassBuilder<ChildProbe>& c) {
    c.field("extra", &ChildProbe::extra);
    c.field("aNumberFieldWhoseNameIsLongerThanLuaShortStrings", &ChildProbe::longNamed);
});
engine::ClassRegistrar<Counted, engine::Object> regCounted("Counted", [](engine::ClassBuilder<Counted>& c) {
    // Gives scripts Counted.New(), and the script then owns the object it makes.
    c.constructible();
    c.field("value", &Counted::value);
});
engine::ClassRegistrar<Outer, engine::Object> regOuter("Outer");
// The dot in the registered name places the class inside the Outer table, so scripts write
// Outer.Inner although the C++ types are not nested.
engine::ClassRegistrar<OuterInner, engine::Object> regInner("Outer.Inner", [](engine::ClassBuilder<OuterInner>& c) {
    c.constructible();
    c.field("depth", &OuterInner::depth);
});

class LuaBindingsTest : public ::testing::Test {
protected:
    // The order matters: the sink comes first so that later errors are recorded, and the bindings
    // are opened before the first object is pushed. Every test then starts with the globals probe
    // and go, where probe is a component on go.
    LuaBindingsTest() {
        rt.SetErrorSink([this](const std::string& m) { errors.push_back(m); });
        engine::lua::OpenBindings(rt);
        go = engine::GameObject::Create("probe");
        probe = go->AddComponent<Probe>();
        SetObject("probe", probe);
        SetObject("go", go);
    }

    lua_State* L() { return rt.state(); }

    // PushObject leaves the handle on the stack and lua_setglobal pops it, so the stack height is
    // unchanged.
    void SetObject(const char* name, engine::Object* o) {
        engine::lua::PushObject(L(), o);
        lua_setglobal(L(), name);
    }

    // Runs a chunk; on failure the test fails with the reported message.
    void Ok(const std::string& code) {
        // Errors from earlier chunks are dropped, so LastError speaks of this chunk alone. Tests
        // that count errors after calling Ok rely on this.
        errors.clear();
        EXPECT_TRUE(rt.DoString(code)) << code << "\n" << LastError();
    }

    // Runs a chunk that must raise; returns its message.
    std::string Raises(const std::string& code) {
        errors.clear();
        EXPECT_FALSE(rt.DoString(code)) << code;
        return LastError();
    }

    std::string LastError() const { return errors.empty() ? "" : errors.back(); }

    // Reads a global from native code and restores the stack height. A global that was never set
    // comes back as a nil Value, so tests can also ask whether something has not happened yet.
    Value Global(const char* name) {
        lua_getglobal(L(), name);
        Value v = engine::lua::ToValue(L(), -1);
        lua_pop(L(), 1);
        return v;
    }

    testing_support::TestWorld world;
    // Declared after world, so it is destroyed before it. Components in the world may therefore
    // still hold script callbacks when the Lua state has already gone.
    engine::lua::LuaRuntime rt;
    std::vector<std::string> errors;
    engine::GameObject* go = nullptr;
    Probe* probe = nullptr;
};

// ------------------------------------------------------------ class tables

TEST_F(LuaBindingsTest, EngineClassesLiveUnderTheEngineTableAndGameClassesAsGlobals) {
    Ok(R"(
        local made = Engine.GameObject.New("made")
        assert(made.name == "made")
        assert(Engine.GameObject.Find("made") == made)
        assert(Engine.GameObject.Find("no such object") == nil)
        assert(type(Probe) == "table" and Probe.Add ~= nil)
        assert(GameObject == nil, "engine classes stay out of the globals")
    )");
    // The script kept its handle in a local, so the native side looks the object up by name to
    // confirm that New made a real scene object.
    engine::GameObject* made = engine::GameObject::Find("made");
    ASSERT_NE(made, nullptr);
}

TEST_F(LuaBindingsTest, BaseMembersAreVisibleOnDerivedObjects) {
    auto* child = go->AddComponent<ChildProbe>();
    SetObject("child", child);
    Ok(R"(
        child.extra = 4
        child.count = 5
        assert(child.doubled == 10)
        assert(child:Pick(2) == "int:2")
        assert(child.gameObject == go, "members of Component")
        assert(type(child.name) == "string", "members of Object")
        assert(child:GetInstanceID() > 0)
        assert(Probe.Pick(child, 1) == "int:1", "a base method through the base's table")
    )");
    EXPECT_EQ(child->extra, 4);
    EXPECT_EQ(child->count, 5);
}

TEST_F(LuaBindingsTest, NestedClassIsReachedThroughItsDeclaringClass) {
    Ok(R"(
        assert(type(Outer.Inner) == "table")
        local inner = Outer.Inner.New()
        assert(inner.depth == 3)
        assert(tostring(inner):find("Inner"))
    )");
}

// CheckType accepts a member's number and refuses both the unused number 2 and the text of a name.
// IntToEnum raises on a number that is no member, and its message gives the number and the
// enumeration's full name.
TEST_F(LuaBindingsTest, EnumerationValuesAndChecks) {
    Ok(R"(
        assert(Probe.Mode.Idle == 0 and Probe.Mode.Run == 1 and Probe.Mode.Fly == 5)
        assert(Probe.Mode.CheckType(5) == true)
        assert(Probe.Mode.CheckType(2) == false)
        assert(Probe.Mode.CheckType("Run") == false)
        assert(Probe.Mode.IntToEnum(1) == Probe.Mode.Run)
        assert(Probe.Mode.Push(5) == Probe.Mode.Fly)
    )");
    std::string e = Raises("Probe.Mode.IntToEnum(3)");
    EXPECT_NE(e.find("3 is not a value of Probe.Mode"), std::string::npos) << e;
}

// Scripts read enumerations, never change them: not a value, not a new name, not the
// functions, not the metatable; every attempt is an error naming the enumeration.
TEST_F(LuaBindingsTest, EnumerationsRefuseAssignment) {
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"Engine.KeyCode.Escape = 5", "cannot set 'Escape' of Engine.KeyCode: enumerations are read-only"},
        {"Engine.KeyCode.Other = 500", "cannot set 'Other' of Engine.KeyCode: enumerations are read-only"},
        {"Engine.KeyCode.CheckType = print", "cannot set 'CheckType' of Engine.KeyCode"},
        {"Probe.Mode.Run = 2", "cannot set 'Run' of Probe.Mode: enumerations are read-only"},
        {"Probe.Mode[1] = 'Run'", "cannot set '1' of Probe.Mode"},
        {"setmetatable(Probe.Mode, nil)", "cannot change a protected metatable"},
    };
    for (const auto& c : cases) {
        std::string e = Raises(c.code);
        EXPECT_NE(e.find(c.message), std::string::npos) << c.code << ": " << e;
    }
    // After the refused writes, every target must still hold its old value. Iterating with pairs
    // yields the helper functions along with the named values, which is why CheckType turns up in
    // seen.
    Ok(R"(
        assert(Engine.KeyCode.Escape == 27 and Engine.KeyCode.Other == nil)
        assert(Probe.Mode.Run == 1 and Probe.Mode[1] == nil)
        assert(Engine.KeyCode.CheckType(27) and not Engine.KeyCode.CheckType(5))
        assert(Engine.KeyCode.IntToEnum(13) == Engine.KeyCode.Return)
        assert(Engine.Input.GetKeyDown(Engine.KeyCode.Escape) == false)
        local seen = {}
        for name, v in pairs(Probe.Mode) do seen[name] = v end
        assert(seen.Idle == 0 and seen.Run == 1 and seen.Fly == 5 and seen.CheckType == Probe.Mode.CheckType)
    )");
}

// ------------------------------------------------------------------ handles

TEST_F(LuaBindingsTest, OneObjectGivesOneHandle) {
    // The same GameObject is pushed a second time under another global. An equality metamethod
    // alone would satisfy ==, but a table key is matched by raw identity, so t[again] is found
    // only if both pushes gave the same userdata.
    auto* other = engine::GameObject::Create("other");
    SetObject("again", go);
    SetObject("other", other);
    Ok(R"(
        assert(go == again)
        assert(rawequal(go, again), "the same userdata")
        local t = {}
        t[go] = 1
        assert(t[again] == 1, "the same table key")
        assert(go ~= other)
        assert(probe.gameObject == go)
    )");
}

TEST_F(LuaBindingsTest, DestroyedObjectIsPushedAsNil) {
    auto* victim = engine::GameObject::Create("victim");
    probe->target = victim;
    // Destruction clears what the Ref yields, so both the field read in Lua and the direct push of
    // a null pointer must end as nil.
    engine::DestroyImmediate(victim);
    Ok("assert(probe.target == nil)");
    engine::lua::PushObject(L(), probe->target.get());
    EXPECT_TRUE(lua_isnil(L(), -1));
    lua_pop(L(), 1);
}

TEST_F(LuaBindingsTest, HeldHandleOfDestroyedObjectRaisesNamingTheClass) {
    auto* victim = engine::GameObject::Create("victim");
    SetObject("victim", victim);
    // The handle moves to the global held and outlives its object. This differs from reading a
    // Ref, which gives nil: a userdata already in a script's hands cannot turn into nil, so its
    // use has to be checked instead.
    Ok("held = victim; victim = nil");
    engine::DestroyImmediate(victim);
    Ok("assert(IsNull(held)); assert(IsNull(nil)); assert(not IsNull(go))");
    // The uses cover a field read, a field write, a method found through the handle, and a method
    // taken from the class table with the handle passed as its first argument.
    const char* uses[] = {
        "local n = held.name",
        "held.name = 'x'",
        "held:SetActive(false)",
        "Engine.GameObject.SetActive(held, false)",
    };
    for (const char* use : uses) {
        std::string e = Raises(use);
        EXPECT_NE(e.find("destroyed GameObject"), std::string::npos) << use << ": " << e;
    }
    // The handle still prints and compares without touching the object.
    Ok("assert(tostring(held):find('destroyed')); assert(held == held)");
}

TEST_F(LuaBindingsTest, DestroyedComponentHandleRaises) {
    auto* doomed = go->AddComponent<Probe>();
    SetObject("doomed", doomed);
    // Destroys just the component. Its GameObject lives on, so the message has to name Probe, the
    // class of the dead handle.
    engine::DestroyImmediate(doomed);
    std::string e = Raises("doomed.count = 1");
    EXPECT_NE(e.find("destroyed Probe"), std::string::npos) << e;
    e = Raises("return doomed:Pick(1)");
    EXPECT_NE(e.find("destroyed Probe"), std::string::npos) << e;
}

// A script cannot reach the metamethods of handles and proxies to call them on something else.
TEST_F(LuaBindingsTest, MetatablesOfHandlesAndProxiesAreOutOfReach) {
    // getmetatable returns a plain name because Lua hands out a metatable's __metatable field in
    // place of the table itself. The last line of the script checks that indexing, comparison and
    // tostring still work through the hidden table.
    Ok(R"(
        assert(getmetatable(probe) == "Probe" and getmetatable(go) == "Engine.GameObject")
        assert(getmetatable(probe.numbers) == "engine.list" and getmetatable(probe.tags) == "engine.map")
        assert(probe.count == 0 and probe == probe and tostring(probe):find("Probe"))
    )");
}

// ------------------------------------------------------------------- fields

TEST_F(LuaBindingsTest, FieldsOfEveryKindReadAndWrite) {
    auto* other = engine::GameObject::Create("other");
    SetObject("other", other);
    // The fields are written and read back in one script, then checked natively. The integer check
    // matters because 42 and 42.0 compare equal in Lua, so a count stored as a float would
    // otherwise go unnoticed. Unlike handles, a Vector3 shows its class table as its metatable.
    // The final nil must empty the Ref.
    Ok(R"(
        probe.flag = true
        probe.count = 42
        probe.speed = 2.5
        probe.label = "hello"
        probe.pos = Engine.Vector3.New(1, 2, 3)
        probe.tint = Engine.Color.New(0.5, 0.25, 1, 1)
        probe.target = other
        assert(probe.flag == true and probe.count == 42 and probe.speed == 2.5)
        assert(math.type(probe.count) == "integer")
        assert(probe.label == "hello")
        assert(probe.pos == Engine.Vector3.New(1, 2, 3))
        assert(getmetatable(probe.pos) == Engine.Vector3)
        assert(probe.tint == Engine.Color.New(0.5, 0.25, 1, 1))
        assert(probe.target == other)
        probe.target = nil
    )");
    EXPECT_TRUE(probe->flag);
    EXPECT_EQ(probe->count, 42);
    EXPECT_FLOAT_EQ(probe->speed, 2.5f);
    EXPECT_EQ(probe->label, "hello");
    EXPECT_FLOAT_EQ(probe->pos.z, 3.0f);
    EXPECT_FLOAT_EQ(probe->tint.g, 0.25f);
    EXPECT_EQ(probe->target.get(), nullptr);
}

// Number fields are found by their name's text; every other key must still find what it names.
TEST_F(LuaBindingsTest, FieldReadsFindEveryKindOfKey) {
    // The long field name has 48 characters, above Lua's usual limit of 40 for interned strings.
    // Two long strings with the same text can be separate objects, so a lookup by string address
    // would miss the name built at run time; the lookup must compare the text. Keys that name
    // nothing, including numbers and booleans, read as nil.
    auto* child = go->AddComponent<ChildProbe>();
    child->extra = 3;
    child->count = 4;
    child->longNamed = 5;
    SetObject("child", child);
    Ok(R"(
        assert(child.extra == 3 and child.count == 4, "own and inherited number fields")
        assert(child[("ex" .. "tra")] == 3, "a key made at run time")
        assert(child.aNumberFieldWhoseNameIsLongerThanLuaShortStrings == 5, "a long name")
        local long = "aNumberFieldWhoseNameIsLongerThanLua" .. "ShortStrings"
        assert(child[long] == 5, "a long name made at run time")
        assert(type(child.Pick) == "function" and child.label == "", "a method and a text field")
        assert(child.nothing == nil and child[1] == nil and child[true] == nil and child[2.5] == nil)
        assert(Engine.GameObject.New("plain").layer == 0, "a property of another class")
        held = child
    )");
    engine::DestroyImmediate(child);
    std::string e = Raises("return held.extra");
    EXPECT_NE(e.find("attempt to read 'extra' of a destroyed ChildProbe"), std::string::npos) << e;
}

TEST_F(LuaBindingsTest, RefusedWritesRaiseNamingTheField) {
    struct Case {
        const char* code;
        const char* message;
    };
    // Each entry pairs a write with the part of the message that must appear. The target case
    // passes a live object of the wrong class: a Probe is a component, not a GameObject.
    const Case cases[] = {
        {"probe.doubled = 3", "Probe.doubled is read-only"},
        {"probe.nosuch = 3", "'nosuch' is not a field of Probe"},
        {"probe.count = 'many'", "Probe.count"},
        {"probe.speed = {}", "Probe.speed"},
        {"probe.pos = 7", "Probe.pos"},
        {"probe.target = probe", "Probe.target"},
        {"probe.numbers = 'x'", "Probe.numbers"},
    };
    for (const Case& c : cases) {
        std::string e = Raises(c.code);
        EXPECT_NE(e.find(c.message), std::string::npos) << c.code << ": " << e;
    }
    // The refused text assignment must not have disturbed the field, which still has its initial
    // 0.
    EXPECT_EQ(probe->count, 0);
}

TEST_F(LuaBindingsTest, StaticFieldOnTheClassTable) {
    Probe::counter = 3;
    Ok("assert(Probe.counter == 3); Probe.counter = 9");
    EXPECT_EQ(Probe::counter, 9);
    std::string e = Raises("Probe.counter = 'lots'");
    EXPECT_NE(e.find("counter"), std::string::npos) << e;
}

// ------------------------------------------------------------------ methods

TEST_F(LuaBindingsTest, OverloadsAreChosenByCountThenType) {
    // Two arguments leave PickPair as the one candidate, and 2 + 3 gives pair:5. With a single
    // argument two candidates remain, and its type decides between int and string.
    Ok(R"(
        assert(probe:Pick(4) == "int:4")
        assert(probe:Pick("abc") == "string:abc")
        assert(probe:Pick(2, 3) == "pair:5")
    )");
}

TEST_F(LuaBindingsTest, WrongArgumentsNameTheOperationAndTheExpectedTypes) {
    // Two tables match the argument count of PickPair but not its types, and the message still
    // lists the one-argument overloads, so the script's writer sees every accepted form.
    std::string e = Raises("probe:Pick({}, {})");
    EXPECT_NE(e.find("Probe.Pick"), std::string::npos) << e;
    EXPECT_NE(e.find("(int, int)"), std::string::npos) << e;
    EXPECT_NE(e.find("(string)"), std::string::npos) << e;
    e = Raises("Probe.Add('a', {})");
    EXPECT_NE(e.find("Probe.Add"), std::string::npos) << e;
    EXPECT_NE(e.find("(double, double)"), std::string::npos) << e;
}

TEST_F(LuaBindingsTest, InstanceMethodWithoutAnObjectSaysItNeedsOne) {
    // The number sits where the object should be, as happens when a script writes a dot instead of
    // a colon. The error asks for an object instead of complaining about argument types.
    std::string e = Raises("Probe.Pick(4)");
    EXPECT_NE(e.find("'Probe.Pick' needs an object"), std::string::npos) << e;
    e = Raises("probe.Echo(5)");
    EXPECT_NE(e.find("'Probe.Echo' needs an object"), std::string::npos) << e;
}

TEST_F(LuaBindingsTest, StaticMethodOnTheClassTable) {
    Ok("assert(Probe.Add(1.5, 2) == 3.5)");
}

TEST_F(LuaBindingsTest, StaticClassRefusesConstructionNamingTheClass) {
    for (const char* code : {"Engine.Debug.New()", "LogUtil.New()"}) {
        const std::string e = Raises(code);
        EXPECT_NE(e.find("is a static class and cannot be constructed"), std::string::npos)
            << code << ": " << e;
    }
    EXPECT_NE(Raises("LogUtil.New()").find("LogUtil is a static class"), std::string::npos);
    Ok("assert(Engine.Debug.Log ~= nil)");
}

TEST_F(LuaBindingsTest, SixtyFourBitIntegersRoundTripExactly) {
    // 2^53 + 1 is the first positive whole number a double cannot hold. Passing it through a
    // double would give back 2^53, so equality here shows that the integer path is used in both
    // directions. The smallest and largest integers check the ends of the range.
    Ok(R"(
        local big = (1 << 53) + 1
        assert(probe:Echo(big) == big)
        assert(math.type(probe:Echo(big)) == "integer")
        assert(probe:Echo(math.mininteger) == math.mininteger)
        assert(probe:Echo(math.maxinteger) == math.maxinteger)
    )");
    EXPECT_EQ(Global("nothing").isNil(), true);
    // Checks the native conversion by itself, without a bound method in between.
    lua_pushinteger(L(), (int64_t{1} << 53) + 1);
    EXPECT_EQ(engine::lua::ToValue(L(), -1).asInt(), (int64_t{1} << 53) + 1);
    lua_pop(L(), 1);
}

TEST_F(LuaBindingsTest, NativeExceptionBecomesACatchableLuaError) {
    Ok(R"(
        local ok, err = pcall(function() probe:Fail() end)
        assert(not ok)
        assert(tostring(err):find("probe failed on purpose"), err)
        caught = true
    )");
    // The flag is set by the chunk's last statement, so it also shows that the script carried on
    // after the caught exception.
    EXPECT_TRUE(Global("caught").asBool());
    std::string e = Raises("probe:Fail()");
    EXPECT_NE(e.find("probe failed on purpose"), std::string::npos) << e;
}

// -------------------------------------------------------------- value types

TEST_F(LuaBindingsTest, Vector3CrossesByValue) {
    // Shift returns (2, 2, 3) and stores it in pos, while v.x stays 1. Since reading pos gives a
    // copy, setting p.x to 100 changes the local alone; a script has to assign the whole vector
    // back to change the field.
    Ok(R"(
        local v = Engine.Vector3.New(1, 2, 3)
        local r = probe:Shift(v)
        assert(v.x == 1, "the argument is not changed by native code")
        assert(r == Engine.Vector3.New(2, 2, 3))
        local p = probe.pos
        p.x = 100
        assert(probe.pos.x == 2, "a field read is a copy")
    )");
    EXPECT_FLOAT_EQ(probe->pos.x, 2.0f);
    // The opposite direction: a native write must show at the next script read, so field values
    // cannot be cached on the Lua side.
    probe->pos.y = 50;
    Ok("assert(probe.pos.y == 50)");
}

TEST_F(LuaBindingsTest, Vector3ArithmeticAndEquality) {
    // The raw string needs its own delimiter because the expected text ends in a parenthesis
    // followed by a quote, which would close a plain raw string early. Both orders of scaling are
    // tried, as Lua may find the number on either side. The dot product is 4 + 10 + 18 = 32.
    Ok(R"LUA(
        local V3 = Engine.Vector3
        local a, b = V3.New(1, 2, 3), V3.New(4, 5, 6)
        assert(a + b == V3.New(5, 7, 9))
        assert(b - a == V3.New(3, 3, 3))
        assert(a * 2 == V3.New(2, 4, 6))
        assert(2 * a == V3.New(2, 4, 6))
        assert(b / 2 == V3.New(2, 2.5, 3))
        assert(-a == V3.New(-1, -2, -3))
        assert(a ~= b)
        assert(V3.Dot(a, b) == 32)
        assert(V3.New(3, 4, 0):Magnitude() == 5)
        assert(tostring(a) == "(1.00, 2.00, 3.00)")
    )LUA");
}

// -------------------------------------------------------- lists and maps

TEST_F(LuaBindingsTest, ListFieldReadsAsAProxy) {
    // The proxy counts from 0, as the native list does, while ToTable copies into an ordinary Lua
    // table that counts from 1. So l[0] and t[1] are both 10, and l[2] and t[3] are both 30.
    probe->numbers = {10, 20, 30};
    Ok(R"(
        local l = probe.numbers
        assert(l.Length == 3 and l.Count == 3 and #l == 3)
        assert(l[0] == 10 and l[2] == 30)
        local t = l:ToTable()
        assert(#t == 3 and t[1] == 10 and t[3] == 30)
    )");
    // Index 3 equals the length and is the first one past the end. Both bad indexes raise an
    // error, where a plain Lua table would quietly give nil.
    for (const char* bad : {"return probe.numbers[3]", "return probe.numbers[-1]"}) {
        std::string e = Raises(bad);
        EXPECT_NE(e.find("outside the list (Length 3)"), std::string::npos) << bad << ": " << e;
    }
}

TEST_F(LuaBindingsTest, AssigningAnArrayTableToAListField) {
    Ok("probe.numbers = {4, 5, 6, 7}");
    EXPECT_EQ(probe->numbers, (std::vector<int>{4, 5, 6, 7}));
    Ok("probe.numbers = {}");
    EXPECT_TRUE(probe->numbers.empty());
    // Refills the list so that the nil assignment has something to clear; after the empty table it
    // would pass without doing anything.
    probe->numbers = {1};
    Ok("probe.numbers = nil");
    EXPECT_TRUE(probe->numbers.empty());
    std::string e = Raises("probe.numbers = {1, 'two'}");
    EXPECT_NE(e.find("Probe.numbers"), std::string::npos) << e;
}

TEST_F(LuaBindingsTest, MapFieldReadsAsAProxy) {
    probe->tags = {{"a", "1"}, {"b", "2"}};
    Ok(R"(
        local m = probe.tags
        assert(m.Count == 2)
        assert(m:ContainsKey("a") and not m:ContainsKey("z"))
        assert(m["b"] == "2")
        local t = m:ToTable()
        assert(t.a == "1" and t.b == "2")
        local seen = {}
        for k, v in pairs(m) do seen[k] = v end
        assert(seen.a == "1" and seen.b == "2")
    )");
    // Assigning a table replaces the whole map rather than merging into it: the entries a and b
    // are gone and x alone remains.
    Ok("probe.tags = {x = 'y'}");
    EXPECT_EQ(probe->tags, (std::map<std::string, std::string>{{"x", "y"}}));
}

// ---------------------------------------------------------------- callbacks

TEST_F(LuaBindingsTest, ScriptFunctionInACallbackFieldReceivesTheValue) {
    Ok("probe.callback = function(v) got = v end");
    ASSERT_TRUE(probe->callback);
    // Called directly as a std::function, with no script running. The script function stores its
    // argument in a global, which is how the native side sees what arrived.
    probe->callback(Value(17));
    EXPECT_EQ(Global("got").asInt(), 17);
    probe->callback(Value("text"));
    EXPECT_EQ(Global("got").asString(), "text");
    Ok("probe:Fire(Engine.Vector3.New(1, 2, 3)); assert(got == Engine.Vector3.New(1, 2, 3))");
}

TEST_F(LuaBindingsTest, CallbackSetInsideACoroutineReceivesTheValue) {
    // Inside coroutine.wrap the assignment runs on the coroutine's own Lua stack, not on the main
    // one. The three locals move the function away from the first slots, so taking it by position
    // from the wrong stack would pick up something else. It must still be callable from native
    // code while the coroutine is suspended.
    Ok(R"(
        local co = coroutine.wrap(function()
            local pad1, pad2, pad3 = 1, 2, 3
            probe.callback = function(v) got = v end
            coroutine.yield()
        end)
        co()
    )");
    ASSERT_TRUE(probe->callback);
    probe->callback(Value(23));
    EXPECT_EQ(Global("got").asInt(), 23);
}

// Static operations on plain numbers and flags take a shorter path off the stack; every
// argument it does not take must still behave exactly as the general path makes it behave.
TEST_F(LuaBindingsTest, NumberOperationsConvertAndFailLikeEveryOtherOperation) {
    // The expected text is compared as a prefix, so an error case can leave out the position, the
    // argument list or the traceback that may follow.
    struct Case {
        const char* call;
        const char* result;  // the value's tostring, or the start of the error
    };
    // Arguments are converted before the call: 2.9 becomes 2 and doubles to 4. Doubling
    // 9007199254740993 must end in 6, which shows that no double was involved. In contrast, Add
    // works in doubles, so adding 1 to 2^53 is lost, and tostring shows the sum rounded to 14
    // digits.
    const Case cases[] = {
        {"Probe.Add(1, 2.5)", "3.5"},
        {"Probe.Add(2^53, 1)", "9.007199254741e+15"},
        {"Probe.Scale(21, true)", "42"},
        {"Probe.Scale(21, false)", "21"},
        {"Probe.Scale(2.9, true)", "4"},           // a fraction is cut to a whole number
        {"Probe.Scale(5, 1)", "10"},               // a number stands for a flag
        {"Probe.Scale(true, true)", "2"},          // and a flag for a number
        {"Probe.Scale(9007199254740993, true)", "18014398509481986"},  // 64 bits kept
        {"Probe.Add(1)", "1.0"},                   // a missing argument is its type's empty value
        {"Probe.Add('1', 2)", "error: bad arguments to 'Probe.Add' (expected (double, double), got (string, number))"},
        {"Probe.Add(1, 2, 3)", "error: bad arguments to 'Probe.Add'"},
        {"Probe.Root(4)", "4.0"},
        {"Probe.Root(-1)", "error: no root of a negative number"},
        {"probe:Times(3)", "21"},
        {"child:Times(2)", "8"},                   // a derived object
        {"probe:Times(2.5)", "14"},
        {"probe:Times('2')", "error: bad arguments to 'Probe.Times' (expected (int), got (string))"},
        {"Probe.Times(3)", "error: 'Probe.Times' needs an object"},
        {"Probe.Times(go, 3)", "error: 'Probe.Times' needs an object"},  // not a Probe
        {"gone:Times(3)", "error: attempt to read 'Times' of a destroyed Probe"},
        {"Probe.Times(gone, 3)", "error: attempt to call 'Probe.Times' on a destroyed Probe"},
    };
    // These counts fix the expected products: 7 * 3 = 21 for probe, 4 * 2 = 8 for child, and 7 * 2
    // = 14 when 2.5 is cut to 2.
    probe->count = 7;
    auto* child = go->AddComponent<ChildProbe>();
    child->count = 4;
    SetObject("child", child);
    // The doomed component gets a GameObject of its own, so destroying that object leaves probe
    // and child alive. Its handle is stored in gone beforehand, since pushing it afterwards would
    // give nil.
    auto* doomed = engine::GameObject::Create("doomed")->AddComponent<Probe>();
    SetObject("gone", doomed);
    engine::DestroyImmediate(doomed->gameObject());
    for (const Case& c : cases) {
        // Wrapping the call in pcall turns success and failure alike into one text in the global
        // got, so a single loop can check both kinds of case and an expected error does not fail
        // the chunk.
        Ok(std::string("local ok, r = pcall(function() return ") + c.call +
           " end) got = ok and tostring(r) or ('error: ' .. tostring(r))");
        const std::string got = Global("got").asString();
        EXPECT_EQ(got.substr(0, std::strlen(c.result)), c.result) << c.call << " gave " << got;
    }
    Probe::counter = 0;
    // An operation without a result is checked by its effect: 1 + 2 + 3 makes 6.
    Ok("for i = 1, 3 do Probe.Count(i) end");
    EXPECT_EQ(Probe::counter, 6);
}

// Native code calls a held script function with typed arguments both from the frame loop
// (nothing running on the main stack) and from inside a native operation a script called,
// where the stack's first slots belong to that operation.
struct HeldCall {
    // Held in statics because the script passes Relay nothing but a number; the function and the
    // target have to come from somewhere both sides can reach. Both must be set before a script
    // calls Relay, which uses fn without a null check.
    static std::unique_ptr<engine::lua::LuaFunction> fn;
    static engine::Object* target;
    static bool lastOk;
    static void Relay(int kind) { lastOk = fn->Invoke(kind, target); }
};
std::unique_ptr<engine::lua::LuaFunction> HeldCall::fn;
engine::Object* HeldCall::target = nullptr;
bool HeldCall::lastOk = false;
// Exists to give scripts a class table through which they can call Relay.
class RelayHost : public engine::Object {
public:
};
engine::ClassRegistrar<RelayHost, engine::Object> regRelay("RelayHost", [](engine::ClassBuilder<RelayHost>& c) {
    c.staticMethod("Relay", &HeldCall::Relay);
});

TEST_F(LuaBindingsTest, TypedCallsFromNativeCodeAtTopLevelAndInsideARunningOperation) {
    // recv raises on a negative kind and otherwise appends it to seen, so the final contents of
    // seen record which calls got through and in what order.
    Ok(R"(
        seen = {}
        function recv(kind, obj)
            if kind < 0 then error("refused " .. kind) end
            seen[#seen + 1] = kind
            assert(obj == probe, "the object arrives as its one handle")
        end
    )");
    lua_getglobal(L(), "recv");
    // Built from the function on top of the stack. It keeps its own hold on it, so the stack copy
    // can be popped straight away.
    HeldCall::fn = std::make_unique<engine::lua::LuaFunction>(rt, -1);
    lua_pop(L(), 1);
    HeldCall::target = probe;
    // Taken after the setup has balanced the stack; the same height must be found again once both
    // failing calls are over.
    const int baseTop = lua_gettop(L());

    EXPECT_TRUE(HeldCall::fn->Invoke(1, static_cast<engine::Object*>(probe)));
    EXPECT_TRUE(HeldCall::fn->Invoke(2, probe));  // a derived pointer takes the same path
    // Within nested, the three parameters already occupy stack slots when Relay calls back into
    // Lua. The second call comes from the chunk itself, so two different stack depths are tried.
    Ok(R"(
        local function nested(a, b, c) RelayHost.Relay(3) end
        nested("x", {}, 7)
        RelayHost.Relay(4)
    )");
    EXPECT_TRUE(HeldCall::lastOk);

    // Errors, from either place, are reported with their traceback and leave the stack as it was.
    errors.clear();
    EXPECT_FALSE(HeldCall::fn->Invoke(-1, probe));
    // The error stays inside the inner Invoke, which reports it and returns false. The outer
    // script sees no error and goes on to append 5, which is why Ok succeeds although lastOk is
    // false.
    Ok("RelayHost.Relay(-2) seen[#seen + 1] = 5");
    EXPECT_FALSE(HeldCall::lastOk);
    ASSERT_EQ(errors.size(), 1u);  // Ok() cleared the first
    EXPECT_NE(errors[0].find("refused -2"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("stack traceback"), std::string::npos) << errors[0];
    EXPECT_EQ(lua_gettop(L()), baseTop);

    Ok("assert(table.concat(seen, ',') == '1,2,3,4,5', table.concat(seen, ','))");
    // fn is static and would otherwise outlive this test's runtime, so it is released while the
    // Lua state is still open.
    HeldCall::fn.reset();
}

TEST_F(LuaBindingsTest, ErrorInACallbackGoesToTheSinkAndTheCallerGoesOn) {
    Ok("probe.callback = function(v) error('callback broke ' .. v) end");
    errors.clear();
    // Native code calls the callback as an ordinary function, so a Lua error must not escape
    // through it. It goes to the sink with its traceback, and this line simply returns.
    probe->callback(Value(5));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("callback broke 5"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("stack traceback"), std::string::npos) << errors[0];
    // The failed call must leave the stack at its resting height, or repeated errors would slowly
    // fill it.
    EXPECT_EQ(lua_gettop(L()), engine::lua::LuaRuntime::kBaseTop);
    probe->callback(Value(6));  // still callable
    EXPECT_EQ(errors.size(), 2u);
}

TEST_F(LuaBindingsTest, CallbackAfterTheRuntimeClosedDoesNothing) {
    Ok("probe.callback = function(v) got = v end");
    // The callback still holds a script function when the Lua state goes away. Calling it must
    // then do nothing. With the state closed, the global can no longer be read, so reaching the
    // end of the test is the check.
    rt.Close();
    probe->callback(Value(1));
    probe->callback = nullptr;  // releasing it after the close is safe too
    SUCCEED();
}

// ---------------------------------------------------- script-owned objects

TEST_F(LuaBindingsTest, ConstructedObjectLivesWhileTheScriptHoldsIt) {
    // The count is static, so it is reset here to measure this test's object alone.
    Counted::destroyed = 0;
    Ok(R"(
        held = Counted.New()
        held.value = 8
        collectgarbage()
        collectgarbage()
    )");
    EXPECT_EQ(Counted::destroyed, 0);
    Ok("assert(held.value == 8); assert(not IsNull(held)); held = nil");
    // Dropping the global leaves the object without a holder, and collection then destroys it. The
    // second pass checks that the destructor is not run again: the count must be exactly 1.
    rt.CollectGarbage();
    rt.CollectGarbage();
    EXPECT_EQ(Counted::destroyed, 1);
}

TEST_F(LuaBindingsTest, HandleCacheDoesNotGrow) {
    // These objects belong to the native side, so collecting their handles must not delete them;
    // the second round pushes the same pointers again.
    std::vector<std::unique_ptr<Counted>> objects;
    for (int i = 0; i < 10000; ++i) objects.push_back(std::make_unique<Counted>());
    rt.CollectGarbage();
    const int before = engine::lua::CachedHandleCount(L());
    for (int round = 0; round < 2; ++round) {
        for (auto& o : objects) {
            engine::lua::PushObject(L(), o.get());
            lua_pop(L(), 1);
        }
        // A lower bound is enough here because Lua may collect some of the popped handles by
        // itself while the loop is running.
        EXPECT_GE(engine::lua::CachedHandleCount(L()), before);
        rt.CollectGarbage();
        // After a full collection the count must be back at or below its starting level. Cache
        // entries that stayed behind would leave up to 10000 extra in each round.
        EXPECT_LE(engine::lua::CachedHandleCount(L()), before) << "round " << round;
    }
}

// ---------------------------------------------------------- the game manager

TEST_F(LuaBindingsTest, GameManagerCallsADelayedScriptFunction) {
    Ok(R"(
        local gm = Engine.GameObject.New("gm"):AddComponent("GameManager")
        assert(gm ~= nil and not IsNull(gm))
        gm.delayExecute = function(v) got = v; at = Engine.Time and Engine.Time.time end
        gm:GameInvoke(1.5, 7, "x")
    )");
    world.Seconds(1.0f);
    EXPECT_TRUE(Global("got").isNil());
    world.Seconds(1.0f);
    EXPECT_EQ(Global("got").asInt(), 7);
}

}  // namespace
