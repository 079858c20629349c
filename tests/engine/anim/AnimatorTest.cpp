/*
 * Plays small clips and controllers on a two-object tree and checks what reaches transforms,
 * component fields and event handlers. Apart from the parser checks, a test builds a TestWorld,
 * then a Rig, gives the animator a controller, sets parameters and runs frames of a fixed length.
 * The first update enters the starting state at time 0, so frame n shows the clip n - 1 steps in.
 * Puppet handlers write to a shared log that Take reads and empties. Tables of broken documents
 * check that parsing returns null with a reason, and a few tests call Advance directly to move
 * time without a frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/AnimationClipData.h"
#include "engine/anim/Animator.h"
#include "engine/anim/AnimatorOverrideController.h"
#include "engine/core/Time.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/TemplateLoader.h"
#include "tests/support/TestWorld.h"

using namespace engine;
using testing_support::TestWorld;

namespace {
// Shared by both puppets of a rig and by the tests of this file. Only Take empties it, so a test
// that leaves entries behind would spoil the next comparison.
std::vector<std::string> g_calls;

// A component the clips animate and send their events to.
class Puppet : public MonoBehaviour {
public:
    // Target of object keys: the keyed asset is assigned whole, with no blending between keys.
    Ref<Sprite> sprite;
    Color color = Color::white();
    // Separate from color.a, so one clip can drive both with different interpolation.
    float alpha = 1;
    // The entry holds the argument and the frame number, so a test can check in which frame an
    // event fired: "OnHit(0:2)@3" is the text 0:2 in frame 3.
    void OnHit(const std::string& s) {
        g_calls.push_back("OnHit(" + s + ")@" + std::to_string(Time::frameCount));
    }
    void OnCount(int n) {
        g_calls.push_back("OnCount(" + std::to_string(n) + ")@" + std::to_string(Time::frameCount));
    }
    void OnPing() { g_calls.push_back("OnPing@" + std::to_string(Time::frameCount)); }
    void OnEnd() { g_calls.push_back("OnEnd@" + std::to_string(Time::frameCount)); }
    // The entry is written first, because this component goes with its object and no member may be
    // touched after DestroyImmediate. It carries no frame number, so tests compare the bare name.
    void OnVanish() {
        g_calls.push_back("OnVanish");
        DestroyImmediate(gameObject());
    }
    // Needs an Animator on the same object, which in a Rig only the root has. Play is called while
    // the animator is still sending out events, which is the case
    // HandlersMayJumpOrDestroyTheObject is after.
    void OnSwitch(const std::string& state) { GetComponent<Animator>()->Play(state); }
};
// Curves and events name their targets as text, so the names here must match the "type",
// "property" and "function" texts in the clip documents. Renaming a member without its text here,
// or the other way round, breaks that link.
ClassRegistrar<Puppet, MonoBehaviour> regPuppet("Puppet", [](ClassBuilder<Puppet>& c) {
    c.field("sprite", &Puppet::sprite);
    c.field("color", &Puppet::color);
    c.field("alpha", &Puppet::alpha);
    c.method("OnHit", &Puppet::OnHit);
    c.method("OnCount", &Puppet::OnCount);
    c.method("OnPing", &Puppet::OnPing);
    c.method("OnEnd", &Puppet::OnEnd);
    c.method("OnVanish", &Puppet::OnVanish);
    c.method("OnSwitch", &Puppet::OnSwitch);
});

// Copies the log before clearing it, so each call returns just the entries made since the last
// one.
std::vector<std::string> Take() {
    auto out = g_calls;
    g_calls.clear();
    return out;
}

// Puts the text in the clip without checking it, so a broken document can be built here and handed
// to an animator. The name set here is the one that warnings about the clip show.
std::shared_ptr<AnimationClip> Clip(const std::string& name, const std::string& doc) {
    auto c = std::make_shared<AnimationClip>();
    c->set_name(name);
    c->document = doc;
    return c;
}

// The tests keep the returned pointer until they end, and several hand the animator only the raw
// pointer from get(). The name "test" shows in warnings unless a test sets another.
std::shared_ptr<RuntimeAnimatorController> Controller(const std::string& doc) {
    auto c = std::make_shared<RuntimeAnimatorController>();
    c->set_name("test");
    c->document = doc;
    return c;
}

// Plain pointers that do not notice destruction. After DestroyImmediate the matching members must
// not be used, so tests that destroy something keep a flag or a Ref beside the rig.
struct Rig {
    GameObject* root;
    GameObject* child;
    Puppet* puppet;
    Puppet* childPuppet;
    Animator* animator;
};

// Call it after the TestWorld is built. Both objects carry a Puppet, so a curve or event that
// reaches the wrong one shows up; the animator has no controller yet.
Rig MakeRig() {
    Rig r;
    r.root = GameObject::Create("Root");
    // Curves find this object by name: the path "Body" means this child, and an empty path means
    // the animator's own object.
    r.child = GameObject::Create("Body");
    r.child->transform()->SetParent(r.root->transform(), false);
    r.puppet = r.root->AddComponent<Puppet>();
    r.childPuppet = r.child->AddComponent<Puppet>();
    r.animator = r.root->AddComponent<Animator>();
    return r;
}

// Clip sampling through one animator on the frame loop, at 0.1 s a frame.
TEST(AnimationClipTest, CurvesSampleLinearAndStepKeysOnTheirProperties) {
    TestWorld world(0.1f);
    Rig r = MakeRig();
    // The curves cover different kinds of value: a single member, a whole vector, one colour
    // channel, a step curve, a bool and an angle. The bool keys at 0.65 and 0.85 lie between frame
    // times, so rounding cannot decide which frame sees them.
    const std::string doc = R"({"length": 1, "curves": [
      {"path": "", "type": "Transform", "property": "localPosition.x", "keys": [[0, 0], [1, 10]]},
      {"path": "Body", "type": "Transform", "property": "localScale", "keys": [[0, [1, 1, 1]], [0.5, [3, 3, 1]]]},
      {"path": "Body", "type": "Puppet", "property": "color.a", "keys": [[0, 1], [1, 0]]},
      {"path": "", "type": "Puppet", "property": "alpha", "interpolation": "constant", "keys": [[0, 0.25], [0.5, 0.75]]},
      {"path": "Body", "type": "GameObject", "property": "active", "keys": [[0, true], [0.65, false], [0.85, true]]},
      {"path": "Body", "type": "Transform", "property": "localEulerAngles.z", "keys": [[0, 0], [1, 90]]}
    ]})";
    auto clip = Clip("walk", doc);
    // The controller only names the clip "walk" and holds no data for it. The override below
    // supplies the clip under that name; without it the state would play nothing.
    auto ctrl = Controller(R"({"states": [{"name": "Walk", "clip": "walk"}]})");
    auto over = std::make_shared<AnimatorOverrideController>(ctrl.get());
    over->SetClip("walk", clip);
    r.animator->runtimeAnimatorController.Set(over);

    // Expected values follow from the time (frames - 1) * 0.1. For 5 frames t = 0.4: x is 10 * 0.4
    // = 4, scale is 1 + 2 * 0.4 / 0.5 = 2.6, body alpha is 1 - 0.4 = 0.6 and the turn is 90 * 0.4
    // = 36.
    struct Case {
        int frames;  // run until this many frames have passed
        float x, scale, bodyAlpha, alpha;
        bool bodyActive;
        float turn;
    } cases[] = {
        {1, 0, 1, 1, 0.25f, true, 0},         // the first update enters the state at time 0
        {2, 1, 1.4f, 0.9f, 0.25f, true, 9},   // t = 0.1
        {5, 4, 2.6f, 0.6f, 0.25f, true, 36},  // t = 0.4
        {6, 5, 3, 0.5f, 0.75f, true, 45},     // t = 0.5: step key, scale at its last key
        {8, 7, 3, 0.3f, 0.75f, false, 63},    // t = 0.7 (an inactive object is still animated)
        {10, 9, 3, 0.1f, 0.75f, true, 81},    // t = 0.9
        {13, 10, 3, 0, 0.75f, true, 90},      // past the end: holds the last keys
    };
    int ran = 0;
    for (const auto& c : cases) {
        // The table holds running totals, so only the difference is run: going from case 2 to case
        // 5 takes 3 more frames.
        world.Frames(c.frames - ran);
        ran = c.frames;
        SCOPED_TRACE(c.frames);
        EXPECT_NEAR(r.root->transform()->localPosition().x, c.x, 1e-3f);
        EXPECT_NEAR(r.child->transform()->localScale().x, c.scale, 1e-3f);
        // Both scale keys have z = 1, so z must stay put while x grows from 1 to 3.
        EXPECT_NEAR(r.child->transform()->localScale().z, 1, 1e-3f);
        EXPECT_NEAR(r.childPuppet->color.a, c.bodyAlpha, 1e-3f);
        EXPECT_NEAR(r.childPuppet->color.r, 1, 1e-6f);  // the other channels stay
        EXPECT_NEAR(r.puppet->alpha, c.alpha, 1e-6f);
        EXPECT_EQ(r.child->activeSelf(), c.bodyActive);
        EXPECT_NEAR(r.child->transform()->localEulerAngles().z, c.turn, 1e-2f);
    }
}

// One-number transform curves on a looping clip, frame after frame, through wraps, a jump
// back, linear and step keys and a step of no length, against the clip's own sampling; a
// destroyed target is left alone while the others go on.
TEST(AnimationClipTest, LoopedTransformMembersFollowTheirKeysThroughWrapsAndJumps) {
    // A step of 0.07 s does not divide the 1 s clip, so wraps land off the loop's start: frame 15
    // is at 0.98 and frame 16 at 1.05, which is 0.05 into the second pass.
    TestWorld world(0.07f);
    Rig r = MakeRig();
    // The last curve has two keys at 0.5, a jump from 6 to 9 with no length, where plain
    // interpolation between the two would divide by zero. It also has no key at 0 or 1, so each
    // pass begins before its first key and ends after its last.
    const std::string doc = R"({"length": 1, "loop": true, "curves": [
      {"path": "", "type": "Transform", "property": "localPosition.y", "keys": [[0, 0], [0.3, 2], [0.6, -1], [1, 0]]},
      {"path": "", "type": "Transform", "property": "localScale.z", "interpolation": "constant", "keys": [[0, 1], [0.25, 2], [0.75, 3]]},
      {"path": "Body", "type": "Transform", "property": "localPosition.x", "keys": [[0.2, 5], [0.5, 6], [0.5, 9], [0.9, 7]]}
    ]})";
    std::string error;
    // A second parse of the same text gives the reference curves. The checks below index them in
    // document order, and the test stops here if parsing fails, because they would read through
    // null.
    auto ref = AnimationClipData::Parse(doc, &error);
    ASSERT_NE(ref, nullptr) << error;
    auto clip = Clip("bob", doc);
    auto ctrl = Controller(R"({"states": [{"name": "Bob", "clip": "bob"}]})");
    auto over = std::make_shared<AnimatorOverrideController>(ctrl.get());
    over->SetClip("bob", clip);
    r.animator->runtimeAnimatorController.Set(over);
    // Samples the reference with a fresh cursor each time, so the expected value owes nothing to
    // the frame before. A position among the keys that the animator failed to move back after a
    // wrap or jump would show as a difference.
    auto expect = [&](const ClipCurve& c, float actual, float t) {
        size_t cursor = 0;
        EXPECT_NEAR(actual, c.Sample1(t, cursor), 1e-4f) << "at " << t;
    };
    bool bodyGone = false;
    for (int frame = 1; frame <= 60; ++frame) {
        if (frame == 25) r.animator->Play("Bob", 0.45f);  // back into the middle of the clip
        if (frame == 40) {
            // From here r.child dangles, so bodyGone keeps the last check from reading it. The
            // root's two curves must go on matching for the remaining frames.
            DestroyImmediate(r.child);
            bodyGone = true;
        }
        world.Frames(1);
        SCOPED_TRACE(frame);
        // Brings a state time past the clip's length back into one pass, as 1.05 becomes 0.05,
        // because the reference is sampled within a single pass.
        const float t = std::fmod(r.animator->stateTime(), 1.0f);
        expect(ref->curves[0], r.root->transform()->localPosition().y, t);
        expect(ref->curves[1], r.root->transform()->localScale().z, t);
        EXPECT_FLOAT_EQ(r.root->transform()->localScale().x, 1);  // the other members stay
        if (!bodyGone) expect(ref->curves[2], r.child->transform()->localPosition().x, t);
    }
}

TEST(AnimationClipTest, EventsFireOncePerPassOfALoop) {
    TestWorld world(0.1f);
    Rig r = MakeRig();
    // Each event gives the argument its handler takes: none for OnPing, a string for OnHit and an
    // int for OnCount. The hit at 0.15 lies between two frame times and so fires in the frame that
    // passes it.
    auto clip = Clip("attack", R"({"length": 0.4, "loop": true,
      "events": [{"time": 0, "function": "OnPing"}, {"time": 0.15, "function": "OnHit", "string": "0:2"},
                 {"time": 0.3, "function": "OnCount", "int": 7}]})");
    auto ctrl = Controller(R"({"states": [{"name": "Attack", "clip": "attack"}]})");
    auto over = std::make_shared<AnimatorOverrideController>(ctrl.get());
    over->SetClip("attack", clip);
    r.animator->runtimeAnimatorController.Set(over);
    // An event at time 0 fires on entering the state, although no time has passed yet.
    world.Frames(1);  // frame 1 enters at 0
    EXPECT_EQ(Take(), (std::vector<std::string>{"OnPing@1"}));
    world.Frames(3);  // t = 0.1, 0.2 (hit), 0.3 (count)
    EXPECT_EQ(Take(), (std::vector<std::string>{"OnHit(0:2)@3", "OnCount(7)@4"}));
    world.Frames(2);  // t = 0.4 (second pass begins: ping), 0.5
    EXPECT_EQ(Take(), (std::vector<std::string>{"OnPing@5"}));
    // One long frame covering more than a pass fires each event once per pass crossed.
    r.animator->Advance(0.8f);  // t 0.5 -> 1.3: hit 0.55, count 0.7, ping 0.8, hit 0.95, count 1.1, ping 1.2
    EXPECT_EQ(Take(), (std::vector<std::string>{"OnHit(0:2)@6", "OnCount(7)@6", "OnPing@6", "OnHit(0:2)@6",
                                                "OnCount(7)@6", "OnPing@6"}));
    // Events go to the animator's own object only (the child's puppet heard none of the above).
}

TEST(AnimationClipTest, ObjectKeysAssignTheKeyedSprite) {
    TestWorld world(0.1f);
    Rig r = MakeRig();
    auto s1 = std::make_shared<Sprite>();
    auto s2 = std::make_shared<Sprite>();
    // Object keys name assets as templates do; the asset layer resolves them when the clip is read.
    TemplateLoader::SetAssetResolver([&](const std::string& ref, const FieldInfo& field) -> Value {
        // The resolver is told which field the value is for; here that is Puppet's sprite, whose
        // class comes from its registered type.
        EXPECT_EQ(field.objectClass, "Sprite");
        if (ref == "pics:one") return Value(static_cast<Object*>(s1.get()));
        if (ref == "pics:two") return Value(static_cast<Object*>(s2.get()));
        return Value();
    });
    // The clip stands inside the state instead of being named, and "loop" is set on the state, not
    // on the clip. The keys wrap all the same, as frames 5 to 7 show.
    auto ctrl = Controller(R"({"states": [{"name": "A", "loop": true, "clip": {"length": 0.4, "curves": [
        {"path": "Body", "type": "Puppet", "property": "sprite",
         "keys": [[0, {"asset": "pics:one"}], [0.2, {"asset": "pics:two"}]]}]}}]})");
    r.animator->runtimeAnimatorController.Set(ctrl.get());
    // One entry per frame: times 0 and 0.1 show the first sprite, 0.2 and 0.3 the second, 0.4 and
    // 0.5 wrap to 0 and 0.1 and show the first again, and 0.6 wraps to 0.2.
    const Sprite* expected[] = {s1.get(), s1.get(), s2.get(), s2.get(), s1.get(), s1.get(), s2.get()};
    for (int f = 0; f < 7; ++f) {
        world.Frames(1);  // t = 0, 0.1, ... 0.6 on a loop of 0.4
        EXPECT_EQ(r.childPuppet->sprite.get(), expected[f]) << "frame " << f;
    }
    // The resolver is global and its lambda refers to the local sprites by reference. It must be
    // taken out before they go, or a later asset lookup would read dead variables.
    TemplateLoader::SetAssetResolver(nullptr);
}

// Documents that are not clips: the reason names the fault; the clip plays nothing.
TEST(AnimationClipTest, BadDocumentsAreRefusedWithAReason) {
    // The reason is looked for as a part of the message, so the words around it are free to
    // change. Curves and events are counted from 0 in these messages.
    struct Case {
        const char* doc;
        const char* reason;
    } cases[] = {
        {"{", "not valid JSON"},
        {"[1]", "not a JSON object"},
        {R"({"length": "long"})", "length"},
        {R"({"curves": {}})", "curves is not a list"},
        {R"({"curves": [{"type": "Transform", "keys": [[0, 1]]}]})", "curve 0 needs a type and a property"},
        {R"({"curves": [{"type": "Transform", "property": "localPosition.q", "keys": [[0, 1]]}]})",
         "unknown member"},
        {R"({"curves": [{"type": "T", "property": "p", "keys": []}]})", "no keys"},
        {R"({"curves": [{"type": "T", "property": "p", "keys": [[1, 0], [0.5, 1]]}]})", "earlier"},
        {R"({"curves": [{"type": "T", "property": "p", "keys": [[0, 0], [1, [1, 2]]]}]})", "another kind"},
        {R"({"curves": [{"type": "T", "property": "p", "interpolation": "cubic", "keys": [[0, 0]]}]})",
         "interpolation"},
        {R"({"curves": [{"type": "T", "path": 0.5, "property": "p", "keys": [[0, 1]]}]})",
         "path is not a text"},
        {R"({"events": [{"time": 0.5}]})", "event 0 needs a time and a function"},
        {R"({"events": [{"time": -1, "function": "F"}]})", "event 0"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that a message from the case before cannot satisfy this one.
        std::string error;
        EXPECT_EQ(AnimationClipData::Parse(c.doc, &error), nullptr) << c.doc;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.doc << " -> " << error;
    }
}

TEST(AnimationClipTest, AnAnimatorWithABrokenClipWarnsOnceAndGoesOn) {
    TestWorld world;
    Rig r = MakeRig();
    // The clip's own name, broken_clip, differs from the name "x" that the controller uses, so the
    // check below shows that the warning gives the name of the clip at fault.
    auto broken = Clip("broken_clip", R"({"curves": [{"type": 3}]})");
    auto ctrl = Controller(R"({"states": [{"name": "A", "clip": "x"}]})");
    auto over = std::make_shared<AnimatorOverrideController>(ctrl.get());
    over->SetClip("x", broken);
    r.animator->runtimeAnimatorController.Set(over);
    // Five frames, so a warning repeated at each update would be counted five times below.
    world.Frames(5);
    int warnings = 0;
    for (const auto& t : world.console().Texts())
        if (t.find("AnimationClip 'broken_clip' cannot be played") != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, 1);
    // The state is entered even though its clip cannot be played; a broken clip does not stop the
    // state machine.
    EXPECT_EQ(r.animator->currentStateName(), "A");
}

// A machine with all four parameter types. Attack leaves only by exit time, counted in clip
// lengths, so 1 means after 0.5 s. Left has no way out of its own. The any-state transition to
// Left bars going to itself, since Direction stays at 6 and its condition would hold again at
// every update; the one to Attack does not, so a new trigger restarts an attack.
const char* kMachine = R"({
  "parameters": [{"name": "Direction", "type": "Int"}, {"name": "ATTACK", "type": "Trigger"},
                 {"name": "Speed", "type": "Float", "default": 0.5}, {"name": "Play", "type": "Bool"}],
  "defaultState": "Idle",
  "clips": {"idle": {"length": 1, "loop": true}, "attack": {"length": 0.5,
            "events": [{"time": 0.5, "function": "OnEnd"}]}},
  "states": [
    {"name": "Idle", "clip": "idle", "transitions": [
       {"to": "Run", "conditions": [{"parameter": "Speed", "mode": "Greater", "threshold": 1}]},
       {"to": "Shown", "conditions": [{"parameter": "Play", "mode": "If"}]}]},
    {"name": "Run", "clip": "idle", "transitions": [
       {"to": "Idle", "conditions": [{"parameter": "Speed", "mode": "Less", "threshold": 1}]}]},
    {"name": "Attack", "clip": "attack", "transitions": [{"to": "Idle", "exitTime": 1}]},
    {"name": "Shown", "clip": "idle", "transitions": [
       {"to": "Idle", "conditions": [{"parameter": "Play", "mode": "IfNot"}]}]},
    {"name": "Left", "clip": "idle"}
  ],
  "anyState": [
    {"to": "Attack", "conditions": [{"parameter": "ATTACK", "mode": "If"}]},
    {"to": "Left", "conditions": [{"parameter": "Direction", "mode": "Equals", "threshold": 6}],
     "canTransitionToSelf": false}
  ]})";

TEST(AnimatorTest, TransitionsFollowParametersTriggersAndExitTime) {
    TestWorld world(0.1f);
    Rig r = MakeRig();
    auto ctrl = Controller(kMachine);
    r.animator->runtimeAnimatorController.Set(ctrl.get());
    // Parameters can be read as soon as the controller is set; no state has been entered yet.
    EXPECT_FLOAT_EQ(r.animator->GetFloat("Speed"), 0.5f);  // defaults, before the first frame
    world.Frames(1);
    EXPECT_EQ(r.animator->currentStateName(), "Idle");

    // Each action is applied first, then its frames run, then the state is compared. An attack
    // enters at 0, is at 0.4 after four more frames and leaves on the fifth at 0.5. With Play set
    // during an attack, Idle is seen for one frame before Shown, as an update takes one
    // transition.
    struct Step {
        const char* action;
        int frames;
        const char* state;
    } steps[] = {
        {"Speed=2", 1, "Run"},   {"Speed=0", 1, "Idle"},
        {"ATTACK", 1, "Attack"}, {"", 4, "Attack"},
        {"", 1, "Idle"},                                   // exit time 1 of a 0.5 s clip: 5 frames later
        {"ATTACK", 1, "Attack"}, {"ATTACK", 1, "Attack"},  // any state: again from the start
        {"Play=1", 5, "Idle"},   {"", 1, "Shown"},         // waited for the attack's end
        {"Play=0", 1, "Idle"},   {"Direction=6", 1, "Left"},
        {"", 3, "Left"},         {"Direction=2", 1, "Left"},  // no transition out
    };
    for (const auto& s : steps) {
        // Made a std::string so that the comparisons below compare text and not pointers.
        const std::string a = s.action;
        if (a == "ATTACK")
            r.animator->SetTrigger("ATTACK");
        else if (a == "Speed=2")
            r.animator->SetFloat("Speed", 2);
        else if (a == "Speed=0")
            r.animator->SetFloat("Speed", 0);
        else if (a == "Play=1")
            r.animator->SetBool("Play", true);
        else if (a == "Play=0")
            r.animator->SetBool("Play", false);
        else if (a == "Direction=6")
            r.animator->SetInteger("Direction", 6);
        else if (a == "Direction=2")
            r.animator->SetInteger(Animator::StringToHash("Direction"), 2);
        world.Frames(s.frames);
        EXPECT_EQ(r.animator->currentStateName(), s.state) << "after " << a << " at frame " << world.frame();
        if (a == "ATTACK") {
            EXPECT_FALSE(r.animator->GetBool("ATTACK"));  // a trigger is not a bool
        }
    }
    // The attack's end event fired once per attack that reached its end.
    EXPECT_EQ(Take().size(), 2u);
}

TEST(AnimatorTest, TriggersWaitUntilATransitionConsumesThem) {
    TestWorld world(0.1f);
    Rig r = MakeRig();
    // The conditions leave out "mode" and are met when the trigger or bool is set. Leaving A needs
    // both Go and Ready, while leaving B needs Go alone, so a trigger that was not used up would
    // send B straight back to A.
    auto ctrl =
        Controller(R"({"parameters": [{"name": "Go", "type": "Trigger"}, {"name": "Ready", "type": "Bool"}],
      "states": [{"name": "A", "transitions": [{"to": "B", "conditions": [{"parameter": "Go"}, {"parameter": "Ready"}]}]},
                 {"name": "B", "transitions": [{"to": "A", "conditions": [{"parameter": "Go"}]}]}]})");
    r.animator->runtimeAnimatorController.Set(ctrl.get());
    // Set before the first frame, so the trigger must also outlast the entry into A.
    r.animator->SetTrigger("Go");
    world.Frames(3);
    EXPECT_EQ(r.animator->currentStateName(), "A");  // not ready: the trigger stays set
    r.animator->SetBool("Ready", true);
    world.Frames(1);
    EXPECT_EQ(r.animator->currentStateName(), "B");
    world.Frames(3);
    EXPECT_EQ(r.animator->currentStateName(), "B");  // consumed: B does not go back
    r.animator->SetTrigger("Go");
    // Takes the trigger back before an update has seen it, so B has nothing to react to.
    r.animator->ResetTrigger("Go");
    world.Frames(1);
    EXPECT_EQ(r.animator->currentStateName(), "B");
    // Play goes to A without a transition or condition, and the next update carries it out.
    r.animator->Play("A");
    world.Frames(1);
    EXPECT_EQ(r.animator->currentStateName(), "A");
    // Unknown names and wrong types are warned about and change nothing.
    r.animator->SetInteger("Ready", 3);
    EXPECT_TRUE(r.animator->GetBool("Ready"));
    // The warning is checked without running a frame, so the name is looked up during the call
    // itself.
    r.animator->Play("Nowhere");
    EXPECT_TRUE(world.console().Contains("no state 'Nowhere'"));
}

TEST(AnimatorTest, OverrideControllersReplaceClipsByName) {
    TestWorld world(0.1f);
    Rig r = MakeRig();
    // Both states name clips that have no data in the document. They are placeholders until an
    // override supplies a clip under the same name.
    auto ctrl = Controller(R"({"parameters": [{"name": "ATTACK", "type": "Trigger"}],
      "states": [{"name": "Idle", "clip": "IDLE_0"}, {"name": "Attack", "clip": "ATTACK_3"}],
      "anyState": [{"to": "Attack", "conditions": [{"parameter": "ATTACK"}]}]})");
    r.animator->runtimeAnimatorController.Set(ctrl.get());
    world.Frames(2);  // placeholders play nothing
    EXPECT_EQ(r.animator->currentClip(), nullptr);
    EXPECT_NEAR(r.root->transform()->localPosition().y, 0, 1e-6f);

    auto over = std::make_shared<AnimatorOverrideController>(ctrl.get());
    // The curve gives no path and so moves the animator's own object. It starts at 5, which cannot
    // be mistaken for the untouched position 0.
    auto attack = Clip("shape_ATTACK_3", R"({"curves": [
        {"type": "Transform", "property": "localPosition.y", "keys": [[0, 5], [1, 6]]}]})");
    // The key is the name used in the controller, not the clip's own name, which is still
    // shape_ATTACK_3 at this point. Only replaced clips count as overrides, hence 1 although the
    // controller names two.
    over->SetClip("ATTACK_3", attack);
    EXPECT_EQ(over->overridesCount(), 1);
    attack->set_name("ATTACK_3");
    r.animator->runtimeAnimatorController.Set(over);
    r.animator->SetTrigger("ATTACK");
    world.Frames(1);
    EXPECT_EQ(r.animator->currentStateName(), "Attack");
    EXPECT_EQ(r.animator->currentClip(), attack.get());
    EXPECT_NEAR(r.root->transform()->localPosition().y, 5, 1e-4f);
    world.Frames(5);
    // Five more frames bring the time to 0.5, so y is 5 + 0.5 * (6 - 5) = 5.5.
    EXPECT_NEAR(r.root->transform()->localPosition().y, 5.5f, 1e-4f);
    // Changing an override takes effect on the animator playing it.
    over->SetClip("ATTACK_3", static_cast<AnimationClip*>(nullptr));
    world.Frames(1);
    EXPECT_EQ(r.animator->currentClip(), nullptr);
}

TEST(AnimatorTest, BadControllersAreRefusedWithAReasonAndPlayNothing) {
    // The reason is a part of the message. The table covers duplicate and missing names,
    // conditions that do not fit their parameter, and a fault in a clip nested in a state, whose
    // own message comes through.
    struct Case {
        const char* doc;
        const char* reason;
    } cases[] = {
        {"nope", "not valid JSON"},
        {R"({"states": []})", "states"},
        {R"({"states": [{"name": "A"}, {"name": "A"}]})", "declared twice"},
        {R"({"parameters": [{"name": "P", "type": "Long"}], "states": [{"name": "A"}]})", "type is one of"},
        {R"({"states": [{"name": "A", "transitions": [{"to": "B", "exitTime": 1}]}]})", "no state 'B'"},
        {R"({"states": [{"name": "A", "transitions": [{"to": "A"}]}]})",
         "neither conditions nor an exit time"},
        {R"({"states": [{"name": "A", "transitions": [{"to": "A", "conditions": [{"parameter": "X"}]}]}]})",
         "no parameter 'X'"},
        {R"({"parameters": [{"name": "T", "type": "Trigger"}],
            "states": [{"name": "A", "transitions": [{"to": "A", "conditions": [{"parameter": "T", "mode": "Greater", "threshold": 1}]}]}]})",
         "does not fit"},
        {R"({"parameters": [{"name": "I", "type": "Int"}],
            "states": [{"name": "A", "transitions": [{"to": "A", "conditions": [{"parameter": "I", "mode": "Greater"}]}]}]})",
         "threshold"},
        {R"({"states": [{"name": "A"}], "defaultState": "Z"})", "defaultState"},
        {R"({"states": [{"name": "A", "clip": {"curves": 3}}]})", "curves is not a list"},
        {R"({"states": [{"name": "A"}], "anyState": [{"to": "A", "exitTime": 1, "canTransitionToSelf": 1}]})",
         "canTransitionToSelf"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(AnimatorControllerData::Parse(c.doc, &error), nullptr) << c.doc;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.doc << " -> " << error;
    }
    TestWorld world;
    Rig r = MakeRig();
    auto ctrl = Controller("{]");
    // A name of its own, so that the warning can be tied to this controller.
    ctrl->set_name("ui/hero:Broken");
    r.animator->runtimeAnimatorController.Set(ctrl.get());
    // Setting a parameter on a controller that did not parse must be harmless; the later frames
    // then leave the state name empty.
    r.animator->SetTrigger("X");
    world.Frames(3);
    EXPECT_TRUE(world.console().Contains(
        "RuntimeAnimatorController 'ui/hero:Broken' cannot be played: not valid JSON"));
    EXPECT_EQ(r.animator->currentStateName(), "");
}

// A state asked for by an event handler starts at the next update; a handler that destroys the
// animator's object stops the frame's remaining events, and nothing touches what is gone.
TEST(AnimatorTest, HandlersMayJumpOrDestroyTheObject) {
    TestWorld world(0.1f);
    Rig r = MakeRig();
    // B has two events at the same time, 0.2, so both are due in one update when the first of them
    // destroys the object.
    auto ctrl = Controller(R"({"states": [
        {"name": "A", "clip": {"length": 1, "events": [{"time": 0.1, "function": "OnSwitch", "string": "B"},
                                                         {"time": 0.15, "function": "OnPing"}]}},
        {"name": "B", "clip": {"length": 1, "curves": [{"type": "Transform", "property": "localPosition.x", "keys": [[0, 1]]}],
                               "events": [{"time": 0.2, "function": "OnVanish"}, {"time": 0.2, "function": "OnPing"}]}}]})");
    r.animator->runtimeAnimatorController.Set(ctrl.get());
    // A step of 0 enters the state without moving time, so the next call covers exactly 0 to 0.2.
    // No world frame has run, which is why the ping is logged with frame 0.
    r.animator->Advance(0);     // enters A
    r.animator->Advance(0.2f);  // OnSwitch asks for B (next update); the ping at 0.15 still fires
    EXPECT_EQ(Take(), (std::vector<std::string>{"OnPing@0"}));
    world.Frames(1);  // enters B
    EXPECT_EQ(r.animator->currentStateName(), "B");
    // r.root dangles once the object is destroyed. The Ref is taken while it still lives and tests
    // false afterwards.
    Ref<GameObject> root(r.root);
    world.Frames(2);  // at 0.2 the first handler destroys the object: no ping after it
    EXPECT_EQ(Take(), (std::vector<std::string>{"OnVanish"}));
    EXPECT_FALSE(root);
    // Further frames show that the loop no longer updates the destroyed animator.
    world.Frames(2);
}

// An animator on an inactive object, or disabled, does not advance.
TEST(AnimatorTest, InactiveOrDisabledAnimatorsHoldStill) {
    TestWorld world(0.1f);
    Rig r = MakeRig();
    auto ctrl = Controller(R"({"states": [{"name": "A", "clip": {"length": 1, "curves": [
        {"type": "Transform", "property": "localPosition.x", "keys": [[0, 0], [1, 1]]}]}}]})");
    r.animator->runtimeAnimatorController.Set(ctrl.get());
    // The first frame enters at 0 and the next two add 0.1 each, hence 0.2.
    world.Frames(3);
    EXPECT_NEAR(r.animator->stateTime(), 0.2f, 1e-4f);
    r.animator->set_enabled(false);
    world.Frames(3);
    EXPECT_NEAR(r.animator->stateTime(), 0.2f, 1e-4f);
    r.animator->set_enabled(true);
    r.root->SetActive(false);
    world.Frames(3);
    r.root->SetActive(true);
    // One live frame moves the time from 0.2 to 0.3. Had the six idle frames counted it would be
    // 0.9, and had the state started again it would be 0.
    world.Frames(1);
    EXPECT_NEAR(r.animator->stateTime(), 0.3f, 1e-4f);
    EXPECT_NEAR(r.root->transform()->localPosition().x, 0.3f, 1e-4f);
    // Scaled time: half speed.
    Time::timeScale = 0.5f;
    // Two frames of 0.1 s at half speed add 0.1, which takes the time from 0.3 to 0.4.
    world.Frames(2);
    EXPECT_NEAR(r.animator->stateTime(), 0.4f, 1e-4f);
    // The scale is global, so it is put back for the tests that run after this one.
    Time::timeScale = 1;
}
}  // namespace
