#pragma once
// A shader as scripts see it: a name, and whether it builds on the device in use. One
// object per name lives for the process, so scripts may compare and keep them; the
// programs themselves are the ShaderLibrary's.
#include <string>

#include "engine/core/Object.h"

namespace engine {

class Shader : public Object {
public:
    static const char* StaticClassName() { return "Shader"; }

    // The shader of `name`, or null when no built-in or added shader has that name.
    static Shader* Find(const std::string& name);
    // The object standing for `name`, known or not (a material's shader by name).
    static Shader* Named(const std::string& name);

    // Known and building on the current device (without a device: known).
    bool isSupported() const;
};

}  // namespace engine
