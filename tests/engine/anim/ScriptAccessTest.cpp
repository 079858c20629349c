// Physics queries and animators driven from a real Lua script, through the class registry.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "engine/anim/Animator.h"
#include "engine/anim/AnimatorOverrideController.h"
#include "engine/lua/LuaBindings.h"
#include "engine/lua/LuaRuntime.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/BoxCollider2D.h"
#include "engine/physics/SphereCollider.h"
#include "engine/scene/GameObject.h"
#include "tests/support/TestWorld.h"

using namespace engine;

namespace {
// Each test runs Lua against a live world. Script errors reach the fixture through the sink, so a
// failing assert inside a script shows up as a test failure with its Lua message.
class ScriptAccessTest : public ::testing::Test {
protected:
    ScriptAccessTest() {
        // The sink goes in before the bindings open, so an error reported while they load is
        // already recorded.
        rt.SetErrorSink([this](const std::string& m) { errors.push_back(m); });
        lua::OpenBindings(rt);
    }
    // Makes a native object visible to the next scripts as a global. PushObject leaves one value
    // on the stack and lua_setglobal pops it, so the stack stays level.
    void Set(const char* name, Object* o) {
        lua::PushObject(rt.state(), o);
        lua_setglobal(rt.state(), name);
    }
    // Runs a script and fails the test with the newest message if it does not finish. The check is
    // an EXPECT, so the C++ lines after the script still run.
    void Ok(const std::string& code) {
        EXPECT_TRUE(rt.DoString(code)) << (errors.empty() ? "" : errors.back());
    }

    // Declared before the runtime, so the world exists when the bindings open and is destroyed
    // only after the Lua state.
    testing_support::TestWorld world{0.1f};
    lua::LuaRuntime rt;
    std::vector<std::string> errors;
};

TEST_F(ScriptAccessTest, ScriptsQueryBothPhysicsAndAddCollidersAtRunTime) {
    GameObject* npc = GameObject::Create("Npc");
    Set("npc", npc);
    GameObject* ground = GameObject::Create("Ground");
    ground->set_tag("MapDragger");
    // One unit high and centred on the origin, so its top face is at y = 0.5, the height the
    // second hit must report.
    ground->AddComponent<BoxCollider>()->size = {100, 1, 100};
    GameObject* tower = GameObject::Create("Tower");
    tower->transform()->set_position({0, 3, 0});
    tower->AddComponent<SphereCollider>();
    // The 2D box is 2 by 2 and shifted up by 0.25, so it covers y from -0.75 to 1.25: 1.1 and -0.7
    // are inside, 1.5 is not. The zero direction turns the 2D raycast into a point test. The 3D
    // ray starts at y = 10 and meets the sphere's top at 3.5, hence distance 6.5, before the
    // ground. A 2D miss is a hit with a nil collider, while a 3D miss is nil itself.
    Ok(R"(
        local box = npc:AddComponent("BoxCollider2D")
        box.size = Engine.Vector2.New(2, 2)
        box.offset = Engine.Vector2.New(0, 0.25)
        local hit = Engine.Physics2D.Raycast(Engine.Vector3.New(0.5, 1.1, 0), Engine.Vector3.New(0, 0, 0))
        assert(hit.collider == box, "point inside the box")
        assert(hit.transform == npc.transform)
        local miss = Engine.Physics2D.Raycast(Engine.Vector3.New(0.5, 1.5, 0), Engine.Vector3.zero())
        assert(miss.collider == nil, "above the box")
        assert(Engine.Physics2D.OverlapPoint(Engine.Vector3.New(0, -0.7, 0)) == box)

        local ray = Engine.Ray.New(Engine.Vector3.New(0, 10, 0), Engine.Vector3.New(0, -2, 0))
        assert(ray.direction.y == -1, "kept at unit length")
        local hits = Engine.Physics.RaycastAll(ray)
        assert(hits.Length == 2, "two hits, got " .. hits.Length)  -- a native list: 0-based
        assert(hits[0].transform.gameObject.name == "Tower")
        assert(math.abs(hits[0].distance - 6.5) < 1e-4)
        assert(hits[1].collider.gameObject.tag == "MapDragger")
        assert(math.abs(hits[1].point.y - 0.5) < 1e-4 and hits[1].normal.y > 0.99)
        local first = Engine.Physics.Raycast(ray, 100, Engine.Physics.DefaultRaycastLayers)
        assert(first.transform.gameObject.name == "Tower")
        assert(Engine.Physics.Raycast(ray, 1) == nil, "a miss is nil")
    )");
    // The component the script added by class name is the same one that native code finds by type.
    EXPECT_NE(npc->GetComponent<BoxCollider2D>(), nullptr);
}

TEST_F(ScriptAccessTest, ScriptsDriveAnimatorsAndOverrideControllers) {
    GameObject* go = GameObject::Create("Hero");
    auto* animator = go->AddComponent<Animator>();
    auto ctrl = std::make_shared<RuntimeAnimatorController>();
    // The only transition leaves from any state and needs WALK, so reaching Walk proves that the
    // trigger got through.
    ctrl->document =
        R"({"parameters": [{"name": "Direction", "type": "Int"}, {"name": "WALK", "type": "Trigger"}],
      "states": [{"name": "Idle", "clip": "IDLE_0"}, {"name": "Walk", "clip": "WALK_0"}],
      "anyState": [{"to": "Walk", "conditions": [{"parameter": "WALK"}]}]})";
    animator->runtimeAnimatorController.Set(ctrl.get());
    Set("animator", animator);
    // The parameter is written by hash and read by name, then the other way round, so both must
    // lead to the same slot. The value 2 must also survive the swap to the override.
    Ok(R"(
        local id = Engine.Animator.StringToHash("Direction")
        animator:SetInteger(id, 6)
        assert(animator:GetInteger("Direction") == 6)
        animator:SetInteger("Direction", 2)
        assert(animator:GetInteger(id) == 2)
        override = Engine.AnimatorOverrideController.New()
        override.runtimeAnimatorController = animator.runtimeAnimatorController
        animator.runtimeAnimatorController = override
        assert(animator:GetInteger("Direction") == 2, "an override of the same controller keeps the parameters")
        animator:SetTrigger("WALK")
    )");
    world.Frames(1);
    EXPECT_EQ(animator->currentStateName(), "Walk");
    lua_gc(rt.state(), LUA_GCCOLLECT);
    world.Frames(1);
    // The animator keeps the override the script made alive.
    EXPECT_NE(dynamic_cast<AnimatorOverrideController*>(animator->runtimeAnimatorController.get()), nullptr);
    Ok(R"(
        assert(animator.currentStateName == "Walk")
        animator:Play("Idle")
    )");
    // Idle holds for this frame only because the earlier transition used up WALK; a trigger still
    // set would lead back to Walk through anyState.
    world.Frames(1);
    EXPECT_EQ(animator->currentStateName(), "Idle");
}
}  // namespace
