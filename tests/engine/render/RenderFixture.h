/*
 * Each test gets a fresh window, then a device, then the shader library and batcher built on that
 * device. State turns a shader name into a draw state, Quad queues geometry in the batcher, and
 * Read flushes the queue before copying the pixels out. PixelAt and Near then pick a pixel and
 * compare it with a tolerance. PixelAt and Near need no fixture, so tests that draw in other ways
 * can use them too.
 */
#pragma once
// A headless 64x64 window with the GL ES device on it, and helpers to draw quads and
// read pixels back, for tests of what the device really puts on screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/platform/Window.h"
#include "engine/render/DrawBatcher.h"
#include "engine/render/GraphicsDevice.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/ShaderLibrary.h"

namespace render_test {

constexpr int kSize = 64;

// A quad covering pixels [x0, x1) x [y0, y1) under a pixel-space projection.
inline void PixelQuad(engine::Vertex (&q)[4], float x0, float y0, float x1, float y1, engine::Color32 c) {
    q[0] = {{x0, y0, 0}, {0, 0}, c};
    q[1] = {{x0, y1, 0}, {0, 1}, c};
    q[2] = {{x1, y1, 0}, {1, 1}, c};
    q[3] = {{x1, y0, 0}, {1, 0}, c};
}

// Rows are tightly packed at four bytes a pixel: in a 64-wide image (2, 1) starts at byte (64 + 2)
// * 4 = 264. Coordinates are not checked, so callers must stay inside the image.
inline engine::Color32 PixelAt(const engine::Image& img, int x, int y) {
    const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

class GlFixture : public ::testing::Test {
protected:
    void SetUp() override {
        engine::WindowOptions o;
        o.width = o.height = kSize;
        o.mode = engine::WindowMode::Headless;
        std::string error;
        window_ = engine::Window::Open(o, &error);
        ASSERT_TRUE(window_) << error;
        // The device comes after the window, because GL ES calls need the window's context.
        device_ = engine::CreateGlesDevice(&error);
        ASSERT_TRUE(device_) << error;
        shaders_ = std::make_unique<engine::ShaderLibrary>(*device_);
        batcher_ = std::make_unique<engine::DrawBatcher>(*device_);
        device_->BindTarget(0, kSize, kSize);
        // One unit is one pixel here, so the corners given to Quad are pixel edges.
        device_->SetViewProjection(engine::Matrix4x4::Ortho(0, kSize, 0, kSize, -1, 1));
    }
    // Reverse order of SetUp: the batcher and shader library were built on a reference to the
    // device, and the device needs the window's context.
    void TearDown() override {
        batcher_.reset();
        shaders_.reset();
        device_.reset();
        window_.reset();
    }

    engine::DrawState State(const std::string& shader = "Sprites/Default") {
        engine::DrawState s;
        s.program = shaders_->Program(shader);
        s.blend = shaders_->Resolve(shader).blend;
        s.uniforms = shaders_->Resolve(shader).defaults;
        return s;
    }
    void Quad(const engine::DrawState& s, float x0, float y0, float x1, float y1, engine::Color32 c) {
        engine::Vertex q[4];
        PixelQuad(q, x0, y0, x1, y1, c);
        batcher_->AddQuad(s, q);
    }
    engine::Image Read() {
        // Quads are only queued until now; without the flush the read could miss them.
        batcher_->Flush();
        engine::Image img;
        img.width = img.height = kSize;
        EXPECT_TRUE(device_->ReadPixels(0, 0, kSize, kSize, img.rgba));
        return img;
    }
    static engine::Color32 At(const engine::Image& img, int x, int y) { return PixelAt(img, x, y); }

    std::unique_ptr<engine::Window> window_;
    std::unique_ptr<engine::GraphicsDevice> device_;
    std::unique_ptr<engine::ShaderLibrary> shaders_;
    std::unique_ptr<engine::DrawBatcher> batcher_;
};

// Colours within `tolerance` per channel.
inline ::testing::AssertionResult Near(engine::Color32 got, engine::Color32 want, int tolerance = 2) {
    // Taking int parameters keeps the difference from wrapping as bytes would. The bound is
    // inclusive: 253 against 255 passes at tolerance 2.
    auto d = [](int a, int b) { return a > b ? a - b : b - a; };
    if (d(got.r, want.r) <= tolerance && d(got.g, want.g) <= tolerance && d(got.b, want.b) <= tolerance &&
        d(got.a, want.a) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << int(got.r) << "," << int(got.g) << "," << int(got.b) << ","
                                         << int(got.a) << ") want (" << int(want.r) << "," << int(want.g) << ","
                                         << int(want.b) << "," << int(want.a) << ")";
}

}  // namespace render_test
