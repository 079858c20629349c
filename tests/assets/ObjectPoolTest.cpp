/*
 * Checks the life of pooled copies: they are created inactive under a shared root, handed out
 * active, taken back and, when the pool is dry, made afresh. The fixture gives every test a world
 * with an ObjectPoolManager on a host object and a prefab in a separate scene. Pools are addressed
 * by name, so CreatePool has to come before Get and Release on that name. Copies are compared by
 * pointer, which is what shows whether one was reused.
 */
#include <gtest/gtest.h>

#include "engine/scene/Scene.h"
#include "src/assets/ObjectPoolManager.h"
#include "src/storage/LogUtil.h"
#include "src/storage/PathUtil.h"
#include "tests/support/TestWorld.h"

using game::ObjectPoolManager;

namespace {
class ObjectPool : public ::testing::Test {
protected:
    void SetUp() override {
        game::LogUtil::Create(game::PathUtil::LogPath());
        engine::GameObject* host = engine::GameObject::Create("Pools");
        manager = host->AddComponent<ObjectPoolManager>();
        prefab = engine::GameObject::Create("Marker", &templates);
    }
    void TearDown() override { game::LogUtil::Close(); }

    testing_support::TestWorld world;
    engine::Scene templates{"(test templates)", false};
    ObjectPoolManager* manager = nullptr;
    engine::GameObject* prefab = nullptr;
};
}  // namespace

TEST_F(ObjectPool, APoolStartsWithItsCopiesUnderTheRootAndGrowsWhenDry) {
    manager->CreatePool("fx", 3, prefab);
    engine::Transform* root = manager->m_PoolRootObject->transform();
    EXPECT_EQ(root->gameObject()->name(), "ObjectPool");
    EXPECT_EQ(root->parent(), manager->transform());
    ASSERT_EQ(root->childCount(), 3);
    std::vector<engine::GameObject*> made;
    // Children are recorded in creation order, so got[0] being made[2] shows the pool works as a
    // stack. The fourth Get on a pool of three finds it empty and must create a copy.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(root->GetChild(i)->gameObject()->activeSelf());
        EXPECT_EQ(root->GetChild(i)->gameObject()->name(), "Marker(Clone)");
        made.push_back(root->GetChild(i)->gameObject());
    }
    std::vector<engine::GameObject*> got;
    for (int i = 0; i < 4; ++i) got.push_back(manager->Get("fx"));
    EXPECT_EQ(got[0], made[2]) << "the last created first";
    EXPECT_EQ(got[1], made[1]);
    EXPECT_EQ(got[2], made[0]);
    ASSERT_NE(got[3], nullptr);
    EXPECT_EQ(std::count(made.begin(), made.end(), got[3]), 0) << "a fresh copy when the pool ran dry";
    for (auto* g : got) EXPECT_TRUE(g->activeSelf());
    EXPECT_EQ(got[3]->transform()->parent(), root)
        << "copies stay under the root until the caller moves them";
    manager->CreatePool("other", 0, prefab);
    EXPECT_EQ(root->childCount(), 4) << "one root for every pool; size 0 starts empty";
}

TEST_F(ObjectPool, ACopyGivenBackComesBackActive) {
    manager->CreatePool("fx", 1, prefab);
    engine::GameObject* a = manager->Get("fx");
    // Moves the copy out of the root, so that finding it there afterwards proves Release put it
    // back.
    a->transform()->SetParent(nullptr, false);
    manager->Release("fx", a);
    EXPECT_FALSE(a->activeSelf());
    EXPECT_EQ(a->transform()->parent(), manager->m_PoolRootObject->transform());
    EXPECT_EQ(manager->Get("fx"), a);
    EXPECT_TRUE(a->activeSelf());
}

TEST_F(ObjectPool, UnknownPoolsAndWrongNamesChangeNothing) {
    EXPECT_EQ(manager->Get("never"), nullptr);
    EXPECT_EQ(manager->GetPool("never"), nullptr);
    game::TemplatePool* pool = manager->CreatePool("fx", 1, prefab);
    engine::GameObject* a = manager->Get("fx");
    manager->Release("never", a);
    EXPECT_TRUE(a->activeSelf());
    // Makes the pool's own name differ from the key fx it is filed under, which Release then
    // refuses.
    pool->poolName = "renamed";
    manager->Release("fx", a);
    EXPECT_TRUE(a->activeSelf()) << "the copy is left as it was";
    EXPECT_TRUE(world.console().Contains("Trying to add object to incorrect pool renamed "));
}

TEST_F(ObjectPool, CopiesDestroyedWhilePooledAreNeverHandedOut) {
    manager->CreatePool("fx", 3, prefab);
    engine::Transform* root = manager->m_PoolRootObject->transform();
    engine::GameObject* bottom = root->GetChild(0)->gameObject();
    engine::GameObject* middle = root->GetChild(1)->gameObject();
    engine::GameObject* top = root->GetChild(2)->gameObject();
    // Destroy takes effect later, so top still exists when Get runs; it must be passed over all
    // the same. With bottom destroyed and middle handed out, none of the three is left and the
    // last Get has to create a copy.
    engine::Destroy(top);
    EXPECT_EQ(manager->Get("fx"), middle) << "a copy on its way out is skipped at once";
    engine::DestroyImmediate(bottom);
    world.Frames(1);
    engine::GameObject* fresh = manager->Get("fx");
    ASSERT_NE(fresh, nullptr) << "a fresh copy when every pooled one is gone";
    EXPECT_NE(fresh, middle);
    EXPECT_TRUE(fresh->activeSelf());
    EXPECT_EQ(fresh->name(), "Marker(Clone)");
}

TEST_F(ObjectPool, DestroyingTheManagerTakesThePooledCopiesAlong) {
    manager->CreatePool("fx", 2, prefab);
    // Taken before the manager goes, since manager must not be used after the frame. The Ref
    // reports the root's end.
    engine::Ref<engine::GameObject> root(manager->m_PoolRootObject.get());
    engine::Destroy(manager->gameObject());
    world.Frames(1);
    EXPECT_FALSE(root);
    EXPECT_TRUE(world.console().Contains("ObjectPoolManager.OnDestroy"));
}
