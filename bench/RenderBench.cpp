// The renderer's hot paths beside bare loops doing the same work in the same run:
// 5,000 sprites on scene objects drawn by the scene renderer on a headless GL context
// (culled, sorted, batched, uploaded, drawn, and read back one pixel so the GPU work
// counts) against one vertex buffer filled and drawn with plain GL calls; and 10,000
// particles simulated and turned into quads by a particle system and its renderer
// against a bare structure-of-arrays loop doing the same update and vertex generation,
// both handing their vertices to the null device.
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/assets/AssetKinds.h"
#include "engine/core/Debug.h"
#include "engine/loop/Engine.h"
#include "engine/platform/Application.h"
#include "engine/platform/Window.h"
#include "engine/render/Camera.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/ParticleSystemRenderer.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/ShaderLibrary.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"

using namespace engine;

namespace {
// Serves as window side, viewport and world extent at once, so world coordinates 0 to 256 map
// straight to pixels in both sprite benchmarks.
constexpr int kScreen = 256;
constexpr int kSprites = 5000;
constexpr float kSpriteSide = 8;  // pixels, one world unit per pixel
constexpr int kParticles = 10000;
constexpr float kStep = 1.0f / 60.0f;

// The headless context, opened once per process (every benchmark draws into it).
Window* SharedWindow() {
    // The initializer runs on the first call only. A null result is kept too, so after a failed
    // open each later call returns null without trying again, and the callers have to check for
    // it.
    static std::unique_ptr<Window> window = [] {
        WindowOptions o;
        o.width = o.height = kScreen;
        o.mode = WindowMode::Headless;
        std::string error;
        return Window::Open(o, &error);
    }();
    return window.get();
}

// The fixed seed gives every call the same sequence, so the scene benchmark and the plain GL one
// draw their quads at identical places.
std::vector<Vector3> SpritePositions() {
    std::mt19937 rng(42);
    // Centres lie between 4 and 252, so a quad reaching 4 units each way stays inside 0 to 256 and
    // none is cut by the screen edge.
    std::uniform_real_distribution<float> at(kSpriteSide / 2, kScreen - kSpriteSide / 2);
    std::vector<Vector3> out(kSprites);
    for (auto& p : out) p = {at(rng), at(rng), 0};
    return out;
}

// Builds an opaque white 8 by 8 texture in PNG form. Its pixels equal the raw texels the GL
// baseline uploads, so both sample the same image.
std::shared_ptr<Texture2D> WhiteTexture() {
    Image img;
    img.width = img.height = 8;
    img.rgba.assign(8 * 8 * 4, 255);
    auto t = std::make_shared<Texture2D>();
    t->width = t->height = 8;
    t->encoded = ImageCodec::EncodePng(img);
    return t;
}

// Adds a camera object to the running engine, so Engine::Create has to come first. The caller gets
// a plain pointer and does not delete it.
Camera* MakeCamera(float size, Vector3 at) {
    GameObject* go = GameObject::Create("Main Camera");
    go->transform()->set_position(at);
    auto* cam = go->AddComponent<Camera>();
    cam->orthographic = true;
    cam->orthographicSize = size;
    cam->clearFlags = static_cast<int>(CameraClearFlags::SolidColor);
    return cam;
}

void BM_SceneSprites5000Gl(benchmark::State& state) {
    Debug::SetEcho(false);
    // Checked before the engine and renderer exist, so the early return leaves nothing to tear
    // down.
    if (!SharedWindow()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    Screen::width = Screen::height = kScreen;
    Engine::Create();
    std::string error;
    SceneRenderer& renderer = SceneRenderer::Create(CreateGlesDevice(&error));
    // Half of 256 is 128, used for both the size and the centre. With the size as half the view
    // height, the camera covers 0 to 256 on each axis, the same area as the baseline's Ortho
    // matrix.
    MakeCamera(kScreen / 2.0f, {kScreen / 2.0f, kScreen / 2.0f, -10});
    auto texture = WhiteTexture();
    auto sprite = std::make_shared<Sprite>();
    // The sprite gets a raw pointer to the texture, and each renderer below gets a raw pointer to
    // the sprite. The two local shared pointers hold the ownership, and they must outlive the
    // frames; they are released only when the function returns, after Engine::Shutdown.
    sprite->texture = texture.get();
    sprite->rect = {0, 0, 8, 8};
    // At one pixel per unit the 8 by 8 rect becomes 8 world units wide, which matches kSpriteSide
    // in the baseline.
    sprite->pixelsPerUnit = 1;
    for (const Vector3& p : SpritePositions()) {
        GameObject* go = GameObject::Create("sprite");
        go->transform()->set_position(p);
        go->AddComponent<SpriteRenderer>()->sprite = sprite.get();
    }
    std::vector<uint8_t> pixel;
    for (auto _ : state) {
        renderer.RenderFrame();
        renderer.device().ReadPixels(0, 0, 1, 1, pixel);
        benchmark::DoNotOptimize(pixel.data());
    }
    // These two values describe the last frame alone, not a sum over the iterations, and are read
    // while the renderer still exists.
    state.counters["draw_calls"] = renderer.lastFrame().drawCalls;
    state.counters["drawn"] = renderer.lastFrame().drawn;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Teardown runs in the reverse order of creation: the renderer goes before the engine. The
    // shared window stays open for the next benchmark.
    SceneRenderer::Destroy();
    Engine::Shutdown();
}
// Wall time is measured because the thread may wait for the GPU at the read-back, and CPU time
// would leave that wait out. The fps rate uses the same clock.
BENCHMARK(BM_SceneSprites5000Gl)->Unit(benchmark::kMillisecond)->UseRealTime();

// Returns a shader object that the caller has to delete. The null length array tells GL that the
// source ends at its zero byte.
GLuint CompileStage(GLenum kind, const std::string& source) {
    GLuint s = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

// The same quads from one vertex buffer: each frame the corners are written from the
// sprites' positions into one array, uploaded, and drawn in one call with the sprite
// shader, the texture and alpha blending, then one pixel is read back.
void BM_BaselineGlQuads5000(benchmark::State& state) {
    if (!SharedWindow()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    const ShaderSource* sprite = ShaderLibrary::FindBuiltin("Sprites/Default");
    GLuint program = glCreateProgram();
    GLuint vs = CompileStage(GL_VERTEX_SHADER, ShaderLibrary::CommonVertexStage());
    GLuint fs = CompileStage(GL_FRAGMENT_SHADER, sprite->fragment);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Attribute locations take effect only at the next link, so they are bound before
    // glLinkProgram. The numbers 0, 1 and 2 must match the glVertexAttribPointer calls below.
    glBindAttribLocation(program, 0, "a_position");
    glBindAttribLocation(program, 1, "a_uv");
    glBindAttribLocation(program, 2, "a_color");
    glLinkProgram(program);
    // A shader that is still attached is only marked for deletion here; GL frees it once the
    // program itself is deleted at the end.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLuint vao, vbo, ibo, tex;
    glGenVertexArrays(1, &vao);
    // Bound before the index buffer and the attribute setup, because the vertex array object
    // records both. The draw call in the loop then needs no further setup.
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ibo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
    // With a buffer bound to GL_ARRAY_BUFFER, GL reads the pointer argument as a byte offset into
    // that buffer, hence the cast.
    auto at = [](size_t offset) { return reinterpret_cast<void*>(offset); };
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), at(offsetof(Vertex, position)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), at(offsetof(Vertex, uv)));
    // GL_TRUE normalizes the four colour bytes, so 255 reaches the shader as 1.0.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), at(offsetof(Vertex, color)));
    // The index pattern never changes: uploaded once.
    std::vector<uint32_t> indices(kSprites * 6);
    for (uint32_t i = 0; i < kSprites; ++i) {
        const uint32_t b = i * 4;
        // Two triangles share the diagonal from corner 0 to corner 2. Sprite 1 has b = 4 and gets
        // 4, 5, 6 and 6, 7, 4.
        const uint32_t q[6] = {b, b + 1, b + 2, b + 2, b + 3, b};
        std::copy(q, q + 6, &indices[i * 6]);
    }
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
    const std::vector<uint8_t> texels(8 * 8 * 4, 255);
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // The texture has a single level, and GL's default minifying filter expects mipmaps. Without
    // this line the texture would be incomplete and would not sample as white.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The glUniform calls below write to the program in use, so it has to be made current first.
    glUseProgram(program);
    const Matrix4x4 vp = Matrix4x4::Ortho(0, kScreen, 0, kScreen, -1000, 1000);
    glUniformMatrix4fv(glGetUniformLocation(program, "u_viewProjection"), 1, GL_FALSE, vp.m.data());
    glUniform1i(glGetUniformLocation(program, "_MainTex"), 0);
    glUniform4f(glGetUniformLocation(program, "_Color"), 1, 1, 1, 1);
    // The context is shared with the scene benchmark, so blending, depth test, framebuffer and
    // viewport are set here rather than taken as they were left.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kScreen, kScreen);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    const std::vector<Vector3> positions = SpritePositions();
    std::vector<Vertex> vertices(kSprites * 4);
    const Color32 tint{};
    const float h = kSpriteSide / 2;
    uint8_t pixel[4];
    for (auto _ : state) {
        glClearColor(0.19f, 0.3f, 0.47f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        Vertex* v = vertices.data();
        for (const Vector3& p : positions) {
            // Corners go bottom left, top left, top right, bottom right, the order the index
            // pattern relies on. For a centre at (10, 20) and h = 4 they are (6, 16), (6, 24),
            // (14, 24) and (14, 16).
            v[0] = {{p.x - h, p.y - h, p.z}, {0, 0}, tint};
            v[1] = {{p.x - h, p.y + h, p.z}, {0, 1}, tint};
            v[2] = {{p.x + h, p.y + h, p.z}, {1, 1}, tint};
            v[3] = {{p.x + h, p.y - h, p.z}, {1, 0}, tint};
            v += 4;
        }
        // Respecifying the whole buffer each frame lets the driver hand out new storage instead of
        // waiting until the GPU has finished with the old one.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
                     GL_STREAM_DRAW);
        // The null pointer is an offset of zero into the bound index buffer. The count is 5,000
        // times 6, or 30,000 indices.
        glDrawElements(GL_TRIANGLES, kSprites * 6, GL_UNSIGNED_INT, nullptr);
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        benchmark::DoNotOptimize(pixel);
    }
    state.counters["draw_calls"] = 1;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The context outlives this function, so objects not deleted here would stay allocated during
    // later benchmarks.
    glDeleteTextures(1, &tex);
    glDeleteBuffers(1, &vbo);
    glDeleteBuffers(1, &ibo);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
}
BENCHMARK(BM_BaselineGlQuads5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A world-space system of 10,000 living particles under gravity, advanced a 60th of a
// second and drawn (on the null device) each iteration.
void BM_ParticleSystem10000(benchmark::State& state) {
    Debug::SetEcho(false);
    Screen::width = Screen::height = kScreen;
    Engine::Create();
    SceneRenderer& renderer = SceneRenderer::Create(CreateNullDevice());
    // The very large view is meant to keep the particles on screen however far they drift during
    // the run, so the drawing work stays the same.
    MakeCamera(1e6f, {0, 0, -10});
    GameObject* go = GameObject::Create("effect");
    auto* ps = go->AddComponent<ParticleSystem>();
    go->AddComponent<ParticleSystemRenderer>();
    ps->maxParticles = kParticles;
    // No particles come from the rate; the single Emit below supplies them all before timing
    // starts.
    ps->rateOverTime = 0;
    // A lifetime of 1e9 seconds, against steps of a 60th, keeps particles from expiring, so the
    // count holds steady.
    ps->startLifetime = 1e9f;
    ps->simulationSpace = ParticleSystemSimulationSpace::World;
    ps->shapeType = ParticleSystemShapeType::Circle;
    ps->startSpeed = 1;
    ps->gravityModifier = 0.1f;
    ps->Emit(kParticles);
    for (auto _ : state) {
        // The step is fixed rather than taken from a clock, so the simulated motion does not
        // depend on how fast the machine runs.
        ps->Advance(kStep);
        renderer.RenderFrame();
    }
    // The counters read the particle system and the renderer, so they have to come before the
    // teardown.
    state.counters["particles"] = ps->particleCount();
    state.counters["draw_calls"] = renderer.lastFrame().drawCalls;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    SceneRenderer::Destroy();
    Engine::Shutdown();
}
BENCHMARK(BM_ParticleSystem10000)->Unit(benchmark::kMicrosecond);

// The same particles in plain arrays: age, die at the lifetime (swap with the last),
// gravity, move, then four corners and six indices each, handed to the device in one call.
void BM_BaselineParticleArrays10000(benchmark::State& state) {
    auto device = CreateNullDevice();
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> angle(0, 6.2831853f);
    // Positions, vz and age start at zero, so the particles leave the origin and stay in the XY
    // plane. Lifetime is 1e9 and size 1 for each.
    std::vector<float> px(kParticles), py(kParticles), pz(kParticles), vx(kParticles), vy(kParticles),
        vz(kParticles), age(kParticles), life(kParticles, 1e9f), size(kParticles, 1);
    std::vector<Color32> color(kParticles);
    for (int i = 0; i < kParticles; ++i) {
        const float a = angle(rng);
        // Cosine and sine of one angle give a direction of length 1, matching startSpeed = 1 in
        // the benchmark above.
        vx[i] = std::cos(a), vy[i] = std::sin(a);
    }
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    size_t count = kParticles;
    // The change of vertical speed in one step, worked out once: -9.81 * 0.1 / 60 is about
    // -0.01635.
    const float gy = -9.81f * 0.1f * kStep;
    const Vector3 right{1, 0, 0}, up{0, 1, 0};
    for (auto _ : state) {
        device->BeginFrame();
        // The index moves on only past a living particle. After a removal the slot holds the
        // former last particle, which has not been aged in this pass, so the same index is visited
        // again.
        for (size_t i = 0; i < count;) {
            age[i] += kStep;
            if (age[i] < life[i]) {
                ++i;
                continue;
            }
            // With count = 3 and a dead particle at 0, last becomes 2, particle 2 is copied into
            // slot 0 and count falls to 2. If the dead one is itself last, it is copied onto
            // itself and the loop ends.
            const size_t last = --count;
            px[i] = px[last], py[i] = py[last], pz[i] = pz[last];
            vx[i] = vx[last], vy[i] = vy[last], vz[i] = vz[last];
            age[i] = age[last], life[i] = life[last], size[i] = size[last], color[i] = color[last];
        }
        for (size_t i = 0; i < count; ++i) {
            // Speed changes before position, so the move already uses the new speed. Swapping the
            // two lines would change the paths.
            vy[i] += gy;
            px[i] += vx[i] * kStep, py[i] += vy[i] * kStep, pz[i] += vz[i] * kStep;
        }
        // The sizes follow the living count. While that count does not change, these calls
        // allocate only in the first iteration.
        vertices.resize(count * 4);
        indices.resize(count * 6);
        Vertex* v = vertices.data();
        uint32_t* idx = indices.data();
        for (size_t i = 0; i < count; ++i) {
            const Vector3 c{px[i], py[i], pz[i]};
            const float h = size[i] * 0.5f;
            // The quad lies along the world X and Y axes, and half of size 1 reaches 0.5 units
            // each way from the centre.
            const Vector3 r = right * h, u = up * h;
            v[0] = {c - r - u, {0, 0}, color[i]};
            v[1] = {c - r + u, {0, 1}, color[i]};
            v[2] = {c + r + u, {1, 1}, color[i]};
            v[3] = {c + r - u, {1, 0}, color[i]};
            v += 4;
            const auto b = static_cast<uint32_t>(i * 4);
            // Unlike in the sprite baseline, the indices are rewritten each frame. Particle 2 has
            // b = 8 and gets 8, 9, 10, 10, 11, 8.
            idx[0] = b, idx[1] = b + 1, idx[2] = b + 2, idx[3] = b + 2, idx[4] = b + 3, idx[5] = b;
            idx += 6;
        }
        DrawCall call;
        call.vertices = vertices;
        call.indices = indices;
        device->Draw(call);
        benchmark::DoNotOptimize(vertices.data());
    }
    state.counters["particles"] = static_cast<double>(count);
    state.counters["draw_calls"] = device->stats().drawCalls;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BaselineParticleArrays10000)->Unit(benchmark::kMicrosecond);
}  // namespace
