#pragma once
// A test world with a package of real bundle archives: bundles, the manifest bundle and the
// resource maps are written into the package folder, and the registry is brought up on
// the real frame loop.
#include <zip.h>

#include <deque>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/assets/AssetBundleManifest.h"
#include "engine/scene/GameObject.h"
#include "src/assets/ResourceManager.h"
#include "src/script/LuaManager.h"
#include "src/storage/LogUtil.h"
#include "src/storage/PathUtil.h"
#include "tests/support/TestWorld.h"

namespace asset_testing {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A zip archive at `path` holding the entries (names are written as given).
inline void WriteZip(const std::string& path, const Entries& entries) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr) << path;
    for (const auto& [name, bytes] : entries) {
        zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0) << name;
    }
    ASSERT_EQ(zip_close(z), 0);
}

// A template document with one object of that name (and optional components).
inline std::string Template(const std::string& name, const std::string& components = "[]") {
    return R"({"name": ")" + name + R"(", "components": )" + components + "}";
}

class AssetWorld {
public:
    AssetWorld() { game::LogUtil::Create(game::PathUtil::LogPath()); }
    ~AssetWorld() {
        if (host_) engine::DestroyImmediate(host_.get());
        game::ResourceManager::Shutdown();
        game::LogUtil::Close();
    }

    std::string Streaming(const std::string& rel) const {
        return world.dir().str() + "/package/StreamingAssets/" + rel;
    }
    std::string Local(const std::string& rel) const {
        return world.dir().str() + "/persistent/LocalResources/" + rel;
    }

    // A bundle in the package (folders of the name are made).
    std::string Bundle(const std::string& name, const Entries& entries) {
        const std::string path = Streaming(name);
        world.dir().Write("package/StreamingAssets/" + name, "");
        WriteZip(path, entries);
        return path;
    }
    // The manifest bundle: bundles in order, "name" -> direct dependencies, variants.
    void Manifest(const std::vector<std::string>& names,
                  const std::map<std::string, std::vector<std::string>>& deps = {},
                  const std::map<std::string, std::string>& variants = {}) {
        ManifestText(engine::AssetBundleManifest::Write(names, deps, variants));
    }
    void ManifestText(const std::string& json) {
        Bundle("StreamingAssets", {{"AssetBundleManifest.manifest", json}});
    }
    // A resource map table: rows of key, bundle, asset.
    void Map(const std::string& file, const std::vector<std::vector<std::string>>& rows) {
        std::string text = "key\tpath\tbundle\tasset\n";
        for (const auto& r : rows) text += r[0] + "\tdev/" + r[0] + "\t" + r[1] + "\t" + r[2] + "\n";
        world.dir().Write("package/StreamingAssets/Data/" + file, text);
    }

    // Runs `code` in the script host (a LuaManager the test added); the console lines of a
    // failing script go to stderr.
    bool RunScript(const std::string& code) {
        const size_t before = world.console().Texts().size();
        const bool ok = game::LuaManager::instance->lua->DoString(code, "=test");
        auto texts = world.console().Texts();
        for (size_t i = before; !ok && i < texts.size(); ++i) std::cerr << "script: " << texts[i] << "\n";
        return ok;
    }

    game::ResourceManager* Host() {
        if (!host_)
            host_ = engine::Ref<game::ResourceManager>(
                engine::GameObject::Create("GameManager")->AddComponent<game::ResourceManager>());
        return host_.get();
    }
    // Initializes the registry and runs frames until it is ready (false if it never is).
    bool Ready(int maxFrames = 10) {
        bool ready = false;
        Host()->Initialize([&ready] { ready = true; });
        for (int i = 0; i < maxFrames && !ready; ++i) world.Frames(1);
        return ready;
    }

    int Count(const std::string& bundle) const {
        auto it = game::ResourceManager::LoadedAssetBundles().find(bundle);
        return it == game::ResourceManager::LoadedAssetBundles().end() ? 0 : it->second->m_ReferencedCount;
    }
    bool IsOpen(const std::string& bundle) const {
        return game::ResourceManager::LoadedAssetBundles().count(bundle);
    }

    // Console lines written since the last call.
    std::vector<std::string> NewLines() {
        auto texts = world.console().Texts();
        std::vector<std::string> out(texts.begin() + static_cast<long>(std::min(seen_, texts.size())),
                                     texts.end());
        seen_ = texts.size();
        return out;
    }
    bool Logged(const std::string& text) { return world.console().Contains(text); }

    testing_support::TestWorld world;

private:
    engine::Ref<game::ResourceManager> host_;
    size_t seen_ = 0;
};

}  // namespace asset_testing
