#pragma once
// Shaders by name for scripts and materials: the built-in set, the ones the game added, and
// shader assets loaded from bundles, which join the renderer's library the first time a
// material or a look-up names them. One Shader object per name lives for the process, so
// scripts may compare and keep them.
#include <string>

#include "engine/assets/AssetKinds.h"
#include "engine/render/ShaderLibrary.h"

namespace engine {

class ShaderLookup {
public:
    // The shader of `name`, or null (no warning) when nothing has that name.
    static Shader* Find(const std::string& name);
    // The object standing for `name`, known or not (a material's shader by name).
    static Shader* Named(const std::string& name);
    // Known and building on the current device (without a device: known).
    static bool IsSupported(const Shader& shader);
    // Adds the loaded shader asset of `name`, if one is alive, to `library`; true when it did.
    static bool AdoptLoaded(ShaderLibrary& library, const std::string& name);
    // The source a shader asset draws with.
    static ShaderSource SourceOf(const Shader& shader);
};

}  // namespace engine
