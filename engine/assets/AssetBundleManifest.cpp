/*
 * Reads and writes the list of bundles as JSON and answers which bundle needs which. Parse numbers
 * the bundles by position and stores dependencies as such numbers: names_, variants_ and direct_
 * run in parallel, and index_ leads from a name back to its position. The dependency queries
 * follow the numbers and turn them into names for the result. Asked about a bundle that is not
 * listed, they give an empty list, not an error.
 */
#include "engine/assets/AssetBundleManifest.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/reflect/Registry.h"

namespace engine {

std::shared_ptr<AssetBundleManifest> AssetBundleManifest::Parse(std::string_view text, std::string* error) {
    // Returns nullptr so that a check can report and leave in one statement; the half-filled
    // manifest is dropped on the way out.
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return nullptr;
    };
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return fail("not valid JSON");
    if (!doc.is_object() || !doc.contains("bundles") || !doc["bundles"].is_array())
        return fail("no \"bundles\" list");
    auto m = std::make_shared<AssetBundleManifest>();
    // The first pass numbers the bundles, so that the second can accept a dependency on one listed
    // further down.
    for (const auto& b : doc["bundles"]) {
        if (!b.is_object() || !b.contains("name") || !b["name"].is_string() ||
            b["name"].get<std::string>().empty())
            return fail("a bundle without a name");
        const std::string name = b["name"].get<std::string>();
        // emplace leaves an existing key alone and reports false, which is how a duplicate shows.
        if (!m->index_.emplace(name, m->names_.size()).second)
            return fail("bundle " + name + " is listed twice");
        m->names_.push_back(name);
        m->variants_.push_back(b.contains("variant") && b["variant"].is_string()
                                   ? b["variant"].get<std::string>()
                                   : std::string());
    }
    m->direct_.resize(m->names_.size());
    size_t i = 0;
    for (const auto& b : doc["bundles"]) {
        if (b.contains("dependencies")) {
            if (!b["dependencies"].is_array())
                return fail("bundle " + m->names_[i] + ": dependencies are no list");
            for (const auto& d : b["dependencies"]) {
                // A dependency that is no string is refused like an unknown name. With "common"
                // listed first and "ui/login" second and depending on it, direct_[1] becomes {0}.
                auto it = d.is_string() ? m->index_.find(d.get<std::string>()) : m->index_.end();
                if (it == m->index_.end())
                    return fail("bundle " + m->names_[i] + " depends on " +
                                (d.is_string() ? d.get<std::string>() : d.dump()) + ", which is not listed");
                m->direct_[i].push_back(it->second);
            }
        }
        ++i;
    }
    return m;
}

// Gives the names of the bundles, not of their variants; an empty variant counts as none.
std::vector<std::string> AssetBundleManifest::GetAllAssetBundlesWithVariant() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < names_.size(); ++i)
        if (!variants_[i].empty()) out.push_back(names_[i]);
    return out;
}

std::vector<std::string> AssetBundleManifest::GetDirectDependencies(const std::string& bundle) const {
    std::vector<std::string> out;
    if (auto it = index_.find(bundle); it != index_.end())
        for (size_t d : direct_[it->second]) out.push_back(names_[d]);
    return out;
}

// Uses a work list, not recursion, and `seen` ends cycles. The bundle asked about is not marked at
// the start, so it appears only when a cycle leads back to it: with a needing b and b needing a,
// the answer for a is both.
std::vector<std::string> AssetBundleManifest::GetAllDependencies(const std::string& bundle) const {
    auto it = index_.find(bundle);
    if (it == index_.end()) return {};
    std::vector<bool> seen(names_.size(), false);
    std::vector<size_t> work(direct_[it->second].begin(), direct_[it->second].end());
    while (!work.empty()) {
        size_t b = work.back();
        work.pop_back();
        if (seen[b]) continue;
        seen[b] = true;
        work.insert(work.end(), direct_[b].begin(), direct_[b].end());
    }
    std::vector<std::string> out;
    // Going by position gives manifest order, whatever order the walk took.
    for (size_t b = 0; b < names_.size(); ++b)
        if (seen[b]) out.push_back(names_[b]);
    return out;
}

std::string AssetBundleManifest::Write(const std::vector<std::string>& names,
                                       const std::map<std::string, std::vector<std::string>>& dependencies,
                                       const std::map<std::string, std::string>& variants) {
    // ordered_json keeps keys in the order they are added, so "name" comes first in each bundle.
    nlohmann::ordered_json doc;
    doc["bundles"] = nlohmann::ordered_json::array();
    // Dependencies and variants of names outside this list are left out. A dependency on an
    // unlisted bundle is written as given, though Parse would refuse the document.
    for (const auto& name : names) {
        nlohmann::ordered_json b;
        b["name"] = name;
        if (auto d = dependencies.find(name); d != dependencies.end() && !d->second.empty())
            b["dependencies"] = d->second;
        if (auto v = variants.find(name); v != variants.end() && !v->second.empty()) b["variant"] = v->second;
        doc["bundles"].push_back(std::move(b));
    }
    return doc.dump(1) + "\n";
}

namespace {
ClassRegistrar<AssetBundleManifest, Object> reg(
    "AssetBundleManifest", [](ClassBuilder<AssetBundleManifest>& c) {
        c.inNamespace("Engine");
        c.method("GetAllAssetBundles", &AssetBundleManifest::GetAllAssetBundles);
        c.method("GetAllAssetBundlesWithVariant", &AssetBundleManifest::GetAllAssetBundlesWithVariant);
        c.method("GetDirectDependencies", &AssetBundleManifest::GetDirectDependencies);
        c.method("GetAllDependencies", &AssetBundleManifest::GetAllDependencies);
    });
}  // namespace

}  // namespace engine
