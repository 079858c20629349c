#pragma once
// Builds game objects from template documents (JSON object trees with each
// component's settings by field name) and scenes from scene documents
// ({"name": ..., "roots": [...]}). Unknown classes, fields or references load with
// a warning that names the template and the path; they never stop the load.
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/reflect/Registry.h"

namespace engine {

class GameObject;
class Scene;

class TemplateLoader {
public:
    // Objects nested deeper than this (a root and its children count as two levels) are left
    // out with one warning; so are field values whose lists nest deeper than kMaxValueDepth.
    static constexpr int kMaxDepth = 128;
    static constexpr int kMaxValueDepth = 32;

    // Builds one object tree into `scene` (hooks run only if the scene runs).
    // Null when the document is not an object description.
    static GameObject* Build(const nlohmann::json& doc, const std::string& templateName, Scene& scene);
    // Parses `text` and builds it; a parse error is logged with the template's name.
    static GameObject* BuildFromText(const std::string& text, const std::string& templateName, Scene& scene);
    // Builds every root of a scene document into `scene`; false (logged) on a bad document.
    static bool BuildScene(const std::string& text, const std::string& sceneName, Scene& scene);

    // Resolves {"asset": "bundle/name:asset"} values; set by the asset layer.
    using AssetResolver = std::function<Value(const std::string& reference, const FieldInfo& field)>;
    static void SetAssetResolver(AssetResolver resolver);
    // The same for other documents that name assets (animation clips); nil when unresolved.
    static Value ResolveAsset(const std::string& reference, const FieldInfo& field);
};

}  // namespace engine
