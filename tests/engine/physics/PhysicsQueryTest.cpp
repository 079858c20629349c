/*
 * Checks ray and point queries in 2D and 3D against small scenes built in code from box, circle,
 * polygon, sphere and mesh colliders. A test first makes a TestWorld, then places named objects
 * with At or Box2D, and recognises what a query returned by the name of the object. The expected
 * distances, points and normals follow by hand from the positions and sizes. The scenes also hold
 * things a query must leave out, such as inactive objects, disabled colliders, filtered layers and
 * templates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/physics/BoxCollider.h"
#include "engine/physics/BoxCollider2D.h"
#include "engine/physics/CircleCollider2D.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Physics2D.h"
#include "engine/physics/PolygonCollider2D.h"
#include "engine/physics/SphereCollider.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"
#include "engine/scene/TemplateLoader.h"
#include "tests/support/TestWorld.h"

using namespace engine;
using testing_support::TestWorld;

namespace {
GameObject* At(const char* name, Vector3 p) {
    GameObject* go = GameObject::Create(name);
    go->transform()->set_position(p);
    return go;
}

// The size is the full width and height around the position: {2, 2} at the origin spans -1 .. 1 on
// both axes.
BoxCollider2D* Box2D(const char* name, Vector3 p, Vector2 size) {
    auto* c = At(name, p)->AddComponent<BoxCollider2D>();
    c->size = size;
    return c;
}

// An empty hit converts to false and has no collider to follow, so it is turned into "none" before
// the collider is touched.
std::string HitName(const RaycastHit2D& h) {
    return h ? h.collider->gameObject()->name() : "none";
}

// 2D point queries: which collider contains the point, with transforms, offsets and shapes.
TEST(Physics2DTest, PointQueriesFollowShapesAndTransforms) {
    TestWorld world;
    Box2D("plain", {0, 0, 0}, {2, 2});
    auto* rotated = Box2D("rotated", {10, 0, 0}, {4, 1});
    rotated->transform()->set_localEulerAngles({0, 0, 90});  // now 1 wide, 4 tall
    auto* scaled = Box2D("scaled", {20, 0, 0}, {1, 1});
    scaled->transform()->set_localScale({4, 1, 1});
    scaled->offset = {0.5f, 0};  // scaled with the object: the box spans x 20 .. 24
    GameObject* parent = At("parent", {30, 0, 0});
    parent->transform()->set_localScale({2, 2, 1});
    auto* child = Box2D("child", {0, 0, 0}, {1, 1});
    child->transform()->SetParent(parent->transform(), false);
    child->transform()->set_localPosition({1, 0, 0});  // world centre (32, 0), 2 x 2
    auto* circle = At("circle", {40, 0, 0})->AddComponent<CircleCollider2D>();
    circle->radius = 1;
    // Moves the centre to (40, 1), so the circle spans y 0 .. 2: the point at y 1.9 is inside and
    // the one at y -0.1 is not.
    circle->offset = {0, 1};
    auto* poly = At("concave", {50, 0, 0})->AddComponent<PolygonCollider2D>();
    poly->points = {{0, 0}, {4, 0}, {4, 4}, {3, 4}, {3, 1}, {1, 1}, {1, 4}, {0, 4}};  // a U

    // The misses are chosen to catch an ignored transform or shape. (11, 0) would lie in the
    // rotated box if it were not turned, and (52, 3) is in the gap of the U although it is within
    // its bounds.
    struct Case {
        Vector2 point;
        const char* expected;
    } cases[] = {
        {{0.9f, -0.9f}, "plain"},  {{1.1f, 0}, "none"},   {{10.4f, 1.9f}, "rotated"}, {{11.0f, 0}, "none"},
        {{23.9f, 0.4f}, "scaled"}, {{19.9f, 0}, "none"},  {{32.9f, 0.9f}, "child"},   {{30.9f, 0}, "none"},
        {{40, 1.9f}, "circle"},    {{40, -0.1f}, "none"}, {{50.5f, 3.5f}, "concave"}, {{52, 3}, "none"},
        {{52, 0.5f}, "concave"},   {{54, 2}, "concave"},  {{1, 1}, "plain"},  // an edge counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        // A zero direction turns the ray into a point query, which must agree with OverlapPoint
        // below.
        EXPECT_EQ(HitName(Physics2D::Raycast(c.point, {0, 0})), c.expected);
        Collider2D* o = Physics2D::OverlapPoint(c.point);
        EXPECT_EQ(o ? o->gameObject()->name() : "none", c.expected);
    }
}

TEST(Physics2DTest, RaysHitTheNearestFirstAndRespectLayersAndActivity) {
    TestWorld world;
    Box2D("far", {10, 0, 0}, {1, 1});
    Box2D("near", {5, 0, 0}, {1, 1});
    // This box and the next two lie closer to the origin than "near", so a query that fails to
    // skip one of them returns the wrong name.
    auto* hidden = Box2D("hidden", {3, 0, 0}, {1, 1});
    hidden->gameObject()->SetActive(false);
    auto* off = Box2D("off", {2, 0, 0}, {1, 1});
    off->set_enabled(false);
    auto* ignored = Box2D("ignored", {1.5f, 0, 0}, {0.5f, 0.5f});
    ignored->gameObject()->set_layer(2);  // "Ignore Raycast"
    auto* ui = Box2D("ui", {7, 0, 0}, {1, 1});
    ui->gameObject()->set_layer(5);

    // The direction is 2 long on purpose. The distance is still 4.5, the gap to the near face of
    // the box at x 5, so it is measured in world units and not in multiples of the direction.
    RaycastHit2D hit = Physics2D::Raycast({0, 0}, {2, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(HitName(hit), "near");
    EXPECT_NEAR(hit.distance, 4.5f, 1e-4f);
    EXPECT_NEAR(hit.point.x, 4.5f, 1e-4f);
    EXPECT_NEAR(hit.normal.x, -1, 1e-4f);

    std::vector<std::string> order;
    for (const auto& h : Physics2D::RaycastAll({0, 0}, {1, 0}, 100, Physics2D::DefaultRaycastLayers))
        order.push_back(HitName(h));
    // Sorted by distance (4.5, 6.5 and 9.5), which differs from the order of creation, where "far"
    // came first.
    EXPECT_EQ(order, (std::vector<std::string>{"near", "ui", "far"}));
    EXPECT_EQ(HitName(Physics2D::Raycast({0, 0}, {1, 0}, 100, 1 << 5)), "ui");
    // Layer 2 is skipped by the default mask only; a mask that names it finds the collider.
    EXPECT_EQ(HitName(Physics2D::Raycast({0, 0}, {1, 0}, 100, 1 << 2)), "ignored");
    EXPECT_EQ(HitName(Physics2D::Raycast({0, 0}, {1, 0}, 4)), "none");  // too short
    EXPECT_EQ(HitName(Physics2D::Raycast({0, 0}, {-1, 0})), "none");

    hidden->gameObject()->SetActive(true);
    // Activating an object takes effect at once: no frame runs between the two lines.
    EXPECT_EQ(HitName(Physics2D::Raycast({0, 0}, {1, 0})), "hidden");
    Destroy(hidden->gameObject());
    // A frame is run after Destroy so that the removal has been carried out before the next query.
    world.Frames(1);
    EXPECT_EQ(HitName(Physics2D::Raycast({0, 0}, {1, 0})), "near");
}

// Overlapping colliders at one point: the one drawn in front (smaller z) comes first.
TEST(Physics2DTest, OverlappingPointHitsTakeTheFrontOne) {
    TestWorld world;
    // "front" is created second of the three, so neither the first nor the last one created is the
    // right answer.
    Box2D("back", {0, 0, 5}, {2, 2});
    Box2D("front", {0, 0, -1}, {2, 2});
    Box2D("middle", {0, 0, 2}, {2, 2});
    EXPECT_EQ(HitName(Physics2D::Raycast({0, 0}, {0, 0})), "front");
    EXPECT_EQ(Physics2D::OverlapPointAll({0, 0}).size(), 3u);
}

// Colliders inside templates (a scene that never runs) are not in the world.
TEST(Physics2DTest, TemplateCollidersAreNotHitAndRegisteredFieldsLoad) {
    TestWorld world;
    Scene templates("templates", false);
    GameObject* t = TemplateLoader::BuildFromText(
        R"({"name": "Npc", "components": [{"type": "BoxCollider2D", "fields": {"size": [2, 4], "offset": [0, 1]}}]})",
        "Npc", templates);
    ASSERT_NE(t, nullptr);
    // The box spans y -1 .. 3 because of its size 4 and offset 1. Without the offset it would end
    // at y 2, so the hit on the copy at y 2.5 also proves that both fields were loaded.
    EXPECT_EQ(HitName(Physics2D::Raycast({0, 2.5f}, {0, 0})), "none");
    GameObject* copy = Instantiate(t);
    auto* box = copy->GetComponent<BoxCollider2D>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->size, (Vector2{2, 4}));
    EXPECT_EQ(HitName(Physics2D::Raycast({0, 2.5f}, {0, 0})), "Npc(Clone)");
    EXPECT_EQ(HitName(Physics2D::Raycast({0, 3.5f}, {0, 0})), "none");
}

// 3D rays: hit order, normals, distances, scaled and rotated shapes, layers.
TEST(PhysicsTest, RaycastAllGivesEveryHitNearestFirst) {
    TestWorld world;
    auto* ground = At("ground", {0, 0, 0})->AddComponent<MeshCollider>();
    auto mesh = std::make_shared<Mesh>();
    mesh->vertices = {{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}};
    // Two triangles form the square and share the diagonal x = z. The ray comes down at x 2, z 0,
    // away from that edge, so the ground gives a single hit.
    mesh->triangles = {0, 2, 1, 0, 3, 2};
    ground->sharedMesh = Ref<Mesh>(mesh.get());
    ground->gameObject()->set_tag("MapDragger");
    At("building", {2, 1, 0})->AddComponent<BoxCollider>();  // spans y 0.5 .. 1.5
    auto* ball = At("ball", {2, 4, 0})->AddComponent<SphereCollider>();
    ball->radius = 0.5f;
    ball->transform()->set_localScale({2, 2, 2});  // radius 1: spans y 3 .. 5
    auto* hidden = At("hidden", {2, 2.5f, 0})->AddComponent<BoxCollider>();
    hidden->set_enabled(false);

    // Again not of unit length: from y 10 to the top of the ball at y 5 the distance must be 5.
    const Ray down({2, 10, 0}, {0, -3, 0});
    auto hits = Physics::RaycastAll(down);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].collider->gameObject()->name(), "ball");
    EXPECT_NEAR(hits[0].distance, 5, 1e-4f);
    EXPECT_NEAR(hits[0].normal.y, 1, 1e-4f);
    EXPECT_EQ(hits[1].collider->gameObject()->name(), "building");
    EXPECT_NEAR(hits[1].point.y, 1.5f, 1e-4f);
    EXPECT_NEAR(hits[1].normal.y, 1, 1e-4f);
    EXPECT_EQ(hits[2].transform()->gameObject()->name(), "ground");
    EXPECT_NEAR(hits[2].point.y, 0, 1e-4f);
    EXPECT_NEAR(hits[2].normal.y, 1, 1e-4f);  // faces the ray whichever way the triangle winds

    RaycastHit first;
    ASSERT_TRUE(Physics::Raycast(down, first));
    EXPECT_EQ(first.collider->gameObject()->name(), "ball");
    // A length of 7 reaches down to y 3. The ball's top is 5 away, the building's 8.5, so only the
    // ball is hit.
    EXPECT_EQ(Physics::RaycastAll(down, 7).size(), 1u);
    ball->gameObject()->set_layer(4);
    // The inverted mask drops just layer 4, which leaves the building and the ground.
    EXPECT_EQ(Physics::RaycastAll(down, 100, ~(1 << 4)).size(), 2u);
    hidden->set_enabled(true);
    EXPECT_EQ(Physics::RaycastAll(down).size(), 4u);
    // A ray starting inside a box does not hit it; one beside everything hits nothing.
    auto up = Physics::RaycastAll(Ray({2, 1, 0}, {0, 1, 0}), 100);
    ASSERT_EQ(up.size(), 2u);  // the two above, not the building around the origin
    EXPECT_EQ(up[0].collider->gameObject()->name(), "hidden");
    EXPECT_EQ(up[1].collider->gameObject()->name(), "ball");
    EXPECT_TRUE(Physics::RaycastAll(Ray({50, 10, 0}, {0, -1, 0})).empty());
    // In 3D a zero direction hits nothing, unlike the 2D query, where it tests a point.
    EXPECT_TRUE(Physics::RaycastAll(Ray({2, 10, 0}, {0, 0, 0})).empty());
}

TEST(PhysicsTest, BoxesFollowRotationScaleAndHierarchy) {
    TestWorld world;
    GameObject* parent = At("parent", {0, 0, 10});
    parent->transform()->set_localEulerAngles({0, 45, 0});
    auto* box = At("box", {0, 0, 0})->AddComponent<BoxCollider>();
    // With false the box keeps its local position, so its centre moves to the parent's place at
    // (0, 0, 10).
    box->transform()->SetParent(parent->transform(), false);
    box->transform()->set_localScale({1, 1, 4});
    box->size = {1, 1, 1};
    box->center = {0, 0, 0};
    // The long axis (z, 4 long) is turned 45 degrees about y: a ray along +z at x = 0 meets a
    // face of the rotated box; a ray down the long axis from its far end sees its end face.
    RaycastHit hit;
    const Vector3 axis = parent->transform()->rotation() * Vector3{0, 0, 1};
    // Starts 10 before the centre along the long axis. Half of the length 4 is 2, so the end face
    // is 8 away.
    ASSERT_TRUE(Physics::Raycast(Ray(Vector3{0, 0, 10} - axis * 10, axis), hit));
    EXPECT_NEAR(hit.distance, 8, 1e-3f);
    EXPECT_NEAR(Vector3::Dot(hit.normal, axis), -1, 1e-3f);
    const Vector3 side = parent->transform()->rotation() * Vector3{1, 0, 0};
    // Comes from the side, 1.5 along the axis and so still within the half length 2. It starts 5
    // out and the box is 0.5 deep on that side, which gives 4.5. Without the scale this ray would
    // miss.
    ASSERT_TRUE(Physics::Raycast(Ray(Vector3{0, 0, 10} + side * 5 + axis * 1.5f, side * -1.0f), hit));
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
    // The same ray at 2.5 along the axis passes beyond the end of the box.
    EXPECT_FALSE(Physics::Raycast(Ray(Vector3{0, 0, 10} + side * 5 + axis * 2.5f, side * -1.0f), hit));
}
}  // namespace
