/*
 * Reads and writes a material's shader inputs by name and offers the same operations to scripts.
 * Setters store into the material's property map, while the number, vector and colour getters go
 * through Floats, which falls back to the defaults of the shader found by SourceOf. HasProperty
 * goes further and searches the shader's text for a declaration. The script registration calls the
 * same static functions, so both routes follow the same rules.
 */
#include "engine/render/MaterialProperties.h"

#include "engine/reflect/Registry.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/ShaderLibrary.h"
#include "engine/render/ShaderLookup.h"

namespace engine {
namespace {

// Finds the shader behind a material, with an empty name standing for the default sprite shader.
// While a scene renderer exists its library answers, after ShaderLookup has had a chance to add a
// name it lacks; otherwise only the built-in shaders are searched. Callers must allow for null.
const ShaderSource* SourceOf(const Material& m) {
    // Both arms give a string value, so the reference binds to a temporary that lives until the
    // function returns.
    const std::string& name = m.shader.empty() ? std::string(ShaderLibrary::kDefaultSprite) : m.shader;
    if (SceneRenderer* r = SceneRenderer::Instance()) {
        if (!r->shaders().Has(name)) ShaderLookup::AdoptLoaded(r->shaders(), name);
        return r->shaders().Find(name);
    }
    return ShaderLibrary::FindBuiltin(name);
}

// The four floats of an input: the material's value, else the shader's default, else zeros.
bool Floats(const Material& m, const std::string& name, float (&out)[4]) {
    // Cleared first because ToShaderInput writes only the components a value has: a Vector2 of (3,
    // 4) comes out as 3, 4, 0, 0.
    out[0] = out[1] = out[2] = out[3] = 0;
    auto it = m.properties.find(name);
    // A stored value that is no number, colour or vector, such as a texture, falls through to the
    // shader's default.
    if (it != m.properties.end() && MaterialProperties::ToShaderInput(it->second, out)) return true;
    if (const ShaderSource* s = SourceOf(m))
        for (const ShaderUniform& u : s->defaults)
            if (u.name == name) {
                std::copy(u.value, u.value + 4, out);
                return true;
            }
    return false;
}

// Looks for `name` as a whole word before a semicolon, on a line whose first characters are
// "uniform". "uniform vec4 _Color;" declares `_Color` but not `_Col`, and a mere use of the name
// in an expression is passed over.
bool Declares(const std::string& source, const std::string& name) {
    for (size_t at = source.find(name); at != std::string::npos; at = source.find(name, at + 1)) {
        const size_t end = at + name.size();
        if (at > 0 && source[at - 1] == ' ' && end < source.size() && source[end] == ';') {
            const size_t line = source.rfind('\n', at);
            // With no newline before the match it sits on the first line, which starts at 0.
            if (source.compare(line == std::string::npos ? 0 : line + 1, 7, "uniform") == 0) return true;
        }
    }
    return false;
}

}  // namespace

std::shared_ptr<Material> MaterialProperties::New(const std::string& shader) {
    auto m = std::make_shared<Material>();
    m->shader = shader;
    return m;
}

std::shared_ptr<Material> MaterialProperties::Copy(const Material& other) {
    auto m = std::make_shared<Material>();
    m->shader = other.shader;
    // The map is copied, so setting an input on one material later does not reach the other.
    m->properties = other.properties;
    m->set_name(other.name());
    return m;
}

void MaterialProperties::SetFloat(Material& m, const std::string& name, float value) {
    // Widened to double for the map; ToShaderInput narrows it again, which gives back the same
    // float.
    m.properties[name] = Value(static_cast<double>(value));
}

float MaterialProperties::GetFloat(const Material& m, const std::string& name) {
    float f[4];
    // The result can be ignored, since Floats zeroes the array before it looks: an unknown name
    // reads as 0.
    Floats(m, name, f);
    return f[0];
}

void MaterialProperties::SetVector(Material& m, const std::string& name, const Vector4& value) {
    m.properties[name] = Value(value);
}

Vector4 MaterialProperties::GetVector(const Material& m, const std::string& name) {
    float f[4];
    Floats(m, name, f);
    return {f[0], f[1], f[2], f[3]};
}

void MaterialProperties::SetColor(Material& m, const std::string& name, const Color& value) {
    m.properties[name] = Value(value);
}

Color MaterialProperties::GetColor(const Material& m, const std::string& name) {
    float f[4];
    // With neither a stored value nor a shader default, the colour is all zeros, alpha included.
    Floats(m, name, f);
    return {f[0], f[1], f[2], f[3]};
}

void MaterialProperties::SetTexture(Material& m, const std::string& name, Object* texture) {
    if (!texture) {
        // Clearing removes the entry instead of storing a null, so HasProperty then depends on the
        // shader alone.
        m.properties.erase(name);
        return;
    }
    m.properties[name] = Value(texture);
}

Object* MaterialProperties::GetTexture(const Material& m, const std::string& name) {
    auto it = m.properties.find(name);
    // Unlike the numeric getters, this does not consult the shader; an unset texture is null.
    return it != m.properties.end() && it->second.isObject() ? it->second.asObject() : nullptr;
}

bool MaterialProperties::HasProperty(const Material& m, const std::string& name) {
    if (m.properties.count(name)) return true;
    const ShaderSource* s = SourceOf(m);
    if (!s) return false;
    for (const ShaderUniform& u : s->defaults)
        if (u.name == name) return true;
    // Catches inputs that the shader declares without listing a default for them.
    return Declares(s->fragment, name) || Declares(s->vertex, name);
}

namespace {
ClassRegistrar<Material, Object> regMaterial("Material", [](ClassBuilder<Material>& c) {
    using P = MaterialProperties;
    c.inNamespace("Engine");
    // A shader by name, a Shader, or another material to copy.
    c.staticMethod(
        "New", +[](Value from) -> std::shared_ptr<Material> {
            // The kinds are tried in turn, and whatever matches none of them gets the default
            // sprite shader.
            if (from.isString()) return P::New(from.asString());
            if (auto* s = dynamic_cast<Shader*>(from.asObject())) return P::New(s->name());
            if (auto* m = dynamic_cast<Material*>(from.asObject())) return P::Copy(*m);
            return P::New(ShaderLibrary::kDefaultSprite);
        });
    // The shader's name (what scripts have always read); set a name or a Shader.
    c.property<Value>(
        "shader", [](Material* m) { return Value(m->shader); },
        [](Material* m, const Value& v) {
            // A value that is neither a string nor a Shader leaves the current shader in place.
            // The stored inputs are kept across a change of shader.
            if (v.isString())
                m->shader = v.asString();
            else if (auto* s = dynamic_cast<Shader*>(v.asObject()))
                m->shader = s->name();
        });
    // Goes through the same lookup as GetColor, so a colour never set reads as the shader's
    // default.
    c.property<Color>(
        "color", [](Material* m) { return P::GetColor(*m, P::kColor); },
        [](Material* m, const Color& v) { P::SetColor(*m, P::kColor, v); });
    c.property<Object*>(
        "mainTexture", [](Material* m) { return P::GetTexture(*m, P::kMainTex); },
        [](Material* m, Object* const& t) { P::SetTexture(*m, P::kMainTex, t); });
    c.method(
        "SetFloat", +[](Material* m, std::string n, float v) { P::SetFloat(*m, n, v); });
    c.method(
        "GetFloat", +[](Material* m, std::string n) { return P::GetFloat(*m, n); });
    c.method(
        "SetVector", +[](Material* m, std::string n, Vector4 v) { P::SetVector(*m, n, v); });
    c.method(
        "GetVector", +[](Material* m, std::string n) { return P::GetVector(*m, n); });
    c.method(
        "SetColor", +[](Material* m, std::string n, Color v) { P::SetColor(*m, n, v); });
    c.method(
        "GetColor", +[](Material* m, std::string n) { return P::GetColor(*m, n); });
    c.method(
        "SetTexture", +[](Material* m, std::string n, Object* t) { P::SetTexture(*m, n, t); });
    c.method(
        "GetTexture", +[](Material* m, std::string n) { return P::GetTexture(*m, n); });
    c.method(
        "HasProperty", +[](Material* m, std::string n) { return P::HasProperty(*m, n); });
});
}  // namespace

// Writes only the components the value has and leaves the rest of `out` alone, so a caller that
// needs all four must fill it beforehand. On false nothing has been written.
bool MaterialProperties::ToShaderInput(const Value& v, float (&out)[4]) {
    if (v.isNumber()) {
        out[0] = static_cast<float>(v.asNumber());
        return true;
    }
    if (auto c = v.getIf<Color>()) {
        out[0] = c->r, out[1] = c->g, out[2] = c->b, out[3] = c->a;
        return true;
    }
    if (auto q = v.getIf<Vector4>()) {
        out[0] = q->x, out[1] = q->y, out[2] = q->z, out[3] = q->w;
        return true;
    }
    // The fourth float keeps what the caller put there.
    if (auto p = v.getIf<Vector3>()) {
        out[0] = p->x, out[1] = p->y, out[2] = p->z;
        return true;
    }
    if (auto p = v.getIf<Vector2>()) {
        out[0] = p->x, out[1] = p->y;
        return true;
    }
    return false;
}

}  // namespace engine
