#pragma once
// The registry of asset bundles and the loads built on it: reads the manifest, maps the
// short keys of the game to a bundle and an asset through three resource map tables,
// opens bundles (dependencies first) from local resources, the package or the streaming
// assets, counts their users, loads assets synchronously and asynchronously (requests
// per bundle served in arrival order) and unloads. Nearly all state is static and
// outlives the component, which hosts the asynchronous routines.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/scene/GameObject.h"
#include "src/assets/AssetBundleInfo.h"
#include "src/assets/LoadAssetRequest.h"
#include "src/common/Manager.h"

namespace game {

class ResourceManager : public Manager<ResourceManager> {
public:
    // One row of a resource map: development path, bundle name, asset name.
    struct ResEntry {
        std::string path;
        std::string bundle;
        std::string asset;
    };
    using ResMap = std::map<std::string, ResEntry>;
    using AssetCallback = std::function<void(engine::Object*)>;

    // The registry's state, read-only (the scripts also see the name list, the manifest and the
    // dependencies as the class's fields m_AssetBundleNameList, m_AssetBundleManifest, m_Dependencies).
    static const std::optional<std::vector<std::string>>& AssetBundleNameList() {
        return m_AssetBundleNameList;
    }
    static engine::AssetBundleManifest* Manifest() { return m_AssetBundleManifest.get(); }
    static const std::map<std::string, std::vector<std::string>>& Dependencies() { return m_Dependencies; }
    static const std::map<std::string, std::shared_ptr<AssetBundleInfo>>& LoadedAssetBundles() {
        return m_LoadedAssetBundles;
    }
    static const ResMap* PrefabMap() { return m_resmap_prefab.get(); }

    // The registry: maps, manifest, bundles.
    void Initialize(std::function<void()> onReady);
    void ReloadInitialize(std::function<void()> onReady);
    static void InitResMap();
    static AssetBundleInfo* GetLoadedAssetBundle(const std::string& abname);
    static AssetBundleInfo* LoadAssetBundle(const std::string& abname);
    static AssetBundleInfo* LoadAB_NoDependencies(const std::string& abname);
    static void LoadAllAssetBundle();
    static bool UnloadAssetBundle(const std::string& abname);
    static bool UnloadAssetBundleImmediately(const std::string& abname);
    static std::optional<std::string> GetRealAssetPath(const std::string& name);
    static std::string RemapVariantName(const std::string& abname);
    static void dump();
    // Unloads everything and forgets all state (also run when the component is destroyed).
    static void Shutdown();
    // Where a bundle's file is read from: local resources, the package, the streaming assets.
    static std::string BundlePath(const std::string& abname);

    // Loads by key, with the variant rules of each kind.
    static engine::GameObject* LoadPrefab(const std::string& key);
    static engine::Sprite* LoadSprite(const std::string& key);
    static engine::Material* LoadMaterial(const std::string& key);
    static engine::TextAsset* LoadFile(const std::string& key);
    static engine::Object* LoadObject(const std::string& key);
    // Throws when the asset exists but is not of `type` (a script error).
    static engine::Object* LoadAny(const std::string& key, engine::AssetType type);
    static engine::Texture2D* LoadArmatureImage(const std::string& key);
    // Loads by asset and bundle name (the development path is not used on devices).
    static engine::GameObject* LoadPrefab(const std::string& asset, const std::string& abname,
                                          const std::string& path);
    static engine::TextAsset* LoadFile(const std::string& asset, const std::string& abname,
                                       const std::string& path);
    static engine::AudioClip* LoadAudioClip(const std::string& clip, const std::string& abname,
                                            const std::string& path);
    static engine::AnimationClip* LoadCharactorAnime(const std::string& clip, const std::string& folder);
    static engine::Object* Load(const std::string& abname, const std::string& asset, engine::AssetType type);

    // Asynchronous loads by key (no variants); the callback gets the asset or null.
    void LoadSpriteAsyn(const std::string& key, AssetCallback callback);
    void LoadPrefabAsyn(const std::string& key, AssetCallback callback);
    void LoadSpriteAsyn(const std::string& key, std::shared_ptr<engine::ValueFunction> luaFunc);
    void LoadPrefabAsyn(const std::string& key, std::shared_ptr<engine::ValueFunction> luaFunc);

    static void UnloadSprite(const std::string& key);
    static void UnloadPrefab(const std::string& key);
    static void UnloadObject(const std::string& key);

    // Pending asynchronous requests for a bundle (0 when none).
    static size_t PendingRequests(const std::string& abname);

protected:
    void OnDestroyed() override { Shutdown(); }

private:
    friend struct ResourceManagerRegistration;  // the scripts' fields over the state below

    static std::unique_ptr<ResMap> m_resmap_sprite;
    static std::unique_ptr<ResMap> m_resmap_prefab;  // the template map
    static std::unique_ptr<ResMap> m_resmap_object;
    static std::optional<std::vector<std::string>> m_AssetBundleNameList;
    static engine::Ref<engine::AssetBundleManifest> m_AssetBundleManifest;
    static std::map<std::string, std::vector<std::string>> m_Dependencies;
    static std::map<std::string, std::shared_ptr<AssetBundleInfo>> m_LoadedAssetBundles;

    struct RequestList {
        uint64_t id = 0;  // a routine serves only the list it was started for
        std::vector<LoadAssetRequest> requests;
    };
    static std::map<std::string, RequestList> m_LoadRequests;
    static std::set<std::string> s_opening;  // bundles being opened (dependency cycles)

    void Request(const char* operation, ResMap* map, const std::string& key, engine::AssetType type,
                 LoadAssetRequest request);
    void AddLoadRequest(const std::string& abname, LoadAssetRequest request);
    engine::Routine OnLoadAsset(std::string abname, uint64_t listId, engine::AssetType type);
    engine::Routine OnLoadAssetBundle(std::string abname, engine::AssetType type);
};

}  // namespace game
