#pragma once
// What scripts do with a material: make one for a shader or as a copy of another, change
// its shader, and read and write its inputs by name (floats, vectors, colours, textures).
// The values sit in the material's property map, which the renderer hands to the shader
// on the next draw; an input never set reads as the shader's default.
#include <memory>
#include <string>

#include "engine/assets/AssetKinds.h"

namespace engine {

class MaterialProperties {
public:
    static constexpr const char* kColor = "_Color";
    static constexpr const char* kMainTex = "_MainTex";

    static std::shared_ptr<Material> New(const std::string& shader);
    // A material's value as the four floats a shader input takes (a number in the first);
    // false for values that are no number, colour or vector.
    static bool ToShaderInput(const Value& v, float (&out)[4]);
    // A copy: same shader, same values; later changes to either leave the other alone.
    static std::shared_ptr<Material> Copy(const Material& other);

    static void SetFloat(Material& m, const std::string& name, float value);
    static float GetFloat(const Material& m, const std::string& name);
    static void SetVector(Material& m, const std::string& name, const Vector4& value);
    static Vector4 GetVector(const Material& m, const std::string& name);
    static void SetColor(Material& m, const std::string& name, const Color& value);
    static Color GetColor(const Material& m, const std::string& name);
    // `texture` is a Texture2D or a RenderTexture; held weakly, as renderers hold assets.
    static void SetTexture(Material& m, const std::string& name, Object* texture);
    static Object* GetTexture(const Material& m, const std::string& name);
    // Set on the material, or an input of its shader.
    static bool HasProperty(const Material& m, const std::string& name);
};

}  // namespace engine
