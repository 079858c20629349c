#pragma once
// An asset bundle: a zip archive of named assets (see AssetKinds for the kinds by entry
// suffix). Opened synchronously, or asynchronously with the archive read on the asset
// reader thread and the bundle completed on the main thread in a later frame. Loaded
// assets are cached per bundle; unloading keeps them alive or destroys them.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/assets/AssetKinds.h"
#include "engine/core/AsyncOperation.h"
#include "engine/core/Object.h"

namespace engine {

class AssetBundle;
class GameObject;
class Scene;
class ZipArchive;

class AssetBundleCreateRequest : public AsyncOperation {
public:
    // The opened bundle; null when the file is missing, truncated or not a zip archive.
    std::shared_ptr<AssetBundle> assetBundle;
    std::string error;  // why it did not open
};

class AssetBundleRequest : public AsyncOperation {
public:
    Object* asset() const { return asset_.get(); }
    Ref<Object> asset_;
};

class AssetBundle : public Object, public std::enable_shared_from_this<AssetBundle> {
public:
    ~AssetBundle() override;

    // `name` is the bundle's name (for asset references); empty takes the file's name.
    static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path, const std::string& name = "",
                                                     std::string* error = nullptr);
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::string& path,
                                                                       const std::string& name = "");

    // The asset of that name that can serve as `type`, or null. A template is a game object
    // in the never-running template scene; copy it with Instantiate.
    Object* LoadAsset(const std::string& name, AssetType type);
    // Reads on the asset reader thread; completes on the main thread in a later frame.
    std::shared_ptr<AssetBundleRequest> LoadAssetAsync(const std::string& name, AssetType type);
    bool Contains(const std::string& name) const;
    // Whether it holds an asset of that name that can serve as `type`.
    bool HasAsset(const std::string& name, AssetType type) const;
    std::vector<std::string> GetAllAssetNames() const;
    // Closes the archive. Loaded assets stay alive unless `unloadAllLoadedObjects`, when they
    // are destroyed (handles to them read as null).
    void Unload(bool unloadAllLoadedObjects);
    bool unloaded() const { return !archive_; }
    // The file the bundle was opened from.
    const std::string& path() const { return path_; }

    // An open bundle by its name (asset references inside templates).
    static AssetBundle* FindLoaded(const std::string& name);
    // Destroys the loaded assets nothing refers to any more (no handle, no field, no script):
    // those kept from unloaded bundles and those cached by open ones. Templates stay (their
    // scene holds them). Returns how many went.
    static size_t UnloadUnusedAssets();
    // The scene that holds templates; it never runs, so templates run no hooks.
    static Scene& TemplateScene();

private:
    struct Entry {
        std::string entryName;
        AssetType kind;
    };
    struct Loaded {
        Ref<Object> handle;
        std::shared_ptr<Object> owned;  // null for templates (the template scene owns them)
    };
    using Key = std::pair<std::string, AssetType>;

    AssetBundle(std::shared_ptr<ZipArchive> archive, std::string name);
    static std::shared_ptr<AssetBundle> Make(std::shared_ptr<ZipArchive> archive, const std::string& path,
                                             const std::string& name);
    const Entry* FindEntry(const std::string& name, AssetType type) const;
    Object* Cached(const std::string& name, AssetType type) const;
    // Makes the asset from the entry's bytes (and parsed document for templates) and caches it.
    // Every load ends here, so a decoder's failure of any kind is one warning and a null.
    Object* Finish(const std::string& name, AssetType type, const Entry& entry, std::vector<uint8_t> bytes,
                   std::string settings, std::shared_ptr<void> parsed);

    // A failed load's warning, naming the bundle's file and the asset.
    void Warn(const std::string& asset, const std::string& what) const;

    std::shared_ptr<ZipArchive> archive_;
    std::string path_;
    std::map<std::string, std::vector<Entry>> entries_;  // asset name -> its entries
    std::map<Key, std::string> settings_;  // (asset name, kind) -> its settings entry (".sprite")
    std::map<Key, Loaded> loaded_;
};

}  // namespace engine
