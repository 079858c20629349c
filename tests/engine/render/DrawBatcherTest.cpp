// Batching on the null device: what merges, what breaks a batch, and bad indices.
#include <gtest/gtest.h>

#include "engine/render/DrawBatcher.h"
#include "tests/engine/render/RenderFixture.h"

using namespace engine;

// Quads merge only with the run just before them, never with an earlier run of equal state.
// Turning a, b, a, b into two calls would change what covers what, so four calls are wanted there.
TEST(DrawBatcher, MergesRunsOfOneStateAndKeepsTheOrder) {
    auto device = CreateNullDevice();
    DrawBatcher batcher(*device);
    Vertex q[4];
    render_test::PixelQuad(q, 0, 0, 1, 1, {});
    DrawState a, b;
    a.texture = 1;
    b.texture = 2;
    struct Case {
        const char* what;
        std::vector<DrawState> states;
        int calls;
    } cases[] = {
        {"one state", {a, a, a, a}, 1},
        {"alternating", {a, b, a, b}, 4},
        {"two runs", {a, a, b, b}, 2},
    };
    for (const Case& c : cases) {
        // The device outlives the cases, so its counts must start again here or each case would
        // add to the last.
        device->BeginFrame();
        for (const auto& s : c.states) batcher.AddQuad(s, q);
        batcher.Flush();
        EXPECT_EQ(device->stats().drawCalls, c.calls) << c.what;
    }
    DrawState clipped = a;
    clipped.scissor = {true, 0, 0, 5, 5};
    DrawState blended = a;
    blended.blend = BlendMode::Additive;
    DrawState material = a;
    material.materialKey = 7;
    DrawState masked = a;
    masked.stencil = StencilMode::Equal;
    // Each variant keeps a's texture and differs in one field, so the second call can come from
    // that field alone.
    for (const DrawState& other : {clipped, blended, material, masked}) {
        device->BeginFrame();
        batcher.AddQuad(a, q);
        batcher.AddQuad(other, q);
        batcher.Flush();
        EXPECT_EQ(device->stats().drawCalls, 2);
    }
}

TEST(DrawBatcher, IndicesPastTheVerticesAreDroppedNotRead) {
    auto device = CreateNullDevice();
    DrawBatcher batcher(*device);
    Vertex v[3];
    // Index 99 is past the three vertices. Without it 0, 1, 2, 0, 1, 2, 1 remain: two whole
    // triangles and one index over, which agrees with the count of 2.
    const uint32_t indices[] = {0, 1, 2, 0, 1, 99, 2, 1};
    batcher.Add(DrawState{}, v, indices);
    batcher.Flush();
    EXPECT_EQ(device->stats().triangles, 2);
    // With no vertices no index is valid, so the call count stays at the 1 left by the first
    // flush.
    batcher.Add(DrawState{}, {}, indices);
    batcher.Flush();
    EXPECT_EQ(device->stats().drawCalls, 1);
}

TEST(NullDevice, KeepsCountsAndRefusesWhatAGpuWould) {
    auto device = CreateNullDevice();
    EXPECT_TRUE(device->isNull());
    auto t = device->CreateTexture(4, 4, nullptr, TextureFilter::Point, TextureWrap::Clamp);
    EXPECT_NE(t, 0u);
    EXPECT_EQ(device->CreateTexture(device->maxTextureSize() + 1, 1, nullptr, TextureFilter::Point,
                                    TextureWrap::Clamp),
              0u);
    TextureId colour = 0;
    auto target = device->CreateTarget(8, 8, &colour);
    // The target brings its own colour texture, so t and that one make 2.
    EXPECT_EQ(device->stats().textures, 2);
    device->DestroyTarget(target);
    device->DestroyTexture(t);
    // Destroying the same id twice must not lower the count a second time.
    device->DestroyTexture(t);
    EXPECT_EQ(device->stats().textures, 0);
    EXPECT_EQ(device->stats().targets, 0);
}
