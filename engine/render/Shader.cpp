/*
 * Gives scripts one lasting object per shader name and answers questions about it from the
 * renderer's shader library, or from the built-ins alone when no renderer exists.
 */
#include "engine/render/Shader.h"

#include <map>
#include <memory>

#include "engine/reflect/Registry.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/ShaderLibrary.h"

namespace engine {
namespace {
bool Known(const std::string& name) {
    if (SceneRenderer* r = SceneRenderer::Instance()) return r->shaders().Has(name);
    return ShaderLibrary::FindBuiltin(name) != nullptr;
}
}  // namespace

// Creates the object on first request, even for an unknown name, which is why Find checks Known
// first.
Shader* Shader::Named(const std::string& name) {
    static std::map<std::string, std::shared_ptr<Shader>> shaders;
    auto& slot = shaders[name];
    if (!slot) {
        slot = std::make_shared<Shader>();
        slot->set_name(name);
    }
    return slot.get();
}

Shader* Shader::Find(const std::string& name) {
    return Known(name) ? Named(name) : nullptr;
}

bool Shader::isSupported() const {
    if (!Known(name())) return false;
    SceneRenderer* r = SceneRenderer::Instance();
    // Asking may compile the shader, since the library builds it to find out.
    return !r || r->shaders().IsSupported(name());
}

namespace {
ClassRegistrar<Shader, Object> regShader("Shader", [](ClassBuilder<Shader>& c) {
    c.inNamespace("Engine");
    c.property("isSupported", &Shader::isSupported);
    c.staticMethod(
        "Find", +[](std::string name) { return Shader::Find(name); });
});
}  // namespace

}  // namespace engine
