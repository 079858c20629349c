// Particle systems on the real frame loop: how many particles rate, bursts, lifetime and
// the cap give, stopping, pausing and clearing, local against world simulation when the
// emitter moves, the scaling modes, gravity, seeds, and what the renderer hands the device.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Time.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/ParticleSystemRenderer.h"
#include "tests/engine/render/EffectsFixture.h"

using namespace engine;

namespace {

class Particles : public render_test::EffectsFixture {
protected:
    // A system at `at` that emits from one point and does not move its particles.
    ParticleSystem* MakeSystem(Vector3 at = {0, 0, 0}) {
        auto* ps = Make<ParticleSystem>("effect", at);
        ps->gameObject()->AddComponent<ParticleSystemRenderer>();
        // A box of no size and a speed of 0 keep each particle at its place of birth, so a test
        // sees just the movement it asks for.
        ps->shapeType = ParticleSystemShapeType::Box;
        ps->shapeBoxSize = {0, 0, 0};
        ps->startSpeed = 0;
        ps->startSize = 1;
        ps->useAutoRandomSeed = false;
        return ps;
    }
    // The centre of particle i's square as last built.
    static Vector3 Centre(const ParticleSystemRenderer* r, size_t i) {
        // Each particle has four vertices in a row; 0 and 2 are opposite corners, so their mean is
        // the centre.
        const Vertex* v = &r->vertices()[i * 4];
        return (v[0].position + v[2].position) * 0.5f;
    }
};

}  // namespace

TEST_F(Particles, RateBurstsLifetimeAndTheCapGiveTheCount) {
    // A life of 0.25 s is 7.5 frames, so with one birth a frame 8 are alive. 62 frames are just
    // over 2 s, so the looping case reaches the bursts at 0, 0.5, 1, 1.5 and 2 s: 20 + 5 + 20 + 5
    // + 20 = 70. The last case emits for 0.5 s at 30 a second and stops at 15.
    struct Case {
        const char* name;
        float rate;
        std::vector<ParticleBurst> bursts;
        float lifetime;
        float duration;
        bool loop;
        int maxParticles;
        int frames;  // of 1/30 s
        int expected;
    } cases[] = {
        {"ten a second for a second", 10, {}, 100, 5, true, 1000, 30, 10},
        {"one a frame, living a quarter second", 30, {}, 0.25f, 5, true, 1000, 60, 8},
        {"two bursts in one cycle", 0, {{0, 20}, {0.5f, 5}}, 100, 1, false, 1000, 30, 25},
        {"bursts again in every cycle", 0, {{0, 20}, {0.5f, 5}}, 100, 1, true, 1000, 62, 70},
        {"no more than the cap", 1000, {}, 100, 5, true, 50, 10, 50},
        {"a finished cycle emits no more", 30, {}, 100, 0.5f, false, 1000, 40, 15},
    };
    Open(false);
    for (const Case& c : cases) {
        ParticleSystem* ps = MakeSystem();
        ps->rateOverTime = c.rate;
        for (const ParticleBurst& b : c.bursts) ps->AddBurst(b.time, b.count);
        ps->startLifetime = c.lifetime;
        ps->duration = c.duration;
        ps->loop = c.loop;
        ps->maxParticles = c.maxParticles;
        world_.Frames(c.frames);
        EXPECT_EQ(ps->particleCount(), c.expected) << c.name;
        DestroyImmediate(ps->gameObject());
    }
}

TEST_F(Particles, AHugeCapIsHeldToTheLimitAndMemoryFollowsTheParticles) {
    Open(false);
    ParticleSystem* ps = MakeSystem();
    ps->rateOverTime = 0;
    ps->maxParticles = 2147483647;
    ps->Emit(10);
    EXPECT_EQ(ps->particles().px.size(), 10u) << "room for what lives, not for the cap";
    // Asks for more than the system may hold although maxParticles would allow it, so
    // kParticleLimit is what stops it.
    ps->Emit(2000000000);
    EXPECT_EQ(size_t(ps->particleCount()), ParticleSystem::kParticleLimit);
    ps->maxParticles = 100;
    // The cap is a plain field, so the surplus goes when the next frame runs.
    world_.Frames(1);
    EXPECT_EQ(ps->particleCount(), 100) << "a lowered cap drops the surplus";
}

TEST_F(Particles, StoppedParticlesLiveOutTheirLivesAndClearRemovesThemAtOnce) {
    Open(false);
    ParticleSystem* ps = MakeSystem();
    ps->rateOverTime = 30;
    ps->startLifetime = 0.25f;
    world_.Frames(30);
    EXPECT_TRUE(ps->isPlaying());
    ASSERT_EQ(ps->particleCount(), 8);
    ps->Stop();
    EXPECT_FALSE(ps->isPlaying());
    EXPECT_FALSE(ps->isEmitting());
    // The 8 were born one frame apart. Four frames on, the four youngest are still under the 7.5
    // frames of life.
    world_.Frames(4);
    EXPECT_EQ(ps->particleCount(), 4) << "the four oldest died, none was born";
    EXPECT_FALSE(ps->isStopped()) << "particles are still alive";
    world_.Frames(10);
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_TRUE(ps->isStopped());

    ps->Play();
    world_.Frames(5);
    EXPECT_EQ(ps->particleCount(), 5);
    ps->Pause();
    // One second is four lifetimes, so a particle that still aged would be gone.
    world_.Frames(30);
    EXPECT_EQ(ps->particleCount(), 5) << "paused particles neither age nor die";
    EXPECT_TRUE(ps->isPaused());
    ps->Play();
    // Time picks up where it stopped: one more is born, and the oldest of the six is still under
    // 7.5 frames.
    world_.Frames(1);
    EXPECT_EQ(ps->particleCount(), 6);
    ps->Clear();
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_TRUE(ps->isPlaying()) << "clearing does not stop the emitter";
}

TEST_F(Particles, PlayAndStopReachTheSystemsBelowUnlessToldNot) {
    Open(false);
    ParticleSystem* root = MakeSystem();
    ParticleSystem* child = MakeSystem();
    child->transform()->SetParent(root->transform(), false);
    ParticleSystem* hidden = MakeSystem();
    hidden->transform()->SetParent(child->transform(), false);
    hidden->gameObject()->SetActive(false);
    // Nothing may start by itself, so that each state below follows from a Play or Stop call.
    for (ParticleSystem* ps : {root, child, hidden}) ps->playOnAwake = false;
    root->Stop();
    EXPECT_FALSE(child->isPlaying());
    root->Play(false);
    EXPECT_TRUE(root->isPlaying());
    EXPECT_FALSE(child->isPlaying());
    root->Play();
    EXPECT_TRUE(child->isPlaying());
    EXPECT_TRUE(hidden->isPlaying()) << "an inactive part plays once shown";
    // Calls pass down the hierarchy and not up: the part below stops and the root plays on.
    child->Stop();
    EXPECT_TRUE(root->isPlaying());
    EXPECT_FALSE(hidden->isPlaying());
}

TEST_F(Particles, ANonLoopingSystemFinishesWhenItsLastParticleDies) {
    Open(false);
    ParticleSystem* ps = MakeSystem();
    ps->loop = false;
    ps->duration = 0.5f;
    ps->rateOverTime = 30;
    ps->startLifetime = 0.2f;
    // Frame 20 is at 0.67 s. Emission ended at 0.5 s, but a particle born near the end lives until
    // about 0.7 s, so the system still counts as playing.
    world_.Frames(20);
    EXPECT_TRUE(ps->isPlaying());
    EXPECT_FALSE(ps->isEmitting());
    world_.Frames(10);
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_FALSE(ps->isPlaying());
    EXPECT_TRUE(ps->isStopped());
}

TEST_F(Particles, ParticlesFollowALocalEmitterAndStayPutInWorldSpace) {
    Open(false);
    ParticleSystem* local = MakeSystem();
    ParticleSystem* world = MakeSystem();
    world->simulationSpace = ParticleSystemSimulationSpace::World;
    for (ParticleSystem* ps : {local, world}) {
        ps->rateOverTime = 0;
        ps->AddBurst(0, 1);
        ps->startLifetime = 100;
    }
    // The burst has to be born before the emitters move; otherwise both particles would start at
    // the new place and look alike.
    world_.Frames(1);
    for (ParticleSystem* ps : {local, world}) ps->transform()->set_position({5, 2, 0});
    world_.Frames(1);
    auto* lr = local->gameObject()->GetComponent<ParticleSystemRenderer>();
    auto* wr = world->gameObject()->GetComponent<ParticleSystemRenderer>();
    lr->Build(*camera_);
    wr->Build(*camera_);
    ASSERT_EQ(lr->vertices().size(), 4u);
    ASSERT_EQ(wr->vertices().size(), 4u);
    EXPECT_NEAR((Centre(lr, 0) - Vector3{5, 2, 0}).magnitude(), 0, 1e-4);
    EXPECT_NEAR((Centre(wr, 0) - Vector3{0, 0, 0}).magnitude(), 0, 1e-4);
    EXPECT_EQ(Stats().drawCalls, 1) << "both share the default particle material";
    EXPECT_EQ(Stats().triangles, 4);
}

TEST_F(Particles, TheScalingModeDecidesWhatTheParentsScaleChanges) {
    // The parent scales by 2 and the box is 1 wide, so births reach x = 0.5 unscaled. Hierarchy
    // scales both the square and the shape (2 and 1), Local neither (1 and 0.5), Shape just the
    // place of birth (1 and 1).
    struct Case {
        ParticleSystemScalingMode mode;
        float side;      // of a square, in world units
        float position;  // x of a particle born at the box's corner
    } cases[] = {
        {ParticleSystemScalingMode::Hierarchy, 2, 1},
        {ParticleSystemScalingMode::Local, 1, 0.5f},
        {ParticleSystemScalingMode::Shape, 1, 1},
    };
    Open(false);
    for (const Case& c : cases) {
        GameObject* parent = GameObject::Create("ui");
        parent->transform()->set_localScale({2, 2, 2});
        ParticleSystem* ps = MakeSystem();
        ps->transform()->SetParent(parent->transform(), false);
        ps->scalingMode = c.mode;
        ps->shapeBoxSize = {1, 0, 0};
        ps->rateOverTime = 0;
        ps->startLifetime = 100;
        // Births are spread over the box, so it takes many for one to land within 0.05 of the
        // edge; the last check holds that none lies beyond it.
        ps->Emit(200);
        world_.Frames(1);
        auto* r = ps->gameObject()->GetComponent<ParticleSystemRenderer>();
        r->Build(*camera_);
        ASSERT_EQ(r->vertices().size(), 800u);
        EXPECT_NEAR(r->vertices()[2].position.x - r->vertices()[0].position.x, c.side, 1e-4) << int(c.mode);
        float farthest = 0;
        for (size_t i = 0; i < 200; ++i) farthest = std::max(farthest, std::abs(Centre(r, i).x));
        EXPECT_NEAR(farthest, c.position, 0.05f) << int(c.mode);
        EXPECT_LE(farthest, c.position + 1e-4f) << int(c.mode);
        DestroyImmediate(parent);
    }
}

TEST_F(Particles, GravityAndSpeedMoveParticlesOnScaledTime) {
    Open(false);
    ParticleSystem* ps = MakeSystem();
    ps->simulationSpace = ParticleSystemSimulationSpace::World;
    ps->shapeType = ParticleSystemShapeType::Circle;
    ps->shapeRadius = 0;
    ps->startSpeed = 0;
    ps->gravityModifier = 1;
    ps->rateOverTime = 0;
    ps->AddBurst(0, 1);
    ps->startLifetime = 100;
    Time::timeScale = 0.5f;
    // The first frame brings the burst; the other 60 count 1/60 s each at half speed, so the speed
    // reaches 9.81.
    world_.Frames(61);  // one second of game time after the burst's frame
    ASSERT_EQ(ps->particleCount(), 1);
    EXPECT_NEAR(ps->particles().vy[0], -9.81f, 1e-3);
    // Integrated a step at a time: between the exact 4.905 and one step more.
    EXPECT_LT(ps->particles().py[0], -4.9f);
    // Each step changes the speed and then moves by it: 9.81 / 3600 * (1 + 2 + ... + 60) = 9.81 *
    // 1830 / 3600, about 4.99. Moving first would give about 4.82 and fail the bound of 4.9.
    EXPECT_GT(ps->particles().py[0], -5.1f);
    Time::timeScale = 0;
    const float y = ps->particles().py[0];
    world_.Frames(10);
    EXPECT_EQ(ps->particles().py[0], y) << "frozen time freezes the particles";
    // The time scale is shared by whatever runs next in this process, so it is put back.
    Time::timeScale = 1;
}

TEST_F(Particles, ASeededSystemRepeatsItsEffect) {
    Open(false);
    auto positions = [&](uint32_t seed) {
        ParticleSystem* ps = MakeSystem();
        // A cone with a radius gives births that vary, so the seed has something to change.
        ps->shapeType = ParticleSystemShapeType::Cone;
        ps->shapeRadius = 2;
        ps->startSpeed = 3;
        ps->randomSeed = seed;
        ps->rateOverTime = 0;
        ps->AddBurst(0, 10);
        world_.Frames(3);
        // Copied before the system is destroyed, and just the first particleCount entries, so that
        // no slot beyond the living is compared.
        std::vector<float> out(ps->particles().px.begin(), ps->particles().px.begin() + ps->particleCount());
        DestroyImmediate(ps->gameObject());
        return out;
    };
    const auto a = positions(7), b = positions(7), c = positions(8);
    ASSERT_EQ(a.size(), 10u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST_F(Particles, ColourAndSizeChangeOverALife) {
    Open(false);
    ParticleSystem* ps = MakeSystem();
    ps->rateOverTime = 0;
    ps->startLifetime = 1;
    ps->startColor = {1, 0.5f, 0, 1};
    ps->colorOverLifetimeEnabled = true;
    ps->colorOverLifetimeStart = {1, 1, 1, 1};
    ps->colorOverLifetimeEnd = {1, 1, 1, 0};
    ps->sizeOverLifetimeEnabled = true;
    ps->sizeOverLifetimeStart = 1;
    ps->sizeOverLifetimeEnd = 3;
    ps->Emit(1);
    // Halfway, size has gone from 1 to 2 on its way to 3, and alpha from 1 to 0.5, or 128. Green
    // stays at the start colour's 0.5, also 128, because the colour over life multiplies it by 1.
    world_.Frames(15);  // half a life
    auto* r = ps->gameObject()->GetComponent<ParticleSystemRenderer>();
    r->Build(*camera_);
    ASSERT_EQ(r->vertices().size(), 4u);
    const Vertex* v = r->vertices().data();
    EXPECT_NEAR(v[2].position.x - v[0].position.x, 2, 1e-3);
    EXPECT_NEAR(v[0].color.r, 255, 1);
    EXPECT_NEAR(v[0].color.g, 128, 1);
    EXPECT_NEAR(v[0].color.a, 128, 1);
}

TEST_F(Particles, TheRendererDrawsNothingWithoutItsSystemAndCullsWhatItCannotSee) {
    Open(false);
    GameObject* lone = GameObject::Create("no system");
    lone->AddComponent<ParticleSystemRenderer>();
    // The camera sees 8 units to each side, so x = 100 is far outside.
    ParticleSystem* far = MakeSystem({100, 0, 0});
    far->rateOverTime = 30;
    world_.Frames(5);
    EXPECT_EQ(Stats().drawn, 0);
    // The renderer without a system counts as culled too, together with the far one.
    EXPECT_EQ(Stats().culled, 2);
    EXPECT_EQ(Stats().drawCalls, 0);
    EXPECT_EQ(far->particleCount(), 5) << "an unseen system still simulates";
}
