/*
 * Answers look-ups of shaders by name from the renderer's library while a SceneRenderer exists,
 * and from the built-in table and the loaded assets otherwise. A name the library lacks is
 * searched among the loaded assets and, when found, converted by SourceOf and added, so merely
 * asking about a shader can extend the library. The objects given to callers are separate from
 * those assets: they come from a table with one entry per name and stand for that name.
 */
#include "engine/render/ShaderLookup.h"

#include <map>
#include <memory>

#include "engine/reflect/Registry.h"
#include "engine/render/SceneRenderer.h"

namespace engine {
namespace {

// An asset whose destruction was requested is passed over, so an older one of the same name can
// still be found.
Shader* LoadedNamed(const std::string& name) {
    const auto loaded = Shader::Loaded();
    // The newest of a name wins, as a later bundle replaces an earlier one's assets. The
    // owner (its bundle, or the scripts) keeps it alive past this call.
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it)
        if ((*it)->shaderName == name && !(*it)->destroyRequested()) return it->get();
    return nullptr;
}

bool Known(const std::string& name) {
    // The library is asked first, so a shader it already holds is not replaced by a loaded asset
    // of the same name.
    if (SceneRenderer* r = SceneRenderer::Instance())
        return r->shaders().Has(name) || ShaderLookup::AdoptLoaded(r->shaders(), name);
    return ShaderLibrary::FindBuiltin(name) != nullptr || LoadedNamed(name) != nullptr;
}

BlendMode BlendOf(const std::string& blend) {
    if (blend == "opaque") return BlendMode::Opaque;
    if (blend == "premultiplied") return BlendMode::Premultiplied;
    if (blend == "additive") return BlendMode::Additive;
    if (blend == "multiply") return BlendMode::Multiply;
    return BlendMode::Alpha;
}

}  // namespace

Shader* ShaderLookup::Named(const std::string& name) {
    static std::map<std::string, std::shared_ptr<Shader>> shaders;
    // Entries are not erased, so the returned pointer stays valid for later calls. A new object
    // gets its name here and no shader stages, even when a loaded asset of that name has them.
    auto& slot = shaders[name];
    if (!slot) {
        slot = std::make_shared<Shader>();
        slot->shaderName = name;
    }
    return slot.get();
}

Shader* ShaderLookup::Find(const std::string& name) {
    return Known(name) ? Named(name) : nullptr;
}

bool ShaderLookup::IsSupported(const Shader& shader) {
    if (!Known(shader.name())) return false;
    SceneRenderer* r = SceneRenderer::Instance();
    // Known has already adopted a loaded asset by this point, so the library finds its source to
    // build.
    return !r || r->shaders().IsSupported(shader.name());
}

ShaderSource ShaderLookup::SourceOf(const Shader& shader) {
    ShaderSource source;
    source.name = shader.name();
    source.vertex = shader.vertex;
    source.fragment = shader.fragment;
    source.blend = BlendOf(shader.blend);
    for (const auto& [input, value] : shader.defaults) {
        ShaderUniform u;
        u.name = input;
        if (value.isNumber()) {
            u.value[0] = static_cast<float>(value.asNumber());
        } else if (auto c = value.getIf<Color>()) {
            u.value[0] = c->r, u.value[1] = c->g, u.value[2] = c->b, u.value[3] = c->a;
        } else if (auto p = value.getIf<Vector3>()) {
            u.value[0] = p->x, u.value[1] = p->y, u.value[2] = p->z;
        } else if (auto q = value.getIf<Vector2>()) {
            u.value[0] = q->x, u.value[1] = q->y;
        } else if (value.isList() && !value.asList().empty() && value.asList()[0].isNumber()) {
            u.value[0] = static_cast<float>(value.asList()[0].asNumber());
        }
        // An entry is added even when the value matched none of the types above; its name is set
        // and its value stays as ShaderUniform initialises it.
        source.defaults.push_back(u);
    }
    return source;
}

bool ShaderLookup::AdoptLoaded(ShaderLibrary& library, const std::string& name) {
    Shader* s = LoadedNamed(name);
    if (!s) return false;
    library.Add(SourceOf(*s));
    return true;
}

namespace {
ClassRegistrar<Shader, Object> regShader("Shader", [](ClassBuilder<Shader>& c) {
    c.inNamespace("Engine");
    c.property<bool>("isSupported", [](Shader* s) { return ShaderLookup::IsSupported(*s); });
    c.staticMethod(
        "Find", +[](std::string name) { return ShaderLookup::Find(name); });
});
}  // namespace

}  // namespace engine
