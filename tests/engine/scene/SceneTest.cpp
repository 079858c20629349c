/*
 * Builds object trees by code, from template text and from scene files, then checks what copying,
 * loading, cutting and destroying them leaves behind. Linker is the probe component: its
 * references and plain fields show what was copied or read, and its hooks bump two global
 * counters. Problems in a description are expected as console warnings naming the template and the
 * place, while the rest of the tree still builds. Trees of 20000 levels check that depth is either
 * limited by the loader or handled without exhausting the stack.
 */
#include <gtest/gtest.h>

#include "engine/loop/Engine.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/TemplateLoader.h"
#include "tests/support/TestWorld.h"

using namespace engine;
using testing_support::TestWorld;

namespace {
// Both counters are shared by every Linker and carry over between tests, so a test resets the one
// it checks just before the step it measures.
int g_awakes = 0;
int g_destroys = 0;

class Linker : public MonoBehaviour {
public:
    Ref<GameObject> target;
    Ref<Linker> peer;
    int count = 0;
    std::vector<float> weights;
    Vector3 offset;
    void Awake() override { ++g_awakes; }
    void OnDestroy() override { ++g_destroys; }
};
// These names are the keys a template may use under "fields"; any other key gives the "unknown
// field" warning.
ClassRegistrar<Linker, MonoBehaviour> regLinker("Linker", [](ClassBuilder<Linker>& c) {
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
    // Three kinds of reference are set up: to an object inside the tree, to a component inside it,
    // and, from the child, to an object outside. The first two must follow the copy and the third
    // must stay as it is.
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
    // Reset after the template is set up, so that only hooks of the copy are counted.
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
    // The target names Bar, which is described later in the text and is inactive, so references
    // can be resolved only once that object exists. "Bar" means the object and "Bar#Linker" its
    // component. The names nosuch, Missing and Nope are wrong on purpose, one for each warning
    // checked below.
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
    // A place is written as object path, then # and the component, then a dot and the field:
    // Panel/Bar#Linker.target.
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
    // The Ref turns false once its object is destroyed, so it can be tested after the load, when a
    // raw pointer would dangle.
    Ref<GameObject> a(GameObject::Find("A"));
    ASSERT_TRUE(a);
    g_destroys = 0;
    world.engine().LoadScene("two");
    EXPECT_TRUE(a) << "the load waits for the end of the frame";
    world.Frames(1);
    EXPECT_FALSE(a);
    // Only A's Linker goes; the one on Keeper survives the load.
    EXPECT_EQ(g_destroys, 1);
    EXPECT_NE(GameObject::Find("B"), nullptr);
    EXPECT_NE(GameObject::Find("Keeper"), nullptr);
    EXPECT_EQ(world.engine().activeScene()->name(), "two");
    world.engine().LoadScene("missing");
    world.Frames(1);
    EXPECT_EQ(world.engine().activeScene()->name(), "two") << "a missing scene keeps the current one";
    EXPECT_TRUE(world.console().Contains("Scene 'missing' couldn't be loaded"));
    // One destroy is already counted, and the failed load added none; tear-down adds the Linkers
    // of B and Keeper, which makes 3.
    world.engine().TearDown();
    EXPECT_EQ(g_destroys, 3) << "tear-down destroys the persistent objects too";
}

namespace {
// A template whose objects nest `depth` levels: {"name": "L", "children": [{"name": "L", ...}]}.
std::string DeepTemplate(const std::string& name, int depth) {
    std::string doc;
    // A level named "L" takes 27 characters to open and 2 to close, so 32 for each level leaves
    // room for the longer top name without reallocating.
    doc.reserve(static_cast<size_t>(depth) * 32);
    for (int i = 0; i < depth; ++i)
        doc += R"({"name": ")" + (i == 0 ? name : std::string("L")) + R"(", "children": [)";
    for (int i = 0; i < depth; ++i) doc += "]}";
    return doc;
}

// Counts levels along the first child only, which is enough for chains. A lone object gives 1, and
// root must not be null.
int Depth(const GameObject* root) {
    int depth = 1;
    for (const Transform* t = root->transform(); t->childCount() > 0; t = t->GetChild(0)) ++depth;
    return depth;
}

// Counts the console entries that contain the text, an entry with several matches counting once.
// Contains could not tell one warning from thousands.
int Count(DebugCapture& console, const std::string& text) {
    int n = 0;
    for (const auto& t : console.Texts()) n += t.find(text) != std::string::npos;
    return n;
}
}  // namespace

TEST(Templates, ObjectsNestedTwentyThousandDeepAreCutAtTheLimitWithOneWarning) {
    TestWorld world;
    Scene holder("templates", false);
    GameObject* root = TemplateLoader::BuildFromText(DeepTemplate("Deep", 20000), "Deep", holder);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Depth(root), TemplateLoader::kMaxDepth);
    // The cut is reported once for the whole template, not once for each level left out.
    EXPECT_EQ(Count(world.console(), "Template 'Deep' Deep/L/L/"), 1);
    EXPECT_EQ(Count(world.console(), "objects nested deeper than 128 levels, the ones below left out"), 1);
    GameObject* copy = Instantiate(root);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Depth(copy), TemplateLoader::kMaxDepth) << "the copy of the cut template";
    world.Frames(2);
}

TEST(Templates, AFieldValueNestedTooDeepIsLeftOutWithAWarning) {
    TestWorld world;
    Scene holder("templates", false);
    // Well-formed JSON, 20000 arrays inside each other. It is used for a transform value and for a
    // component field, which have to obey the same limit of 32 levels, separate from the one for
    // nested objects.
    std::string deep;
    for (int i = 0; i < 20000; ++i) deep += "[";
    for (int i = 0; i < 20000; ++i) deep += "]";
    const std::string doc = R"({"name": "Box", "transform": {"localPosition": )" + deep +
                            R"(}, "components": [{"type": "Linker", "fields": {"weights": )" + deep +
                            R"(, "count": 4}}]})";
    GameObject* root = TemplateLoader::BuildFromText(doc, "Box", holder);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetComponent<Linker>()->count, 4) << "the other fields load";
    EXPECT_TRUE(
        world.console().Contains("Template 'Box' Box#Linker.weights: value nested deeper than 32 levels"));
    EXPECT_TRUE(
        world.console().Contains("Template 'Box' Box#Transform.localPosition: value nested deeper than 32"));
}

TEST(Scenes, ASceneWithARootNestedTwentyThousandDeepLoadsCut) {
    TestWorld world;
    // Supplies the scene text from memory in place of a file; returning true reports that the
    // scene was found.
    world.engine().SetSceneSource([](const std::string& name, std::string& json, std::string&) {
        json = R"({"name": ")" + name + R"(", "roots": [)" + DeepTemplate("Deep", 20000) + "]}";
        return true;
    });
    ASSERT_TRUE(world.engine().LoadSceneNow("deep"));
    world.Frames(2);
    ASSERT_EQ(world.engine().activeScene()->roots().size(), 1u);
    // The root itself counts as level 1, so a scene's root is cut at the same depth as a
    // template's.
    EXPECT_EQ(Depth(world.engine().activeScene()->roots().front()), TemplateLoader::kMaxDepth);
    EXPECT_EQ(Count(world.console(), "Template 'deep' Deep/L/"), 1);
    // The copy of a root becomes a root of the active scene too, hence two roots below.
    Instantiate(world.engine().activeScene()->roots().front());
    world.Frames(1);
    EXPECT_EQ(world.engine().activeScene()->roots().size(), 2u);
}

TEST(Templates, EveryUnknownKeyAndUnresolvedReferenceIsOneWarningNamingTemplateAndPath) {
    TestWorld world;
    Scene holder("templates", false);
    struct Case {
        const char* doc;
        std::string warning;
    };
    // Each document is wrong in exactly one place, so a second warning would be a false one. The
    // last case gives a reference to a Vector3 field, and the warning expected is about the
    // missing object, not the type of the field.
    const Case cases[] = {
        {R"({"name": "A", "compnents": []})",
         "Template 'T' A: unknown key 'compnents' of an object description"},
        {R"({"name": "A", "children": [{"name": "B", "childs": []}]})",
         "Template 'T' A/B: unknown key 'childs' of an object description"},
        {R"({"name": "A", "components": [{"type": "Linker", "field": {"count": 1}}]})",
         "Template 'T' A#Linker: unknown key 'field' of a component description"},
        {R"({"name": "A", "components": [{"type": "Linker", "fields": {"cuont": 1}}]})",
         "Template 'T' A#Linker.cuont: unknown field 'cuont' of Linker"},
        {R"({"name": "A", "components": [{"type": "Linker", "fields": {"offset": {"ref": "Nope"}}}]})",
         "Template 'T' A#Linker.offset: unresolved reference (no object at 'Nope')"},
    };
    for (const auto& c : cases) {
        // The console keeps the warnings of the earlier cases, so the entries from this index on
        // are the ones this case added.
        const size_t before = world.console().Texts().size();
        ASSERT_NE(TemplateLoader::BuildFromText(c.doc, "T", holder), nullptr) << c.doc;
        auto texts = world.console().Texts();
        std::vector<std::string> added(texts.begin() + static_cast<long>(before), texts.end());
        ASSERT_EQ(added.size(), 1u) << c.doc << "\n" << (added.empty() ? "" : added.back());
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test and the warning may carry more text after it.
        EXPECT_EQ(added[0].rfind(c.warning, 0), 0u) << added[0];
    }
}

TEST(Instantiate, AHierarchyTwentyThousandDeepBuiltByCodeIsWalkedCopiedAndDestroyedWithoutRecursion) {
    TestWorld world;
    GameObject* root = GameObject::Create("Chain");
    GameObject* last = root;
    // Adds 20000 objects below the root, 20001 levels in all. The loader's limit does not apply to
    // trees built by code, so a walk that called itself for each level could run out of stack.
    for (int i = 0; i < 20000; ++i) {
        GameObject* next = GameObject::Create(i == 19999 ? "Bottom" : "Link");
        next->transform()->SetParent(last->transform(), false);
        last = next;
    }
    last->set_tag("deep");
    last->AddComponent<Linker>();
    g_awakes = 0;
    // Switching off and on passes the change down the whole chain, and the two searches after it
    // must reach the very last object.
    root->SetActive(false);
    root->SetActive(true);
    EXPECT_EQ(GameObject::Find("Bottom"), last);
    EXPECT_EQ(GameObject::FindGameObjectsWithTag("deep").size(), 1u);
    GameObject* copy = Instantiate(root);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Depth(copy), 20001);
    world.Frames(1);
    // Only the bottom object has a Linker and Instantiate copied it, so destroying both trees must
    // add exactly 2.
    g_destroys = 0;
    Destroy(root);
    Destroy(copy);
    world.Frames(1);
    EXPECT_EQ(g_destroys, 2) << "the bottom component of each tree";
}
