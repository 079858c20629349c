/*
 * Holds the built-in shader sources and those added at run time, and compiles each on first use.
 * Program and Resolve both go through Build, which records success or failure by name, so they
 * agree on when the fallback shader stands in. Added sources take precedence over built-ins of the
 * same name.
 */
#include "engine/render/ShaderLibrary.h"

#include "engine/core/Debug.h"
#include "engine/render/ShaderLookup.h"

namespace engine {
namespace {

// Positions arrive in world units, so there is no object matrix, and v_world can be passed on for
// clipping.
const std::string kVertex = R"(#version 300 es
uniform mat4 u_viewProjection;
in vec3 a_position;
in vec2 a_uv;
in vec4 a_color;
out vec2 v_uv;
out vec4 v_color;
out vec3 v_world;
void main() {
    v_uv = a_uv;
    v_color = a_color;
    v_world = a_position;
    gl_Position = u_viewProjection * vec4(a_position, 1.0);
}
)";

// Every built-in fragment stage starts with these inputs; `_Color` is the material's tint.
const std::string kFragmentHead = R"(#version 300 es
precision mediump float;
uniform sampler2D _MainTex;
uniform vec4 _Color;
in vec2 v_uv;
in vec4 v_color;
in vec3 v_world;
out vec4 fragColor;
)";

ShaderUniform Uniform(const char* name, float x, float y = 0, float z = 0, float w = 0) {
    ShaderUniform u;
    u.name = name;
    u.value[0] = x, u.value[1] = y, u.value[2] = z, u.value[3] = w;
    return u;
}

std::vector<ShaderSource> MakeBuiltins() {
    const ShaderUniform white = Uniform("_Color", 1, 1, 1, 1);
    // Shared by the four plain shaders below, which differ only in name and blending. Alphas
    // multiply: texture 0.5, vertex 0.5 and tint 1 give 0.25; fully transparent pixels are
    // discarded.
    const std::string tinted = kFragmentHead + R"(
void main() {
    vec4 c = texture(_MainTex, v_uv) * v_color * _Color;
    if (c.a <= 0.0) discard;
    fragColor = c;
}
)";
    std::vector<ShaderSource> list;
    list.push_back({"Sprites/Default", "", tinted, BlendMode::Alpha, {white}});
    list.push_back({"UI/Default", "", tinted, BlendMode::Alpha, {white}});
    list.push_back({"Particles/Additive", "", tinted, BlendMode::Additive, {white}});
    list.push_back({"Particles/Alpha Blended", "", tinted, BlendMode::Alpha, {white}});
    list.push_back({"UI/Gray", "", kFragmentHead + R"(
void main() {
    vec4 c = texture(_MainTex, v_uv) * v_color * _Color;
    if (c.a <= 0.0) discard;
    float g = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    fragColor = vec4(g, g, g, c.a);
}
)",
                    BlendMode::Alpha, {white}});
    // Meshes and particles inside a scrolling panel: drawn only inside the box, in world units.
    list.push_back({"Custom/ClipRect", "", kFragmentHead + R"(
uniform float _MinX;
uniform float _MinY;
uniform float _MaxX;
uniform float _MaxY;
void main() {
    if (v_world.x < _MinX || v_world.x > _MaxX || v_world.y < _MinY || v_world.y > _MaxY) discard;
    vec4 c = texture(_MainTex, v_uv) * v_color * _Color;
    if (c.a <= 0.0) discard;
    fragColor = c;
}
)",
                    BlendMode::Alpha,
                    {white, Uniform("_MinX", -1e9f), Uniform("_MinY", -1e9f), Uniform("_MaxX", 1e9f),
                     Uniform("_MaxY", 1e9f)}});
    // The tutorial's dissolve: pixels whose noise falls below the amount are gone, with a
    // bright rim just above it.
    list.push_back({"Custom/Dissolve", "", kFragmentHead + R"(
uniform float _node_9766;
float noise(vec2 p) {
    vec2 i = floor(p * 24.0);
    return fract(sin(dot(i, vec2(12.9898, 78.233))) * 43758.5453);
}
void main() {
    vec4 c = texture(_MainTex, v_uv) * v_color * _Color;
    float n = noise(v_uv);
    if (c.a <= 0.0 || n < _node_9766) discard;
    float rim = 1.0 - smoothstep(0.0, 0.08, n - _node_9766);
    fragColor = vec4(mix(c.rgb, vec3(1.0, 0.8, 0.3), rim * step(0.001, _node_9766)), c.a);
}
)",
                    BlendMode::Alpha, {white, Uniform("_node_9766", 0)}});
    // Four taps around each pixel at (+-o, +-o) texels, averaged: one down-sample or cone pass.
    list.push_back({"Custom/ScreenBlur", "", kFragmentHead + R"(
uniform vec4 _MainTex_TexelSize;
uniform float _BlurOffset;
void main() {
    vec2 o = _MainTex_TexelSize.xy * _BlurOffset;
    vec4 c = texture(_MainTex, v_uv + vec2(-o.x, -o.y)) + texture(_MainTex, v_uv + vec2(-o.x, o.y)) +
             texture(_MainTex, v_uv + vec2(o.x, o.y)) + texture(_MainTex, v_uv + vec2(o.x, -o.y));
    fragColor = c * 0.25;
}
)",
                    BlendMode::Opaque, {white, Uniform("_MainTex_TexelSize", 0, 0, 0, 0), Uniform("_BlurOffset", 1)}});
    // Keeps the texture's shape but paints it magenta, ignoring the tint. It has to stay in this
    // list, because Resolve dereferences the lookup of this name without a check.
    list.push_back({ShaderLibrary::kFallbackName, "", kFragmentHead + R"(
void main() {
    float a = texture(_MainTex, v_uv).a * v_color.a;
    if (a <= 0.0) discard;
    fragColor = vec4(1.0, 0.0, 1.0, a);
}
)",
                    BlendMode::Alpha, {white}});
    return list;
}

// Built once on first call and never changed, so pointers into it stay valid. The list copies
// kFragmentHead, so it must not be asked for by another file's static initialisers, which may run
// before that string exists.
const std::vector<ShaderSource>& Builtins() {
    static const std::vector<ShaderSource> list = MakeBuiltins();
    return list;
}

}  // namespace

ShaderLibrary::ShaderLibrary(GraphicsDevice& device) : device_(device) {}

// Programs are destroyed through the device, so the device must outlive the library.
ShaderLibrary::~ShaderLibrary() {
    for (auto& [name, c] : compiled_)
        if (c.program) device_.DestroyProgram(c.program);
}

const std::string& ShaderLibrary::CommonVertexStage() { return kVertex; }

const ShaderSource* ShaderLibrary::FindBuiltin(std::string_view name) {
    for (const ShaderSource& s : Builtins())
        if (s.name == name) return &s;
    return nullptr;
}

std::vector<std::string> ShaderLibrary::BuiltinNames() {
    std::vector<std::string> names;
    for (const ShaderSource& s : Builtins()) names.push_back(s.name);
    return names;
}

// Discards the compiled result for this name, failed or not, so the next use builds the new
// source. This also lets a name that was reported missing work once its source is added.
void ShaderLibrary::Add(ShaderSource source) {
    auto it = compiled_.find(source.name);
    if (it != compiled_.end()) {
        if (it->second.program) device_.DestroyProgram(it->second.program);
        compiled_.erase(it);
    }
    std::string name = source.name;
    added_[name] = std::move(source);
}

const ShaderSource* ShaderLibrary::Find(std::string_view name) const {
    auto it = added_.find(name);
    if (it != added_.end()) return &it->second;
    return FindBuiltin(name);
}

// Returns the stored result for a name, compiling it the first time. Failures are stored as well,
// so a broken or missing shader is warned about once rather than at every draw.
ShaderLibrary::Compiled& ShaderLibrary::Build(const std::string& name) {
    auto it = compiled_.find(name);
    if (it != compiled_.end()) return it->second;
    // A shader asset loaded from a bundle joins the first time it is named.
    if (!Find(name)) ShaderLookup::AdoptLoaded(*this, name);
    // The entry is made only after the adoption step, because Add erases the entry for its name
    // and would leave this reference dangling.
    Compiled& c = compiled_[name];
    const ShaderSource* source = Find(name);
    if (!source) {
        c.failed = true;
        Debug::LogWarning("Shader \"" + name + "\" not found; drawing with the fallback shader");
        return c;
    }
    std::string error;
    // A source with no vertex stage of its own gets the common one.
    c.program = device_.CreateProgram(source->vertex.empty() ? kVertex : source->vertex, source->fragment, &error);
    if (!c.program) {
        c.failed = true;
        Debug::LogWarning("Shader \"" + name + "\" does not build (" + error + "); drawing with the fallback shader");
    }
    return c;
}

// Builds the shader if that has not happened yet, so the first call can compile and warn.
bool ShaderLibrary::IsSupported(const std::string& name) { return !Build(name).failed; }

ProgramId ShaderLibrary::Program(const std::string& name) {
    Compiled& c = Build(name);
    if (!c.failed) return c.program;
    // The name check stops the recursion: if the fallback itself fails, the result is 0.
    return name == kFallbackName ? 0 : Program(kFallbackName);
}

const ShaderSource& ShaderLibrary::Resolve(const std::string& name) {
    // A build that did not fail implies a source was found, so this lookup cannot be null.
    if (!Build(name).failed) return *Find(name);
    return *FindBuiltin(kFallbackName);
}

}  // namespace engine
