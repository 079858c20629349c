// Particle systems, lines and trails driven from a real Lua script through the bindings:
// made with AddComponent, set up by field and method, played on the frame loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/lua/LuaBindings.h"
#include "engine/lua/LuaRuntime.h"
#include "engine/render/SceneRenderer.h"
#include "tests/support/BoundScripts.h"
#include "tests/support/TestWorld.h"

namespace {

// Drives a particle system, a line and a trail from Lua against a null render device. The fixture
// creates the renderer first and installs a presenter that renders a frame whenever the world
// presents one. The test alternates script chunks with single frames: a chunk changes the effects,
// a frame lets them advance, and the next chunk checks the outcome. The globals fx, line and trail
// carry the components from chunk to chunk, so the chunks depend on running in this order.
class EffectsScript : public ::testing::Test {
protected:
    EffectsScript() {
        engine::SceneRenderer::Create(engine::CreateNullDevice());
        world.engine().SetPresenter([] { engine::SceneRenderer::Instance()->RenderFrame(); });
    }
    // The presenter goes first because its lambda asks for the renderer instance on each call, and
    // a frame presented after Destroy would reach for one that is gone.
    ~EffectsScript() override {
        world.engine().SetPresenter(nullptr);
        engine::SceneRenderer::Destroy();
    }
    void Ok(const std::string& code) { EXPECT_TRUE(scripts.Run(code)); }

    testing_support::BoundScripts scripts;
    // Must stay declared below scripts: members initialise in declaration order, and this
    // reference binds to a member of scripts.
    testing_support::TestWorld& world = scripts.world;
};

}  // namespace

TEST_F(EffectsScript, AScriptPlaysStopsAndClearsAnEffectAndDrawsALineAndATrail) {
    Ok(R"(
        local go = Engine.GameObject.New("snow")
        fx = go:AddComponent("ParticleSystem")
        go:AddComponent("ParticleSystemRenderer")
        assert(fx.isPlaying, "plays on awake")
        fx.rateOverTime = 0
        fx:AddBurst(0, 12)
        fx.startLifetime = 10
        fx.maxParticles = 100
        fx.simulationSpace = Engine.ParticleSystem.ParticleSystemSimulationSpace.World
        fx.shapeType = Engine.ParticleSystem.ParticleSystemShapeType.Circle
        fx.startColor = Engine.Color.New(1, 1, 1, 0.5)
        assert(fx.burstCount == 1)

        line = Engine.GameObject.New("gizmo"):AddComponent("LineRenderer")
        line.positionCount = 2
        line:SetPosition(0, Engine.Vector3.New(-1, 0, 0))
        line:SetPosition(1, Engine.Vector3.New(1, 0, 0))
        assert(line:GetPosition(1) == Engine.Vector3.New(1, 0, 0))
        line:SetPositions({Engine.Vector3.New(0, 0, 0), Engine.Vector3.New(1, 1, 0), Engine.Vector3.New(2, 0, 0)})
        assert(line.positionCount == 3)
        line.useWorldSpace = false
        line.loop = true
        line.startWidth = 0.2
        line.endColor = Engine.Color.New(0, 1, 0, 1)

        trail = Engine.GameObject.New("finger"):AddComponent("TrailRenderer")
        trail.time = 2
        trail.minVertexDistance = 0.05
    )");
    // With the rate at 0, the burst of 12 at time 0 is the one source of particles, and their
    // lifetime of 10 keeps them alive for the count.
    world.Frames(1);
    Ok(R"(
        assert(fx.particleCount == 12, "the burst: " .. fx.particleCount)
        fx:Stop()
        assert(not fx.isPlaying and not fx.isEmitting)
        assert(fx.particleCount == 12, "stopped particles live on")
        fx:Clear()
        assert(fx.particleCount == 0 and fx.isStopped)
        fx:Play()
        fx:Emit(3)
        assert(fx.particleCount == 3)
        assert(trail.positionCount == 1)
        trail.transform.position = Engine.Vector3.New(3, 0, 0)
    )");
    // The trail moved 3 units, well past its minVertexDistance of 0.05, so this frame adds a
    // second point to the first.
    world.Frames(1);
    Ok(R"(
        assert(trail.positionCount == 2)
        trail:Clear()
        assert(trail.positionCount == 0)
    )");
}
