// The bundle manifest (a downloaded file) on arbitrary bytes, with its dependency walk.
// Besides not crashing: a manifest that reads writes back to one that reads the same.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/assets/AssetBundleManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto m = engine::AssetBundleManifest::Parse(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (!m) {
        if (error.empty()) std::abort();
        return 0;
    }
    const std::vector<std::string> names = m->GetAllAssetBundles();
    std::map<std::string, std::vector<std::string>> deps;
    for (const std::string& name : names) {
        deps[name] = m->GetDirectDependencies(name);
        for (const std::string& d : m->GetAllDependencies(name))
            if (!m->Has(d)) std::abort();
    }
    m->GetAllDependencies("not a bundle of it");
    auto again = engine::AssetBundleManifest::Parse(engine::AssetBundleManifest::Write(names, deps, {}), &error);
    if (!again || again->GetAllAssetBundles() != names) std::abort();
    for (const std::string& name : names)
        if (again->GetDirectDependencies(name) != deps[name]) std::abort();
    return 0;
}
