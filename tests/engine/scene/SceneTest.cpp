#include <gtest/gtest.h>

#include "engine/loop/Engine.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/TemplateLoader.h"
#include "tests/support/TestWorld.h"

using namespace engine;
using testing_support::TestWorld;

namespace {
int g_awakes = 0;
int g_destroys = 0;

class Linker : public MonoBehaviour {
public:
    const char* className() const override { return "Linker"; }
    Ref<GameObject> target;
    Ref<Linker> peer;
    int count = 0;
    std::vector<float> weights;
    Vector3 offset;
    void Awake() override { ++g_awakes; }
    void OnDestroy() override { ++g_destroys; }
};
ClassRegistrar<Linker> regLinker("Linker", "MonoBehaviour", [](ClassBuilder<Linker>& c) {
    c.field("target", &Linker::target);
    c.field("peer", &Linker::peer);
    c.field("count", &Linker::count);
    c.field("weights", &Linker::weights);
    c.field("offset", &Linker::offset);
});
}  // namespace

TEST(Instantiate, CopiesNamesSettingsAndRemapsInnerReferences) {
    TestWorld world;
    GameObject* outside = GameObject::Create("outside");
    GameObject* src = GameObject::Create("Unit");
    GameObject* child = GameObject::Create("Shadow");
    child->transform()->SetParent(src->transform());
    child->transform()->set_localPosition({1, 2, 3});
    auto* a = src->AddComponent<Linker>();
    auto* b = child->AddComponent<Linker>();
    a->target = Ref<GameObject>(child);
    a->peer = Ref<Linker>(b);
    a->count = 7;
    a->weights = {0.5f, 2.0f};
    b->target = Ref<GameObject>(outside);

    GameObject* copy = Instantiate(src);
    EXPECT_EQ(copy->name(), "Unit(Clone)");
    Transform* shadow = copy->transform()->Find("Shadow");
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->gameObject()->name(), "Shadow") << "only the top object gets the suffix";
    EXPECT_EQ(shadow->localPosition(), (Vector3{1, 2, 3}));
    auto* ca = copy->GetComponent<Linker>();
    auto* cb = shadow->gameObject()->GetComponent<Linker>();
    EXPECT_EQ(ca->target.get(), shadow->gameObject()) << "inner reference points into the copy";
    EXPECT_EQ(ca->peer.get(), cb);
    EXPECT_EQ(cb->target.get(), outside) << "outer reference is kept";
    EXPECT_EQ(ca->count, 7);
    EXPECT_EQ(ca->weights, (std::vector<float>{0.5f, 2.0f}));
}

TEST(Instantiate, CopyOfInactiveTemplateRunsNoHookUntilActivated) {
    TestWorld world;
    GameObject* tpl = GameObject::Create("Window");
    tpl->AddComponent<Linker>();
    tpl->SetActive(false);
    g_awakes = 0;
    GameObject* copy = Instantiate(tpl);
    EXPECT_FALSE(copy->activeSelf());
    EXPECT_EQ(g_awakes, 0);
    copy->SetActive(true);
    EXPECT_EQ(g_awakes, 1);
}

TEST(Templates, BuildsTreeFieldsAndReferencesAndWarnsOnUnknowns) {
    TestWorld world;
    Scene holder("templates", false);
    const char* doc = R"({"name": "Panel", "layer": 5, "transform": {"type": "RectTransform", "anchorMin": [0, 0],
        "anchorMax": [1, 1], "localScale": [2, 2, 1]},
      "components": [{"type": "Linker", "fields": {"target": {"ref": "Bar"}, "peer": {"ref": "Bar#Linker"},
                      "count": 3, "offset": [1, 2, 3], "nosuch": 1}},
                     {"type": "Missing"}],
      "children": [{"name": "Bar", "active": false, "components": [{"type": "Linker", "fields": {"target": {"ref": "Nope"}}}]}]})";
    g_awakes = 0;
    GameObject* root = TemplateLoader::BuildFromText(doc, "Panel", holder);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(g_awakes, 0) << "a template holder runs no hooks";
    auto* rt = dynamic_cast<RectTransform*>(root->transform());
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->anchorMax, (Vector2{1, 1}));
    EXPECT_EQ(root->layer(), 5);
    auto* l = root->GetComponent<Linker>();
    GameObject* bar = root->transform()->Find("Bar")->gameObject();
    EXPECT_FALSE(bar->activeSelf());
    EXPECT_EQ(l->target.get(), bar);
    EXPECT_EQ(l->peer.get(), bar->GetComponent<Linker>());
    EXPECT_EQ(l->offset, (Vector3{1, 2, 3}));
    EXPECT_EQ(l->count, 3);
    EXPECT_TRUE(world.console().Contains("Template 'Panel' Panel#Linker.nosuch: unknown field 'nosuch' of Linker"));
    EXPECT_TRUE(world.console().Contains("Template 'Panel' Panel#Missing: unknown component class 'Missing'"));
    EXPECT_TRUE(world.console().Contains("Template 'Panel' Panel/Bar#Linker.target: unresolved reference"));
}

TEST(Scenes, LoadReplacesSceneAtEndOfFrameAndKeepsPersistentObjects) {
    TestWorld world;
    world.dir().Write("package/Scenes/one.json", R"({"name": "one", "roots": [{"name": "A", "components": [{"type": "Linker"}]}]})");
    world.dir().Write("package/Scenes/two.json", R"({"name": "two", "roots": [{"name": "B", "components": [{"type": "Linker"}]}]})");
    ASSERT_TRUE(world.engine().LoadSceneNow("one"));
    GameObject* keeper = GameObject::Create("Keeper");
    keeper->AddComponent<Linker>();
    keeper->DontDestroyOnLoad();
    Ref<GameObject> a(GameObject::Find("A"));
    ASSERT_TRUE(a);
    g_destroys = 0;
    world.engine().LoadScene("two");
    EXPECT_TRUE(a) << "the load waits for the end of the frame";
    world.Frames(1);
    EXPECT_FALSE(a);
    EXPECT_EQ(g_destroys, 1);
    EXPECT_NE(GameObject::Find("B"), nullptr);
    EXPECT_NE(GameObject::Find("Keeper"), nullptr);
    EXPECT_EQ(world.engine().activeScene()->name(), "two");
    world.engine().LoadScene("missing");
    world.Frames(1);
    EXPECT_EQ(world.engine().activeScene()->name(), "two") << "a missing scene keeps the current one";
    EXPECT_TRUE(world.console().Contains("Scene 'missing' couldn't be loaded"));
    world.engine().TearDown();
    EXPECT_EQ(g_destroys, 3) << "tear-down destroys the persistent objects too";
}
