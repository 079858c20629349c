/*
 * Checks bone armatures: the world poses of their slots while an animation plays, the shared cache
 * of parsed documents, and the reasons given for broken ones. The pose test hands a text asset to
 * a display component, runs frames of 0.25 s and compares the slots with positions worked out by
 * hand. The cache outlives a single test, so tests that use it clear it first. Parser cases call
 * ArmatureData::Parse directly and need no world.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/anim/ArmatureDataCache.h"
#include "engine/anim/ArmatureDisplay.h"
#include "engine/scene/GameObject.h"
#include "tests/support/TestWorld.h"

using namespace engine;
using testing_support::TestWorld;

namespace {
// Parents stand before their children, which the parser insists on. Slots are listed back to
// front, and Slots returns them in that order. The animation wave gives no "loop" and repeats,
// while grow turns it off.
const char* kArmature = R"({"name": "flag", "defaultAnimation": "wave",
  "bones": [{"name": "root"}, {"name": "pole", "parent": "root", "y": 1},
            {"name": "cloth", "parent": "pole", "x": 1, "rotation": 0}],
  "slots": [{"name": "back", "bone": "pole", "sprite": "pole_png"}, {"name": "front", "bone": "cloth", "sprite": "cloth_png"}],
  "animations": [
    {"name": "wave", "duration": 1, "bones": {"pole": [{"time": 0, "rotation": 0}, {"time": 1, "rotation": 90}]}},
    {"name": "grow", "duration": 0.5, "loop": false,
     "bones": {"cloth": [{"time": 0, "scaleX": 1}, {"time": 0.5, "scaleX": 3}]}}]})";

TEST(ArmatureTest, SlotsGiveWorldPosesInDrawingOrder) {
    TestWorld world(0.25f);
    ArmatureDataCache::Clear();
    auto text = std::make_shared<TextAsset>();
    text->set_name("flag_ske");
    // The length comes from strlen, so the asset holds the text without its closing zero byte.
    text->bytes.assign(kArmature, kArmature + std::strlen(kArmature));
    GameObject* go = GameObject::Create("Flag");
    go->transform()->set_position({10, 0, 3});
    auto* display = go->AddComponent<ArmatureDisplay>();
    display->armatureData = Ref<TextAsset>(text.get());
    display->sortingOrder = 290;
    world.Frames(1);  // starts the default animation, and the same frame's update advances it
    EXPECT_EQ(display->currentAnimation(), "wave");

    auto rad = [](float deg) { return deg * 3.14159265f / 180; };
    // The cloth sits 1 unit along the pole's own x axis, so turning the pole by an angle puts it
    // at (10 + cos, 1 + sin). At t = 0.25 the angle is 90 * 0.25 = 22.5. The first case runs 0
    // frames because the frame above already brought the time there.
    struct Case {
        int frames;
        float poleRotation, frontX, frontY;
    } cases[] = {
        {0, 22.5f, 10 + std::cos(rad(22.5f)), 1 + std::sin(rad(22.5f))},  // t = 0.25
        {1, 45, 10 + std::cos(rad(45)), 1 + std::sin(rad(45))},           // t = 0.5
        {1, 67.5f, 10 + std::cos(rad(67.5f)), 1 + std::sin(rad(67.5f))},  // t = 0.75
        {1, 0, 11, 1},  // t = 1: the loop begins again (pole straight, cloth 1 to its right)
    };
    for (const auto& c : cases) {
        world.Frames(c.frames);
        SCOPED_TRACE(display->time());
        auto slots = display->Slots();
        // Stops the test on a wrong count, since the lines below index both slots.
        ASSERT_EQ(slots.size(), 2u);
        EXPECT_EQ(slots[0].slot, "back");
        EXPECT_EQ(slots[0].sprite, "pole_png");
        EXPECT_EQ(slots[1].slot, "front");
        EXPECT_NEAR(slots[0].rotation, c.poleRotation, 1e-3f);
        // The pole turns about its own origin, so the back slot changes its rotation but never its
        // place.
        EXPECT_NEAR(slots[0].position.x, 10, 1e-4f);
        EXPECT_NEAR(slots[0].position.y, 1, 1e-4f);
        EXPECT_NEAR(slots[0].position.z, 3, 1e-4f);
        EXPECT_NEAR(slots[1].position.x, c.frontX, 1e-3f);
        EXPECT_NEAR(slots[1].position.y, c.frontY, 1e-3f);
    }
    // The object's own scale applies; a one-shot animation holds its end.
    go->transform()->set_localScale({2, 2, 1});
    ASSERT_TRUE(display->Play("grow"));
    // Four frames make 1 s, twice the length of grow, so the animation has stopped and holds its
    // last key.
    world.Frames(4);
    EXPECT_FALSE(display->isPlaying());
    auto slots = display->Slots();
    // The last key's 3 times the object's scale of 2 gives 6; y has no key and is only doubled.
    EXPECT_NEAR(slots[1].scale.x, 6, 1e-3f);
    EXPECT_NEAR(slots[1].scale.y, 2, 1e-3f);
    EXPECT_NEAR(slots[1].position.x, 12, 1e-3f);  // 1 unit right of the pole, doubled
    // The pole's height of 1 is doubled too. The cloth is level with it again, so no turn from
    // wave is left over.
    EXPECT_NEAR(slots[1].position.y, 2, 1e-3f);
    EXPECT_FALSE(display->Play("nothing"));
    EXPECT_EQ(display->sortingOrder, 290);
}

TEST(ArmatureTest, TheSharedCacheParsesOnceAndClearsOnRequest) {
    TestWorld world;
    ArmatureDataCache::Clear();
    auto first = ArmatureDataCache::Get("flag", kArmature);
    ASSERT_TRUE(first);
    // The second text is not JSON, so getting the same object back proves that the name alone
    // decided and nothing was parsed again.
    EXPECT_EQ(ArmatureDataCache::Get("flag", "not even read").get(), first.get());
    // Textures are kept and counted apart from armatures, but one Clear drops both.
    ArmatureDataCache::AddTexture("flag_tex", std::make_shared<Texture2D>());
    EXPECT_EQ(ArmatureDataCache::size(), 1u);
    EXPECT_EQ(ArmatureDataCache::textureCount(), 1u);
    ArmatureDataCache::Clear();
    EXPECT_EQ(ArmatureDataCache::size(), 0u);
    EXPECT_EQ(ArmatureDataCache::FindTexture("flag_tex"), nullptr);
    // A broken document: one warning naming it, null also when asked again.
    EXPECT_EQ(ArmatureDataCache::Get("bad", R"({"bones": [{"name": "a", "parent": "b"}]})"), nullptr);
    // The failure is remembered under the name, so this call returns null as well, although it
    // brings another text.
    EXPECT_EQ(ArmatureDataCache::Get("bad", "{}"), nullptr);
    int warnings = 0;
    for (const auto& t : world.console().Texts())
        if (t.find("Armature 'bad' cannot be shown: bone 'a': parent 'b' is not declared before it") !=
            std::string::npos)
            ++warnings;
    EXPECT_EQ(warnings, 1);
}

TEST(ArmatureTest, BadDocumentsAreRefusedWithAReason) {
    // The reason is matched as a part of the message. Names that refer to something undeclared,
    // such as bone 'z', must be quoted in it.
    struct Case {
        const char* doc;
        const char* reason;
    } cases[] = {
        {"[", "not valid JSON"},
        {R"({"bones": []})", "bones"},
        {R"({"bones": [{"name": "a"}, {"name": "a"}]})", "declared twice"},
        {R"({"bones": [{"name": "a", "x": "far"}]})", "x is not a number"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "z"}]})", "no bone 'z'"},
        {R"({"bones": [{"name": "a"}], "animations": [{"name": "w", "bones": {"q": []}}]})", "no bone 'q'"},
        {R"({"bones": [{"name": "a"}], "animations": [{"name": "w", "bones": {"a": [{"time": 1}, {"time": 0}]}}]})",
         "times go forward"},
        {R"({"bones": [{"name": "a"}], "defaultAnimation": "w"})", "defaultAnimation"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(ArmatureData::Parse(c.doc, &error), nullptr) << c.doc;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.doc << " -> " << error;
    }
}
}  // namespace
