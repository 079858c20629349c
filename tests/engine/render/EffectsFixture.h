/*
 * Sets up a world, a renderer and a main camera, then lets a test step frames and look at the
 * result. A test calls Open first, adds objects with Make and runs world_.Frames; the presenter
 * set in Open draws each frame, and Stats and Screen then read from the renderer. TearDown takes
 * these parts down in the reverse order.
 */
#pragma once
// A scene on the real frame loop (simulated clock) drawn by the scene renderer, on the
// null device or a headless 64x64 GL context, with an orthographic camera 16 units tall
// looking down +z: the fixture of the line, trail and particle tests.
#include <gtest/gtest.h>

#include <memory>

#include "engine/platform/Application.h"
#include "engine/platform/Window.h"
#include "engine/render/Camera.h"
#include "engine/render/SceneRenderer.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"
#include "tests/support/TestWorld.h"

namespace render_test {

class EffectsFixture : public ::testing::Test {
protected:
    void Open(bool gl) {
        engine::Screen::width = 64;
        engine::Screen::height = 64;
        std::string error;
        if (gl) {
            engine::WindowOptions o;
            o.width = o.height = 64;
            o.mode = engine::WindowMode::Headless;
            window_ = engine::Window::Open(o, &error);
            ASSERT_TRUE(window_) << error;
            engine::SceneRenderer::Create(engine::CreateGlesDevice(&error));
        } else {
            engine::SceneRenderer::Create(engine::CreateNullDevice());
        }
        // The renderer is looked up at each call instead of being captured, so it has to exist for
        // as long as the presenter is set.
        world_.engine().SetPresenter([] { engine::SceneRenderer::Instance()->RenderFrame(); });
        engine::GameObject* go = engine::GameObject::Create("Main Camera");
        go->set_tag("MainCamera");
        go->transform()->set_position({0, 0, -10});
        camera_ = go->AddComponent<engine::Camera>();
        camera_->orthographic = true;
        // Half the view's height: 16 units over 64 pixels is 4 pixels a unit, with world (0, 0) at
        // pixel (32, 32).
        camera_->orthographicSize = 8;
        camera_->clearFlags = static_cast<int>(engine::CameraClearFlags::SolidColor);
        camera_->backgroundColor = {0, 0, 0, 1};
    }
    void TearDown() override {
        // The presenter goes first because it calls the renderer; the window goes last because its
        // GL context must outlive the device that the renderer was given.
        world_.engine().SetPresenter(nullptr);
        engine::SceneRenderer::Destroy();
        window_.reset();
    }
    template <class T>
    T* Make(const char* name, engine::Vector3 at = {0, 0, 0}) {
        engine::GameObject* go = engine::GameObject::Create(name);
        // Placed before the component is added, so the component starts out at this position.
        go->transform()->set_position(at);
        return go->AddComponent<T>();
    }
    const engine::FrameStats& Stats() const { return engine::SceneRenderer::Instance()->lastFrame(); }
    engine::Image Screen() {
        engine::Image img;
        EXPECT_TRUE(engine::SceneRenderer::Instance()->ReadScreen(img));
        return img;
    }

    testing_support::TestWorld world_;
    std::unique_ptr<engine::Window> window_;
    engine::Camera* camera_ = nullptr;
};

}  // namespace render_test
