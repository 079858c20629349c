#pragma once
// The manifest of a game's bundles: every bundle in order, each one's direct
// dependencies, and which bundles carry a variant suffix. It is the one asset of the
// bundle "StreamingAssets", stored as JSON:
//   {"bundles": [{"name": "common"}, {"name": "ui/login", "dependencies": ["common"]},
//                {"name": "ui/hud.hd", "variant": "hd"}]}
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

class AssetBundleManifest : public Object {
public:
    // The manifest of a JSON document; null with the reason in `error` when the document
    // is not valid JSON, lists a bundle twice, or names a dependency it does not list.
    static std::shared_ptr<AssetBundleManifest> Parse(std::string_view json, std::string* error);

    std::vector<std::string> GetAllAssetBundles() const { return names_; }
    std::vector<std::string> GetAllAssetBundlesWithVariant() const;
    std::vector<std::string> GetDirectDependencies(const std::string& bundle) const;
    // Direct and indirect dependencies in manifest order. A bundle reached again through a
    // cycle is listed like any other, itself included; callers guard against cycles.
    std::vector<std::string> GetAllDependencies(const std::string& bundle) const;
    bool Has(const std::string& bundle) const { return index_.count(bundle) != 0; }

    // The JSON form Parse reads (the packer writes it).
    static std::string Write(const std::vector<std::string>& names,
                             const std::map<std::string, std::vector<std::string>>& dependencies,
                             const std::map<std::string, std::string>& variants);

private:
    std::vector<std::string> names_;
    std::map<std::string, size_t> index_;
    std::vector<std::vector<size_t>> direct_;
    std::vector<std::string> variants_;
};

}  // namespace engine
