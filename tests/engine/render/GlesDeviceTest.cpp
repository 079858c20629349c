// What the GL ES device really draws, read back from a headless context.
#include <gtest/gtest.h>

#include "engine/core/Debug.h"
#include "tests/engine/render/GoldenImage.h"
#include "tests/engine/render/RenderFixture.h"

using engine::BlendMode;
using engine::Color32;
using render_test::GlFixture;
using render_test::kSize;
using render_test::Near;

namespace {
const Color32 kRed{255, 0, 0, 255};
const Color32 kBlue{0, 0, 255, 255};
const engine::Color kBlueClear{0, 0, 1, 1};
}  // namespace

// The far edges are exclusive: 16 to 48 fills pixels 16 to 47, so the probes at 15 and 48 must
// still show the clear colour. A shift of one pixel sideways fails.
TEST_F(GlFixture, DrawsAQuadOverTheClearedScreenWhereAsked) {
    device_->Clear(kBlueClear, true, true);
    Quad(State(), 16, 16, 48, 48, kRed);
    auto img = Read();
    EXPECT_TRUE(Near(At(img, 16, 16), kRed));
    EXPECT_TRUE(Near(At(img, 47, 47), kRed));
    EXPECT_TRUE(Near(At(img, 15, 32), kBlue));
    EXPECT_TRUE(Near(At(img, 48, 32), kBlue));
    EXPECT_TRUE(Near(At(img, 32, 5), kBlue));
}

TEST_F(GlFixture, BlendModesMixWithWhatIsBelow) {
    // Red at alpha 128 over opaque blue, worked out per mode. Alpha gives red 255 * 128 / 255 =
    // 128 and blue 255 * 127 / 255 = 127. Premultiplied adds red unscaled, so it stays 255.
    // Additive keeps the blue at 255. Multiply has no colour channel where both are above zero, so
    // it gives black. Opaque also replaces the alpha; the other modes leave it at 255.
    struct Case {
        BlendMode mode;
        Color32 want;
    } cases[] = {
        {BlendMode::Opaque, {255, 0, 0, 128}},
        {BlendMode::Alpha, {128, 0, 127, 255}},
        {BlendMode::Premultiplied, {255, 0, 127, 255}},
        {BlendMode::Additive, {128, 0, 255, 255}},
        {BlendMode::Multiply, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        device_->Clear(kBlueClear, true, true);
        auto s = State();
        s.blend = c.mode;
        Quad(s, 0, 0, kSize, kSize, {255, 0, 0, 128});
        auto img = Read();
        EXPECT_TRUE(Near(At(img, 32, 32), c.want)) << "blend mode " << int(c.mode);
    }
}

TEST_F(GlFixture, ScissorKeepsTheDrawInsideItsRectangle) {
    device_->Clear(kBlueClear, true, true);
    auto s = State();
    // Covers columns 0 to 19, so column 20 is the first one left alone.
    s.scissor = {true, 0, 0, 20, 64};
    Quad(s, 0, 0, kSize, kSize, kRed);
    auto img = Read();
    EXPECT_TRUE(Near(At(img, 19, 10), kRed));
    EXPECT_TRUE(Near(At(img, 20, 10), kBlue));
}

TEST_F(GlFixture, AStencilMaskLimitsWhatIsDrawnAfterIt) {
    device_->Clear(kBlueClear, true, true);
    auto mask = State();
    // The mask must be drawn first: the Equal quad covers the whole screen and is kept just where
    // the left 32 columns were marked.
    mask.stencil = engine::StencilMode::Write;
    Quad(mask, 0, 0, 32, kSize, {255, 255, 255, 255});
    auto masked = State();
    masked.stencil = engine::StencilMode::Equal;
    Quad(masked, 0, 0, kSize, kSize, kRed);
    auto img = Read();
    EXPECT_TRUE(Near(At(img, 10, 10), kRed)) << "inside the mask";
    EXPECT_TRUE(Near(At(img, 40, 10), kBlue)) << "outside the mask; the mask itself writes no colour";
}

TEST_F(GlFixture, TexturesAreSampledBottomRowFirst) {
    // 2x2: bottom row red, green; top row blue, white.
    const uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    auto tex = device_->CreateTexture(2, 2, pixels, engine::TextureFilter::Point, engine::TextureWrap::Clamp);
    ASSERT_NE(tex, 0u);
    auto s = State();
    s.texture = tex;
    // White vertices leave the texels' colours as they are, and each texel of the 2x2 texture
    // fills 32x32 pixels, so the four probes lie well inside one each.
    Quad(s, 0, 0, kSize, kSize, {255, 255, 255, 255});
    auto img = Read();
    EXPECT_TRUE(Near(At(img, 5, 5), kRed));
    EXPECT_TRUE(Near(At(img, 60, 5), {0, 255, 0, 255}));
    EXPECT_TRUE(Near(At(img, 5, 60), kBlue));
    EXPECT_TRUE(Near(At(img, 60, 60), {255, 255, 255, 255}));
    device_->DestroyTexture(tex);
    EXPECT_EQ(device_->stats().textures, 0);
}

TEST_F(GlFixture, ConsecutiveDrawsOfOneStateAreOneCall) {
    uint8_t white[4] = {255, 255, 255, 255};
    auto a = device_->CreateTexture(1, 1, white, engine::TextureFilter::Point, engine::TextureWrap::Clamp);
    auto b = device_->CreateTexture(1, 1, white, engine::TextureFilter::Point, engine::TextureWrap::Clamp);
    device_->BeginFrame();
    auto s = State();
    for (int i = 0; i < 100; ++i) Quad(s, float(i % 60), 0, float(i % 60 + 4), 4, kRed);
    // Quads still waiting in the batcher are not in the stats, so flush before reading them.
    batcher_->Flush();
    EXPECT_EQ(device_->stats().drawCalls, 1);
    EXPECT_EQ(device_->stats().triangles, 200);
    device_->BeginFrame();
    for (int i = 0; i < 10; ++i) {
        s.texture = i % 2 ? a : b;
        Quad(s, 0, 0, 4, 4, kRed);
    }
    batcher_->Flush();
    EXPECT_EQ(device_->stats().drawCalls, 10) << "a texture change breaks the batch, order kept";
}

TEST_F(GlFixture, AShaderThatDoesNotBuildDrawsMagentaWithOneWarning) {
    // Has to be in place before the shader is first tried, or its one warning would be missed.
    engine::DebugCapture console;
    shaders_->Add({"Game/Broken", "", "#version 300 es\nthis is not glsl", BlendMode::Alpha, {}});
    EXPECT_FALSE(shaders_->IsSupported("Game/Broken"));
    device_->Clear(kBlueClear, true, true);
    Quad(State("Game/Broken"), 0, 0, kSize, kSize, kRed);
    // Drawn twice, after IsSupported has already asked about it, to show that the failure is
    // reported once and not at each use.
    Quad(State("Game/Broken"), 0, 0, kSize, kSize, kRed);
    Quad(State("No/Such Shader"), 0, 0, 8, 8, kRed);
    auto img = Read();
    EXPECT_TRUE(Near(At(img, 32, 32), {255, 0, 255, 255}));
    int broken = 0, missing = 0;
    for (const auto& line : console.Texts()) {
        broken += line.find("\"Game/Broken\" does not build") != std::string::npos;
        missing += line.find("\"No/Such Shader\" not found") != std::string::npos;
    }
    EXPECT_EQ(broken, 1);
    EXPECT_EQ(missing, 1);
}

TEST_F(GlFixture, BuiltInShadersBuildAndTheClipBoxClips) {
    for (const auto& name : engine::ShaderLibrary::BuiltinNames())
        EXPECT_TRUE(shaders_->IsSupported(name)) << name;
    device_->Clear(kBlueClear, true, true);
    // The loop below sets just the X bounds, 10 to 30 in pixels; the default Y bounds have to let
    // row 5 through for the middle probe to be red.
    auto s = State("Custom/ClipRect");
    for (auto& u : s.uniforms) {
        if (u.name == "_MinX") u.value[0] = 10;
        if (u.name == "_MaxX") u.value[0] = 30;
    }
    Quad(s, 0, 0, kSize, kSize, kRed);
    auto img = Read();
    EXPECT_TRUE(Near(At(img, 5, 5), kBlue));
    EXPECT_TRUE(Near(At(img, 20, 5), kRed));
    EXPECT_TRUE(Near(At(img, 40, 5), kBlue));
}

TEST_F(GlFixture, DissolveRemovesMoreAsTheAmountGrows) {
    // Counts the pixels the quad still covers: drawn red has no blue, while the clear colour has
    // 255, so 128 parts them.
    auto covered = [&](float amount) {
        device_->Clear(kBlueClear, true, true);
        auto s = State("Custom/Dissolve");
        for (auto& u : s.uniforms)
            if (u.name == "_node_9766") u.value[0] = amount;
        Quad(s, 0, 0, kSize, kSize, kRed);
        auto img = Read();
        int n = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) n += At(img, x, y).b < 128;
        return n;
    };
    // The last amount is a little over 1 so that the whole quad is gone. At 0 nothing is removed
    // and the count is 64 * 64 = 4096.
    const int none = covered(0.0f), half = covered(0.5f), all = covered(1.01f);
    EXPECT_EQ(none, kSize * kSize);
    EXPECT_LT(half, none);
    EXPECT_GT(half, 0);
    EXPECT_EQ(all, 0);
}

TEST_F(GlFixture, ARenderTargetIsDrawnIntoAndReadAsATexture) {
    engine::TextureId colour = 0;
    auto target = device_->CreateTarget(16, 16, &colour);
    ASSERT_NE(target, 0u);
    device_->BindTarget(target, 16, 16);
    device_->Clear({0, 1, 0, 1}, true, true);
    std::vector<uint8_t> px;
    // Reads from the bound target, so it must come before the screen is bound again; on failure px
    // may be too short to index below.
    ASSERT_TRUE(device_->ReadPixels(0, 0, 16, 16, px));
    EXPECT_TRUE(Near({px[0], px[1], px[2], px[3]}, {0, 255, 0, 255}));
    // GL leaves sampling a texture undefined while it is attached to the target being drawn into,
    // so the screen is bound before colour is used.
    device_->BindTarget(0, kSize, kSize);
    device_->Clear(kBlueClear, true, true);
    auto s = State();
    s.texture = colour;
    Quad(s, 0, 0, 32, 32, {255, 255, 255, 255});
    auto img = Read();
    EXPECT_TRUE(Near(At(img, 10, 10), {0, 255, 0, 255}));
    EXPECT_TRUE(Near(At(img, 40, 40), kBlue));
    // Destroying the target also frees its colour texture: both counts reach 0 with no
    // DestroyTexture call.
    device_->DestroyTarget(target);
    EXPECT_EQ(device_->stats().targets, 0);
    EXPECT_EQ(device_->stats().textures, 0);
}

TEST_F(GlFixture, TexturesLargerThanTheDeviceTakesAreRefused) {
    const int max = device_->maxTextureSize();
    EXPECT_EQ(device_->CreateTexture(max + 1, 4, nullptr, engine::TextureFilter::Point, engine::TextureWrap::Clamp),
              0u);
    EXPECT_EQ(device_->CreateTexture(0, 4, nullptr, engine::TextureFilter::Point, engine::TextureWrap::Clamp), 0u);
    // Updating or drawing with a texture that is gone touches nothing.
    device_->UpdateTexture(12345, 4, 4, nullptr);
    auto s = State();
    s.texture = 12345;
    Quad(s, 0, 0, 4, 4, kRed);
    Read();
}

TEST_F(GlFixture, PrimitivesLookAsTheyDid) {
    device_->Clear({0.1f, 0.1f, 0.15f, 1}, true, true);
    const uint8_t checker[16] = {255, 255, 255, 255, 40, 40, 40, 255, 40, 40, 40, 255, 255, 255, 255, 255};
    auto tex = device_->CreateTexture(2, 2, checker, engine::TextureFilter::Point, engine::TextureWrap::Repeat);
    auto s = State();
    s.texture = tex;
    engine::Vertex q[4];
    render_test::PixelQuad(q, 4, 4, 28, 28, {255, 255, 255, 255});
    // Runs the 2x2 checker four times across 24 pixels, giving cells 3 pixels wide; this needs the
    // Repeat wrap.
    for (auto& v : q) v.uv = v.uv * 4.0f;
    batcher_->AddQuad(s, q);
    // Overlaps the checker and, in columns 36 to 43, the additive quad drawn after it, so the
    // golden picture depends on the order of these draws.
    Quad(State(), 20, 20, 44, 44, {255, 60, 60, 160});
    auto add = State("Particles/Additive");
    Quad(add, 36, 8, 60, 32, {40, 200, 40, 200});
    // A triangle fan of colours (mesh path).
    engine::Vertex tri[3] = {{{8, 40, 0}, {0, 0}, {255, 0, 0, 255}},
                             {{32, 60, 0}, {0, 0}, {0, 255, 0, 255}},
                             {{56, 40, 0}, {0, 0}, {0, 0, 255, 255}}};
    const uint32_t idx[3] = {0, 1, 2};
    batcher_->Add(State(), tri, idx);
    auto img = Read();
    EXPECT_TRUE(render_test::MatchesGolden(img, "primitives"));
}
