// Lines and trails on the real frame loop: the ribbon's vertices and widths, local and
// world points, loops, how trails take points as their object moves and lose them as
// game time passes, Clear, and what reaches the device.
#include <gtest/gtest.h>

#include "engine/core/Time.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/TrailRenderer.h"
#include "tests/engine/render/EffectsFixture.h"

using namespace engine;

namespace {
class LinesAndTrails : public render_test::EffectsFixture {};
}  // namespace

// n points give 2n vertices and n - 1 quads of 6 indices, so 4 points give 8 and 18. A loop adds
// one more pair to close the outline: 10 vertices and 4 quads, or 24 indices. Below two points
// there is no ribbon.
TEST_F(LinesAndTrails, ALineIsTwoVerticesAPointAndAQuadBetweenEachPair) {
    struct Case {
        int points;
        bool loop;
        size_t vertices, indices;
    } cases[] = {
        {0, false, 0, 0}, {1, false, 0, 0}, {2, false, 4, 6}, {4, false, 8, 18}, {4, true, 10, 24},
    };
    Open(false);
    for (const Case& c : cases) {
        auto* line = Make<LineRenderer>("line");
        line->set_positionCount(c.points);
        for (int i = 0; i < c.points; ++i) line->SetPosition(i, {float(i), float(i % 2), 0});
        line->loop = c.loop;
        const LineStrip& s = line->BuildFor(*camera_);
        EXPECT_EQ(s.vertices().size(), c.vertices) << c.points << (c.loop ? " looped" : "");
        EXPECT_EQ(s.indices().size(), c.indices) << c.points << (c.loop ? " looped" : "");
        world_.Frames(1);
        EXPECT_EQ(Stats().triangles, int(c.indices / 3));
        EXPECT_EQ(Stats().drawCalls, c.indices ? 1 : 0);
        // The next case reads the stats of the whole scene, so this line has to be gone by then.
        DestroyImmediate(line->gameObject());
    }
}

TEST_F(LinesAndTrails, WidthsRunFromStartToEndAcrossTheLineInTheViewPlane) {
    Open(false);
    auto* line = Make<LineRenderer>("line");
    line->SetPositions({{-4, 0, 0}, {0, 0, 0}, {4, 0, 0}});
    line->startWidth = 1;
    line->endWidth = 3;
    line->startColor = {1, 0, 0, 1};
    line->endColor = {0, 0, 1, 1};
    EXPECT_EQ(line->positionCount(), 3);
    EXPECT_EQ(line->GetPosition(2).x, 4);
    EXPECT_EQ(line->GetPosition(7).x, 0) << "out of range reads the origin";
    line->SetPosition(9, {1, 1, 1});  // ignored
    const auto& v = line->BuildFor(*camera_).vertices();
    ASSERT_EQ(v.size(), 6u);
    const float widths[3] = {1, 2, 3};
    for (int i = 0; i < 3; ++i) {
        // Vertices come in pairs, 2i below and 2i + 1 above a line that runs to the right, so
        // their distance in y is the width. The middle point is halfway along and gets 2, halfway
        // from 1 to 3.
        EXPECT_NEAR(v[2 * i + 1].position.y - v[2 * i].position.y, widths[i], 1e-5) << i;
        EXPECT_NEAR(v[2 * i].position.z, 0, 1e-6) << "the ribbon lies in the XY plane";
    }
    EXPECT_EQ(v[0].color.r, 255);
    EXPECT_EQ(v[4].color.b, 255);
    // Points in the object's space move with it.
    line->useWorldSpace = false;
    line->transform()->set_position({10, 5, 0});
    const auto& moved = line->BuildFor(*camera_).vertices();
    // The first point's -4 plus the object's x of 10 is 6; the mean of a pair is the point itself,
    // so its y is the object's 5.
    EXPECT_NEAR(moved[0].position.x, 6, 1e-5);
    EXPECT_NEAR((moved[0].position.y + moved[1].position.y) / 2, 5, 1e-5);
}

TEST_F(LinesAndTrails, ATrailTakesAPointPerMoveAndLosesItAfterItsTime) {
    Open(false);
    auto* trail = Make<TrailRenderer>("trail");
    trail->time = 0.5f;
    trail->minVertexDistance = 0.1f;
    // Steps of 0.5 are over the least distance of 0.1, so each frame leaves a point. The first is
    // 9 frames, or 0.3 s, old at the end, which is within the trail's 0.5 s. Ten pairs of vertices
    // make 9 quads, or 18 triangles.
    for (int i = 0; i < 10; ++i) {
        trail->transform()->set_position({i * 0.5f - 4, 0, 0});
        world_.Frames(1);
    }
    EXPECT_EQ(trail->positionCount(), 10);
    EXPECT_EQ(trail->BuildFor(*camera_).vertices().size(), 20u);
    EXPECT_EQ(Stats().triangles, 18);
    // Small steps: a point every second frame.
    for (int i = 1; i <= 3; ++i) {
        // From the last point at 0.5, 0.56 is too near, 0.62 is 0.12 away and is taken, and 0.68
        // is again too near. So 11 points plus the object's own position give 12 pairs, or 24
        // vertices.
        trail->transform()->set_position({0.5f + i * 0.06f, 0, 0});
        world_.Frames(1);
    }
    EXPECT_EQ(trail->positionCount(), 11);
    EXPECT_EQ(trail->BuildFor(*camera_).vertices().size(), 24u) << "the object itself is the head";
    // Standing still, the points age out; a half-time scale makes that take twice as long.
    Time::timeScale = 0.5f;
    world_.Frames(27);  // the newest point is 1/30 + 27/60 s old
    EXPECT_GT(trail->positionCount(), 0);
    // Three more frames at half speed add 0.05 s to about 0.483 s and pass the limit of 0.5 s.
    world_.Frames(3);
    EXPECT_EQ(trail->positionCount(), 0);
    EXPECT_TRUE(trail->BuildFor(*camera_).vertices().empty());
    Time::timeScale = 1;
}

TEST_F(LinesAndTrails, AClearedTrailStartsAgainWhereItsObjectIs) {
    Open(false);
    auto* trail = Make<TrailRenderer>("trail");
    for (int i = 0; i < 5; ++i) {
        trail->transform()->set_position({float(i), 0, 0});
        world_.Frames(1);
    }
    ASSERT_EQ(trail->positionCount(), 5);
    trail->Clear();
    // Moved after Clear and before the next frame, so the first new point is here and no ribbon
    // joins it to the old place.
    trail->transform()->set_position({-5, -5, 0});
    world_.Frames(1);
    EXPECT_EQ(trail->positionCount(), 1);
    EXPECT_NEAR(trail->GetPosition(0).x, -5, 1e-6);
    EXPECT_EQ(Stats().triangles, 0) << "one point draws nothing";
    trail->emitting = false;
    trail->transform()->set_position({0, 0, 0});
    world_.Frames(1);
    EXPECT_EQ(trail->positionCount(), 1) << "not emitting: no new points";
}
