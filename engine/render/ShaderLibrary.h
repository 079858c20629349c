#pragma once
// Shaders by name: the built-in set (sprites, UI, additive particles, grey, the clip
// box, the dissolve, the four-tap blur) and any a game adds, each compiled once per
// device on first use. A name that is unknown, or whose sources do not build, is
// warned about once and drawn with the fallback shader, a plain magenta that shows
// on screen where the fault is.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/GraphicsDevice.h"

namespace engine {

struct ShaderSource {
    std::string name;
    std::string vertex;    // GLSL ES 3.00; empty: the common vertex stage
    std::string fragment;  // GLSL ES 3.00
    BlendMode blend = BlendMode::Alpha;
    // Values of the shader's inputs when a material sets none (a float sits in value[0]).
    std::vector<ShaderUniform> defaults;
};

class ShaderLibrary {
public:
    static constexpr const char* kFallbackName = "Hidden/Fallback";
    static constexpr const char* kDefaultSprite = "Sprites/Default";

    explicit ShaderLibrary(GraphicsDevice& device);
    ~ShaderLibrary();
    ShaderLibrary(const ShaderLibrary&) = delete;
    ShaderLibrary& operator=(const ShaderLibrary&) = delete;

    // The built-in shaders and those added, by name.
    static const ShaderSource* FindBuiltin(std::string_view name);
    static std::vector<std::string> BuiltinNames();
    // The vertex stage shared by the built-in shaders (world-space vertices; passes the
    // world position on for clip boxes).
    static const std::string& CommonVertexStage();

    // Adds or replaces a shader (a game's shader asset); compiled on first use.
    void Add(ShaderSource source);
    const ShaderSource* Find(std::string_view name) const;
    bool Has(std::string_view name) const { return Find(name) != nullptr; }
    // Whether `name` exists and builds on this device.
    bool IsSupported(const std::string& name);
    // The program of `name`, or of the fallback (with one warning for the name).
    ProgramId Program(const std::string& name);
    // The source actually drawn for `name` (the fallback's when `name` does not build).
    const ShaderSource& Resolve(const std::string& name);

private:
    struct Compiled {
        ProgramId program = 0;
        bool failed = false;
    };
    Compiled& Build(const std::string& name);

    GraphicsDevice& device_;
    std::map<std::string, ShaderSource, std::less<>> added_;
    std::map<std::string, Compiled, std::less<>> compiled_;
};

}  // namespace engine
