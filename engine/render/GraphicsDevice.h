#pragma once
// What the renderer asks of the graphics hardware: textures, shader programs, render
// targets and indexed triangle draws with a blend mode, a scissor clip and a stencil
// test. Two devices serve it: OpenGL ES 3.0 on a real or headless context, and a null
// device that keeps only sizes and counts, for logic tests and machines without GL.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Matrix4x4.h"

namespace engine {

// 8-bit RGBA, the layout of vertex colours and of texture pixels.
struct Color32 {
    uint8_t r = 255, g = 255, b = 255, a = 255;
    bool operator==(const Color32&) const = default;
    static Color32 From(const Color& c);
    Color ToColor() const { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }
};

struct Vertex {
    Vector3 position;
    Vector2 uv;
    Color32 color;
};
static_assert(sizeof(Vertex) == 24, "vertices are uploaded as they are laid out");

enum class BlendMode : uint8_t {
    Opaque,         // no blending
    Alpha,          // straight alpha: src * a + dst * (1 - a)
    Premultiplied,  // colour already multiplied by alpha: src + dst * (1 - a)
    Additive,       // src * a + dst
    Multiply,       // src * dst
};

// The stencil test of a draw: masks write their shape, masked graphics test against it.
enum class StencilMode : uint8_t {
    Off,
    Write,  // replace the stencil with `ref` where the draw covers, no colour written
    Equal,  // draw only where the stencil equals `ref`
};

// A scissor rectangle in target pixels, origin at the bottom left.
struct ScissorRect {
    bool enabled = false;
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScissorRect&) const = default;
};

// A named shader input that is not a texture: floats, vectors and colours, all as four floats.
struct ShaderUniform {
    std::string name;
    float value[4] = {0, 0, 0, 0};
};

using TextureId = uint32_t;  // 0: none (samples as white)
using ProgramId = uint32_t;  // 0: none
using TargetId = uint32_t;   // 0: the screen

enum class TextureFilter : uint8_t { Linear, Point };
enum class TextureWrap : uint8_t { Clamp, Repeat };

struct DrawCall {
    std::span<const Vertex> vertices;
    std::span<const uint32_t> indices;  // triangles
    TextureId texture = 0;
    ProgramId program = 0;
    BlendMode blend = BlendMode::Alpha;
    ScissorRect scissor;
    StencilMode stencil = StencilMode::Off;
    uint8_t stencilRef = 1;
    std::span<const ShaderUniform> uniforms;
    // Further textures by sampler name (a dissolve's noise, a blur's source).
    std::span<const std::pair<std::string, TextureId>> extraTextures;
};

struct DeviceStats {
    int drawCalls = 0;   // since the last BeginFrame
    int triangles = 0;   // since the last BeginFrame
    int textures = 0;    // alive now
    int programs = 0;    // alive now
    int targets = 0;     // alive now
};

class GraphicsDevice {
public:
    virtual ~GraphicsDevice() = default;
    // "gles" or "null".
    virtual const char* name() const = 0;
    virtual bool isNull() const = 0;
    // The largest texture side the device takes.
    virtual int maxTextureSize() const = 0;

    // `rgba` may be null (contents undefined until written). Zero when the size is refused.
    virtual TextureId CreateTexture(int width, int height, const uint8_t* rgba, TextureFilter filter,
                                    TextureWrap wrap) = 0;
    virtual void UpdateTexture(TextureId texture, int width, int height, const uint8_t* rgba) = 0;
    virtual void DestroyTexture(TextureId texture) = 0;

    // Zero with the compiler's or linker's words in `error` when the sources do not build.
    virtual ProgramId CreateProgram(const std::string& vertexSource, const std::string& fragmentSource,
                                    std::string* error) = 0;
    virtual void DestroyProgram(ProgramId program) = 0;

    // An offscreen colour target with a stencil; its colour is readable as `texture`.
    virtual TargetId CreateTarget(int width, int height, TextureId* texture) = 0;
    virtual void DestroyTarget(TargetId target) = 0;
    // Later clears, draws and reads go to `target` (0: the screen of `width` x `height`).
    virtual void BindTarget(TargetId target, int width, int height) = 0;

    virtual void BeginFrame() { stats_.drawCalls = stats_.triangles = 0; }
    virtual void SetViewport(int x, int y, int width, int height) = 0;
    virtual void SetViewProjection(const Matrix4x4& viewProjection) = 0;
    virtual void Clear(const Color& color, bool clearColor, bool clearDepthAndStencil) = 0;
    virtual void Draw(const DrawCall& call) = 0;
    // Reads a rectangle of the bound target (origin bottom left) as RGBA rows, bottom row first.
    virtual bool ReadPixels(int x, int y, int width, int height, std::vector<uint8_t>& rgba) = 0;

    const DeviceStats& stats() const { return stats_; }

protected:
    DeviceStats stats_;
};

// The device for the current GL context; null (with the reason) when it cannot serve.
std::unique_ptr<GraphicsDevice> CreateGlesDevice(std::string* error);
std::unique_ptr<GraphicsDevice> CreateNullDevice();

}  // namespace engine
