/*
 * Checks when behaviour hooks run, when destroyed objects go away, and how objects are found by
 * name. Each test builds its own TestWorld and steps it frame by frame. Recorder writes its hooks
 * to one shared list, which a test drains with Take and compares with the expected order and frame
 * numbers.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/Time.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"
#include "tests/support/TestWorld.h"

using namespace engine;
using testing_support::TestWorld;

namespace {
// Shared by all tests here and not tied to a world, so a test that compares the whole list relies
// on finding it empty at the start.
std::vector<std::string> g_events;

class Recorder : public MonoBehaviour {
public:
    std::string label = "r";
    // Writes entries such as r:Start@1. The number is the frame count at the time of the call, 0
    // before the first frame has run.
    void Log(const std::string& what) { g_events.push_back(label + ":" + what + "@" + std::to_string(Time::frameCount)); }
    void Awake() override { Log("Awake"); }
    void OnEnable() override { Log("OnEnable"); }
    void Start() override { Log("Start"); }
    void Update() override {
        if (logUpdates) Log("Update");
    }
    void LateUpdate() override {
        if (logUpdates) Log("LateUpdate");
    }
    void OnDisable() override { Log("OnDisable"); }
    void OnDestroy() override { Log("OnDestroy"); }
    // Off by default, so tests that compare exact lists are not filled with two entries per frame.
    bool logUpdates = false;
};
ClassRegistrar<Recorder, MonoBehaviour> regRecorder("Recorder", [](ClassBuilder<Recorder>& c) {
    c.field("label", &Recorder::label);
    c.field("logUpdates", &Recorder::logUpdates);
});

class Thrower : public MonoBehaviour {
public:
    void Update() override { throw std::runtime_error("boom"); }
};
ClassRegistrar<Thrower, MonoBehaviour> regThrower("Thrower");

// Copies the list and empties it, so the next call returns only what happened in between.
std::vector<std::string> Take() {
    auto out = g_events;
    g_events.clear();
    return out;
}
}  // namespace

TEST(Lifecycle, HooksRunInOrderAcrossFrames) {
    TestWorld world;
    GameObject* go = GameObject::Create("a");
    auto* r = go->AddComponent<Recorder>();
    r->logUpdates = true;
    // On an active object both hooks run inside AddComponent, before any frame; Start waits for
    // the first frame and comes just before the first Update.
    EXPECT_EQ(Take(), (std::vector<std::string>{"r:Awake@0", "r:OnEnable@0"}));
    world.Frames(1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"r:Start@1", "r:Update@1", "r:LateUpdate@1"}));
    world.Frames(1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"r:Update@2", "r:LateUpdate@2"}));
}

TEST(Lifecycle, CreationIsDeferredUntilFirstActivation) {
    TestWorld world;
    GameObject* parent = GameObject::Create("parent");
    parent->SetActive(false);
    GameObject* child = GameObject::Create("child");
    // The child is active itself, but its inactive parent makes it inactive in the hierarchy, and
    // that is what holds back Awake.
    child->transform()->SetParent(parent->transform(), false);
    child->AddComponent<Recorder>()->label = "c";
    EXPECT_TRUE(Take().empty());
    world.Frames(2);
    EXPECT_TRUE(Take().empty()) << "inactive objects get no hooks";
    parent->SetActive(true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"c:Awake@2", "c:OnEnable@2"}))
        << "Awake waited for activation, so it saw the label set after AddComponent";
    // Switching off and on runs the hooks at once, within the calls, so both entries carry the
    // same frame number.
    parent->SetActive(false);
    parent->SetActive(true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"c:OnDisable@2", "c:OnEnable@2"})) << "Awake runs once only";
}

TEST(Lifecycle, DestroyTakesEffectAtEndOfFrameAndDelayedDestroyWaits) {
    TestWorld world(0.1f);
    GameObject* a = GameObject::Create("a");
    a->AddComponent<Recorder>()->label = "a";
    GameObject* b = GameObject::Create("b");
    b->AddComponent<Recorder>()->label = "b";
    // The raw pointers must not be used once the objects are gone; a Ref turns false instead, so
    // it can be tested after the destruction.
    Ref<GameObject> ra(a), rb(b);
    world.Frames(1);
    // Throws away the creation and Start entries, so the later comparison sees only the
    // destruction.
    Take();
    Destroy(a);
    EXPECT_TRUE(ra) << "still there until the frame ends";
    Destroy(b, 0.5f);
    world.Frames(1);
    EXPECT_FALSE(ra);
    EXPECT_TRUE(rb);
    EXPECT_EQ(Take(), (std::vector<std::string>{"a:OnDisable@2", "a:OnDestroy@2"}));
    // Frames last 0.1 s. One has passed since the request and three more make 0.4 s, so b is still
    // alive; the next frame reaches the 0.5 s delay.
    world.Frames(3);
    EXPECT_TRUE(rb) << "0.4 s after the request";
    world.Frames(1);
    EXPECT_FALSE(rb);
    EXPECT_TRUE(ra.stale());
}

TEST(Lifecycle, DestroyingParentDestroysChildrenAndComponentAlone) {
    TestWorld world;
    GameObject* p = GameObject::Create("p");
    GameObject* c = GameObject::Create("c");
    c->transform()->SetParent(p->transform());
    Ref<GameObject> rc(c);
    auto* rec = p->AddComponent<Recorder>();
    Ref<Recorder> rrec(rec);
    // Destroying a component removes only that component; its object and the child stay until the
    // object itself is destroyed below.
    Destroy(rec);
    world.Frames(1);
    EXPECT_FALSE(rrec);
    EXPECT_TRUE(rc);
    EXPECT_EQ(p->GetComponent<Recorder>(), nullptr);
    Destroy(p);
    world.Frames(1);
    EXPECT_FALSE(rc);
    EXPECT_EQ(world.engine().activeScene()->objectCount(), 0u);
}

TEST(Lifecycle, ExceptionInHookIsLoggedAndFrameGoesOn) {
    TestWorld world;
    GameObject::Create("t")->AddComponent<Thrower>();
    auto* r = GameObject::Create("r")->AddComponent<Recorder>();
    r->logUpdates = true;
    // Two frames are run because an Update logged in the second one shows that the exception ended
    // neither the recorder's updates nor the loop.
    world.Frames(2);
    auto events = Take();
    // Searches for one entry because the list also holds the recorder's other hooks.
    EXPECT_NE(std::find(events.begin(), events.end(), "r:Update@2"), events.end());
    EXPECT_TRUE(world.console().Contains("Thrower.Update: boom"));
}

TEST(Lifecycle, FindByNameAndPath) {
    TestWorld world;
    GameObject* root = GameObject::Create("UIRoot");
    GameObject* layer = GameObject::Create("Layer0");
    layer->transform()->SetParent(root->transform());
    GameObject* deep = GameObject::Create("Text");
    deep->transform()->SetParent(layer->transform());
    // A plain name matches at any depth, and a path with slashes starts at a root object.
    // Transform's Find takes a path relative to that transform, so its own name is left out.
    EXPECT_EQ(GameObject::Find("Layer0"), layer);
    EXPECT_EQ(GameObject::Find("UIRoot/Layer0/Text"), deep);
    EXPECT_EQ(root->transform()->Find("Layer0/Text"), deep->transform());
    EXPECT_EQ(root->transform()->Find("Layer0/Nope"), nullptr);
    // Only the layer is switched off, yet the Text below it is no longer found either, since the
    // whole branch becomes inactive. Its path can still be read.
    layer->SetActive(false);
    EXPECT_EQ(GameObject::Find("Text"), nullptr) << "inactive objects are not found";
    EXPECT_EQ(deep->transform()->path(), "UIRoot/Layer0/Text");
}

TEST(Lifecycle, ApplicationEventsReachAwakeBehaviours) {
    // The pointer has no value until the test sets it, which has to happen before the first pause
    // is sent.
    struct Pauser : MonoBehaviour {
        std::vector<bool>* seen;
        void OnApplicationPause(bool p) override { seen->push_back(p); }
    };
    TestWorld world;
    std::vector<bool> seen;
    GameObject::Create("p")->AddComponent<Pauser>()->seen = &seen;
    // No frame runs in this test, so the call itself must deliver the event to the behaviour.
    world.engine().SendApplicationPause(true);
    world.engine().SendApplicationPause(false);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}
