// Lines, a trail and particles as a headless GL context draws them, against small golden
// pictures: ribbons with widths and colours running along them, a looped outline, a trail
// behind an object moved along an arc, a seeded burst fading out and an upward cone.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/LineRenderer.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/ParticleSystemRenderer.h"
#include "engine/render/TrailRenderer.h"
#include "tests/engine/render/EffectsFixture.h"
#include "tests/engine/render/GoldenImage.h"
#include "tests/engine/render/RenderFixture.h"

using namespace engine;
using render_test::Near;
using render_test::PixelAt;

namespace {
class EffectsPicture : public render_test::EffectsFixture {};
}  // namespace

TEST_F(EffectsPicture, LinesAndATrail) {
    Open(true);
    auto* zigzag = Make<LineRenderer>("zigzag");
    // At 4 pixels a unit around (32, 32), the first point (-6, -5) lands on pixel (8, 12), the one
    // probed below.
    zigzag->SetPositions({{-6, -5, 0}, {-2, -1, 0}, {2, -5, 0}, {6, -1, 0}});
    zigzag->startWidth = 0.5f;
    zigzag->endWidth = 1.5f;
    zigzag->startColor = {1, 0, 0, 1};
    zigzag->endColor = {1, 1, 0, 1};
    auto* square = Make<LineRenderer>("square", {-3, 4, 0});
    // Makes the points relative to the object: around (-3, 4) the outline runs from (-5, 2) to
    // (-1, 6), and its centre is pixel (20, 48).
    square->useWorldSpace = false;
    square->SetPositions({{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}});
    square->loop = true;
    square->startWidth = square->endWidth = 0.5f;
    square->startColor = square->endColor = {0, 1, 0, 1};
    auto* trail = Make<TrailRenderer>("trail");
    // Far longer than the 21 frames take, so no point ages out and the whole arc is in the
    // picture.
    trail->time = 10;
    trail->startWidth = 1.2f;
    trail->endWidth = 0.2f;
    trail->startColor = {0, 1, 1, 1};
    trail->endColor = {0, 0, 1, 1};
    // Half a circle of radius 3 around (3, 3), from (6, 3) over the top to (0, 3). Each position
    // needs its own frame, since the trail takes its points as frames run.
    for (int i = 0; i <= 20; ++i) {
        const float a = 3.14159265f * i / 20;
        trail->transform()->set_position({3 + 3 * std::cos(a), 3 + 3 * std::sin(a), 0});
        world_.Frames(1);
    }
    const Image img = Screen();
    EXPECT_TRUE(Near(PixelAt(img, 8, 12), {255, 0, 0, 255}, 8)) << "the zigzag's red start";
    EXPECT_TRUE(Near(PixelAt(img, 20, 48), {0, 0, 0, 255})) << "inside the square";
    EXPECT_TRUE(render_test::MatchesGolden(img, "lines_trail"));
}

TEST_F(EffectsPicture, ABurstAndACone) {
    Open(true);
    auto* burst = Make<ParticleSystem>("burst", {-3, 2, 0});
    burst->gameObject()->AddComponent<ParticleSystemRenderer>();
    // A fixed seed repeats the same particles on each run; the golden comparison needs that.
    burst->useAutoRandomSeed = false;
    burst->randomSeed = 3;
    burst->shapeType = ParticleSystemShapeType::Circle;
    // The 24 particles start at one point with speed 4, so after half a second they stand about 2
    // units, or 8 pixels, out and leave the centre at pixel (20, 40) black.
    burst->shapeRadius = 0;
    burst->startSpeed = 4;
    burst->startSize = 0.8f;
    burst->startLifetime = 1;
    burst->rateOverTime = 0;
    burst->AddBurst(0, 24);
    burst->startColor = {1, 0.6f, 0.1f, 1};
    burst->colorOverLifetimeEnabled = true;
    burst->colorOverLifetimeEnd = {1, 0.2f, 0.2f, 0.2f};
    auto* cone = Make<ParticleSystem>("cone", {3, -6, 0});
    cone->gameObject()->AddComponent<ParticleSystemRenderer>();
    cone->transform()->set_rotation(Quaternion::Euler(-90, 0, 0));  // +z turned to +y
    cone->useAutoRandomSeed = false;
    cone->randomSeed = 11;
    cone->shapeAngle = 15;
    cone->shapeRadius = 0.3f;
    cone->startSpeed = 8;
    cone->startLifetime = 1.5f;
    cone->rateOverTime = 30;
    cone->startSize = 0.5f;
    cone->sizeOverLifetimeEnabled = true;
    cone->sizeOverLifetimeEnd = 3;
    cone->startColor = {0.2f, 0.4f, 1, 0.6f};
    cone->gravityModifier = 0.3f;
    // Half a second at 1/30 s a frame: the burst is at half its life, so its 24 are still alive,
    // and the cone has given off about 15.
    world_.Frames(15);
    EXPECT_EQ(burst->particleCount(), 24);
    EXPECT_EQ(Stats().drawCalls, 1) << "two systems, one material";
    const Image img = Screen();
    EXPECT_TRUE(Near(PixelAt(img, 20, 40), {0, 0, 0, 255})) << "the burst's empty middle";
    // With CLIENT_UPDATE_GOLDEN=1 this passes without comparing, so the probe above is what still
    // checks the picture then.
    EXPECT_TRUE(render_test::MatchesGolden(img, "particles"));
}
