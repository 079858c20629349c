// Scene-tree chores on a real scene in the frame loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"
#include "src/utils/Utils.h"
#include "tests/support/TestWorld.h"

using engine::GameObject;
using game::Utils;

namespace {
// Marker reports through these two globals. They outlive a single test, so a test clears or zeroes
// what it measures just before the step it checks.
std::vector<std::string> g_destroyed;
int g_awakes = 0;

// Makes the life of a component visible: Awake counts up, and OnDestroy records the name of its
// object, so the order of destruction can be read from g_destroyed.
class Marker : public engine::MonoBehaviour {
public:
    void Awake() override { ++g_awakes; }
    void OnDestroy() override { g_destroyed.push_back(gameObject()->name()); }
};

// The registration lets AddComponent find the class by text. The pair "Tests" and "UtilsMarker"
// has to match what the last test of this file asks for.
engine::ClassRegistrar<Marker, engine::MonoBehaviour> reg("UtilsMarker",
                                   [](engine::ClassBuilder<Marker>& c) { c.inNamespace("Tests"); });

// root/{a/{b}, c}
struct Tree {
    // Members are initialised in the order of declaration, so a parent must stand above its
    // children: b needs a, and a needs root.
    GameObject* root = GameObject::Create("root");
    GameObject* a = Under("a", root);
    GameObject* b = Under("b", a);
    GameObject* c = Under("c", root);

    static GameObject* Under(const char* name, GameObject* parent) {
        GameObject* go = GameObject::Create(name);
        go->transform()->SetParent(parent->transform(), false);
        return go;
    }
};
}  // namespace

TEST(UtilsScene, ChildAndPeerFindByPath) {
    testing_support::TestWorld world;
    Tree t;
    t.a->SetActive(false);  // inactive objects are found as well
    struct Case {
        engine::Object* node;
        const char* path;
        GameObject* child;
        GameObject* peer;
    };
    // Child resolves the path from the node itself, Peer from its parent. For c and "a/b", Child
    // finds nothing below c, while Peer starts at root and reaches b. An empty path gives the
    // starting point, so b yields itself and its parent a. root has no parent, hence no peers.
    const Case cases[] = {
        {t.root, "a/b", t.b, nullptr},
        {t.root->transform(), "a/b", t.b, nullptr},  // a component stands for its object
        {t.root, "c", t.c, nullptr},
        {t.root, "x", nullptr, nullptr},
        {t.a, "b", t.b, nullptr},
        {t.a, "c", nullptr, t.c},
        {t.b, "", t.b, t.a},
        {t.c, "a/b", nullptr, t.b},
        {nullptr, "a", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utils::Child(c.node, c.path), c.child) << c.path;
        EXPECT_EQ(Utils::Peer(c.node, c.path), c.peer) << c.path;
    }
}

TEST(UtilsScene, ClearChildDestroysAtTheEndOfTheFrameLastFirst) {
    testing_support::TestWorld world;
    Tree t;
    for (GameObject* go : {t.a, t.b, t.c}) go->AddComponent<Marker>();
    // Emptied after the set-up, so the list holds what this test destroys.
    g_destroyed.clear();
    Utils::ClearChild(t.root);
    // The count covers direct children, a and c; b hangs below a.
    EXPECT_EQ(t.root->transform()->childCount(), 2) << "destroys wait for the end of the frame";
    // One frame carries out the waiting destroys.
    world.Frames(1);
    EXPECT_EQ(t.root->transform()->childCount(), 0);
    // front() on an empty vector is undefined, so the test must stop here if nothing was recorded.
    ASSERT_FALSE(g_destroyed.empty());
    EXPECT_EQ(g_destroyed.front(), "c") << "the last child goes first";
    Utils::ClearChild(nullptr);
    Utils::ClearChild(t.root);  // no children: nothing happens
}

TEST(UtilsScene, ChangeLayerReachesEveryDescendant) {
    testing_support::TestWorld world;
    Tree t;
    // With a inactive, the walk has to pass through an inactive object to reach b.
    t.a->SetActive(false);
    Utils::ChangeLayer(t.root, 5);
    for (GameObject* go : {t.root, t.a, t.b, t.c}) EXPECT_EQ(go->layer(), 5) << go->name();
    // Starting at a changes a and b. c is a sibling and keeps the 5 from the first call.
    Utils::ChangeLayer(t.a->transform(), 8);
    EXPECT_EQ(t.b->layer(), 8);
    EXPECT_EQ(t.c->layer(), 5);
}

TEST(UtilsScene, AddDelGetAndAddComponentByName) {
    testing_support::TestWorld world;
    Tree t;
    Marker* first = t.a->AddComponent<Marker>();
    t.a->AddComponent<Marker>();
    // Zeroed after the two set-up components, so the count below belongs to Utils::Add alone.
    g_awakes = 0;
    Marker* fresh = Utils::Add<Marker>(t.a);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(g_awakes, 1);
    // No frame runs in between: Add removes both old markers immediately, whereas ClearChild waits
    // for the end of the frame.
    EXPECT_EQ(t.a->GetComponents<Marker>().size(), 1u) << "every old one is gone at once";
    EXPECT_EQ(t.a->GetComponent<Marker>(), fresh);
    (void)first;
    EXPECT_EQ(Utils::Get<Marker>(t.root, "a"), fresh);
    EXPECT_EQ(Utils::Get<Marker>(t.root, "a/b"), nullptr) << "no such component there";
    EXPECT_EQ(Utils::Get<Marker>(t.root, "nowhere"), nullptr);
    Utils::Del<Marker>(t.a);
    EXPECT_TRUE(t.a->GetComponents<Marker>().empty());
    EXPECT_EQ(Utils::Add<Marker>(nullptr), nullptr);

    engine::Component* added = Utils::AddComponent(t.c, "Tests", "UtilsMarker");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(t.c->GetComponent<Marker>(), added);
    EXPECT_EQ(Utils::AddComponent(t.c, "Other", "UtilsMarker"), nullptr)
        << "the class lives in another assembly";
    EXPECT_EQ(Utils::AddComponent(t.c, "Tests", "Missing"), nullptr);
    EXPECT_EQ(Utils::AddComponent(nullptr, "Tests", "UtilsMarker"), nullptr);
}
