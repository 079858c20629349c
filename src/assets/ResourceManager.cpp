/*
 * Opens asset bundles, counts their users and loads assets from them, either at once or through
 * coroutines. A key is looked up in one of three tables, which give the bundle and asset names;
 * the bundle then comes from the map of loaded ones or is opened after its dependencies.
 * Asynchronous requests queue up by bundle, and one OnLoadAsset routine serves a queue. Initialize
 * has to run first, because it reads the tables and requests the manifest that dependencies are
 * taken from. Shutdown drops the tables, queues and bundles again.
 */
#include "src/assets/ResourceManager.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "engine/anim/ArmatureDataCache.h"
#include "engine/core/Debug.h"
#include "engine/reflect/Registry.h"
#include "src/script/LuaFun.h"
#include "src/common/Const.h"
#include "src/storage/LogUtil.h"
#include "src/storage/PathUtil.h"
#include "src/storage/TableUtil.h"
#include "src/text/Localization.h"

namespace game {

using engine::AssetType;

// The three tables are null until InitResMap and again after Shutdown. Keyed calls treat a null
// table like a missing key.
std::unique_ptr<ResourceManager::ResMap> ResourceManager::m_resmap_sprite;
std::unique_ptr<ResourceManager::ResMap> ResourceManager::m_resmap_prefab;
std::unique_ptr<ResourceManager::ResMap> ResourceManager::m_resmap_object;
// Unset means that no manifest has been read, which differs from a manifest that lists no bundles.
std::optional<std::vector<std::string>> ResourceManager::m_AssetBundleNameList;
engine::Ref<engine::AssetBundleManifest> ResourceManager::m_AssetBundleManifest;
std::map<std::string, std::vector<std::string>> ResourceManager::m_Dependencies;
// Open bundles by name, with their counts. Being in this map is what makes a bundle count as
// loaded.
std::map<std::string, std::shared_ptr<AssetBundleInfo>> ResourceManager::m_LoadedAssetBundles;
// One queue for each bundle name, there from the first request until its routine has served the
// last one or the queue is dropped.
std::map<std::string, ResourceManager::RequestList> ResourceManager::m_LoadRequests;
// Names whose opening has begun but not ended. Both the synchronous and the asynchronous path use
// it to break dependency cycles.
std::set<std::string> ResourceManager::s_opening;

namespace {
constexpr const char* kManifestBundle = "StreamingAssets";
constexpr const char* kManifestAsset = "AssetBundleManifest";

// Numbers start at 1 and are not reused, so a routine can tell its own queue from a later one made
// under the same bundle name.
uint64_t NextListId() {
    static uint64_t next = 0;
    return ++next;
}

// The overload with an error code makes a missing or unreadable path give false instead of
// throwing.
bool IsFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Changes only A to Z, whatever the locale, so the bytes of UTF-8 sequences stay as they are.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Column 0 is the key and columns 1 to 3 fill the entry. A table that cannot be opened gives an
// empty map, not null.
std::unique_ptr<ResourceManager::ResMap> ReadMap(const char* file) {
    auto map = std::make_unique<ResourceManager::ResMap>();
    TableUtil table;
    if (!table.OpenFromData(file)) return map;
    for (int32_t r = 0; r < table.GetRecordsNum(); ++r) {
        auto key = table.TryGetValue(r, 0);
        // Rows without a key could not be looked up, so they are skipped.
        if (!key || key->empty()) continue;
        auto cell = [&](int32_t c) {
            auto v = table.TryGetValue(r, c);
            return v ? std::string(*v) : std::string();
        };
        // emplace keeps the entry already there, so the first of several rows with the same key
        // wins. Missing cells become empty strings.
        map->emplace(std::string(*key), ResourceManager::ResEntry{cell(1), cell(2), cell(3)});
    }
    return map;
}

// Accepts a null map, so the variant pickers work before the tables are read.
bool Has(const ResourceManager::ResMap* map, const std::string& key) {
    return map && map->count(key);
}

// The right-to-left variant for Arabic and Persian.
std::string PickFA(const ResourceManager::ResMap* map, const std::string& key, bool* picked = nullptr) {
    const std::string& lang = Localization::currentLanguage;
    // The variant is taken only if the table has it. With the language "ar", "menu" becomes
    // "menu_FA" when that row exists and stays "menu" otherwise.
    if ((lang == "ar" || lang == "fa") && Has(map, key + "_FA")) {
        if (picked) *picked = true;
        return key + "_FA";
    }
    return key;
}

// The right-to-left variant wins over the quality variant, and the two are not combined. With
// quality 2 and no such variant picked, "menu" becomes "menu_Q2" if the table has that row and
// stays "menu" if not. Quality 0 uses the key without a suffix.
std::string PickTemplate(const ResourceManager::ResMap* map, const std::string& key) {
    bool fa = false;
    std::string chosen = PickFA(map, key, &fa);
    if (fa || Const::quality == 0) return chosen;
    const std::string reduced = key + "_Q" + std::to_string(Const::quality);
    return Has(map, reduced) ? reduced : key;
}

// Gives Any for null and for a class name that is no asset type, so a caller asking for a definite
// kind sees a mismatch.
AssetType KindOf(const engine::Object* o) {
    auto t = o ? engine::AssetTypeFromName(o->className()) : std::nullopt;
    return t ? *t : AssetType::Any;
}

// The keyed synchronous load shared by every kind.
engine::Object* LoadByKey(const char* operation, const ResourceManager::ResMap* map, const std::string& key,
                          AssetType type) {
    auto it = map ? map->find(key) : ResourceManager::ResMap::const_iterator();
    // The null test comes first, because without a map the iterator is only a default one and must
    // not be compared.
    if (!map || it == map->end()) {
        LogUtil::WriteGame(std::string("<") + operation + "> {0} is not found", key);
        return nullptr;
    }
    engine::Object* asset = ResourceManager::Load(it->second.bundle, it->second.asset, type);
    // The callers cast the result statically to the class of the type they asked for, so an asset
    // of another kind has to become null here. Any skips the test, since its callers take a plain
    // Object.
    if (asset && type != AssetType::Any && KindOf(asset) != type) return nullptr;
    return asset;
}

// Gives back one count of the bundle named by the key's entry. The asset name plays no part,
// because counts are kept for whole bundles.
void UnloadByKey(const char* operation, const ResourceManager::ResMap* map, const std::string& key) {
    auto it = map ? map->find(key) : ResourceManager::ResMap::const_iterator();
    if (!map || it == map->end()) {
        LogUtil::WriteGame(std::string("<") + operation + "> {0} is not " + operation, key);
        return;
    }
    ResourceManager::UnloadAssetBundle(it->second.bundle);
}

// Serves TableUtil as its source of text assets. An empty bundle name means that name is a key of
// the object table; otherwise it is the asset's name inside that bundle.
std::optional<std::vector<uint8_t>> TextAssetBytes(const std::string& name, const std::string& bundle) {
    engine::TextAsset* t =
        bundle.empty() ? ResourceManager::LoadFile(name) : ResourceManager::LoadFile(name, bundle, "");
    if (!t) return std::nullopt;
    return t->bytes;
}
}  // namespace

// ---- the registry ----

std::string ResourceManager::BundlePath(const std::string& abname) {
    // The directory and the bundle name are joined as they are, so the directory has to end with a
    // separator. The local file hides the one in the package, which hides the one in the streaming
    // assets.
    std::string local = PathUtil::LocalPath() + abname;
    if (IsFile(local)) return local;
    std::string package = PathUtil::PackagePath() + abname;
    if (IsFile(package)) return package;
    // The last place is not tested, so a bundle that exists nowhere still gets a path and the
    // attempt to open it is what fails.
    return PathUtil::StreamingAssetsPath() + abname;
}

// Reads the tables at once, then loads the manifest through the same request queue as other
// assets. onReady runs later from the routine, and only when the manifest was read. The lambda
// holds its own copy of onReady, because the caller's is gone by then.
void ResourceManager::Initialize(std::function<void()> onReady) {
    InitResMap();
    LoadAssetRequest request;
    request.assetType = AssetType::Manifest;
    request.assetNames = kManifestAsset;
    request.sharpFunc = [onReady](engine::Object* asset) {
        // A manifest that did not read was reported by the bundle; the registry stays empty.
        auto* manifest = dynamic_cast<engine::AssetBundleManifest*>(asset);
        if (!manifest) {
            // Warns only if the bundle is open but has no such asset. A bundle that cannot be
            // opened is reported in OnLoadAssetBundle, and this callback is then not reached.
            engine::AssetBundle* bundle = engine::AssetBundle::FindLoaded(kManifestBundle);
            if (bundle && !bundle->HasAsset(kManifestAsset, AssetType::Manifest))
                engine::Debug::LogWarning(std::string("ResourceManager: the manifest bundle ") +
                                          bundle->path() + " holds no " + kManifestAsset + ".manifest");
            return;
        }
        // The manifest and the name list are set before onReady runs, so that code called from it
        // can already open bundles with their dependencies.
        m_AssetBundleManifest = engine::Ref<engine::AssetBundleManifest>(manifest);
        m_AssetBundleNameList = manifest->GetAllAssetBundles();
        if (onReady) onReady();
    };
    AddLoadRequest(kManifestBundle, std::move(request));
}

void ResourceManager::ReloadInitialize(std::function<void()> onReady) {
    // Shutdown has to come first. An old queue under the manifest bundle's name would take the new
    // request in, and bundles already open would be kept instead of being read again.
    Shutdown();
    Initialize(std::move(onReady));
}

void ResourceManager::InitResMap() {
    // Set before the tables are read, so the source is in place when ReadMap opens them.
    TableUtil::TextAssetSource = &TextAssetBytes;
    m_resmap_sprite = ReadMap("resmap_sprite.txt");
    m_resmap_prefab = ReadMap("resmap_prefab.txt");
    m_resmap_object = ReadMap("resmap_object.txt");
}

// Despite its name this is no plain query: a hit adds a user, which a later UnloadAssetBundle has
// to take away. To look without counting, search m_LoadedAssetBundles directly.
AssetBundleInfo* ResourceManager::GetLoadedAssetBundle(const std::string& abname) {
    auto it = m_LoadedAssetBundles.find(abname);
    if (it == m_LoadedAssetBundles.end()) return nullptr;
    ++it->second->m_ReferencedCount;
    return it->second.get();
}

// Opens a bundle after its dependencies and returns it with one more user, or with a count of 1
// when it is new. A dependency that fails to open is logged but does not stop the bundle itself.
// The dependencies are also counted, but only when the bundle is really opened here, not when it
// was already loaded.
AssetBundleInfo* ResourceManager::LoadAssetBundle(const std::string& abname) {
    if (AssetBundleInfo* open = GetLoadedAssetBundle(abname)) return open;
    // Marked before the dependencies are visited. If A needs B and B needs A, opening A marks A
    // and goes to B; B marks itself, finds A marked and skips it, so B opens first and A after it.
    s_opening.insert(abname);
    if (engine::AssetBundleManifest* manifest = m_AssetBundleManifest.get()) {
        for (const std::string& listed : manifest->GetAllDependencies(abname)) {
            const std::string dep = RemapVariantName(listed);
            LogUtil::WriteGame("LoadDependencies:abname[{0}] dep[{1}]", abname, dep);
            // A manifest with a dependency cycle must not open bundles for ever.
            if (dep == abname || s_opening.count(dep)) continue;
            LoadAssetBundle(dep);
        }
    }
    const std::string path = BundlePath(abname);
    LogUtil::WriteGame("LoadAssetBundle abname:{0}", abname);
    std::shared_ptr<engine::AssetBundle> bundle = engine::AssetBundle::LoadFromFile(path, abname);
    // Unmarked whether or not the file opened, so that a failed bundle can be tried again and is
    // not skipped as a dependency for good.
    s_opening.erase(abname);
    if (!bundle) {
        LogUtil::WriteGame("LoadAssetBundle is null path:[{0}]", path);
        return nullptr;
    }
    auto info = std::make_shared<AssetBundleInfo>(std::move(bundle));
    m_LoadedAssetBundles[abname] = info;
    return info.get();
}

// Opens the bundle alone, without asking the manifest, so it also works before the manifest is
// there. One that is already open gains a user.
AssetBundleInfo* ResourceManager::LoadAB_NoDependencies(const std::string& abname) {
    if (AssetBundleInfo* open = GetLoadedAssetBundle(abname)) return open;
    const std::string path = BundlePath(abname);
    LogUtil::WriteGame("LoadAB_NoDependencies Path:{0}", path);
    std::shared_ptr<engine::AssetBundle> bundle = engine::AssetBundle::LoadFromFile(path, abname);
    if (!bundle) {
        LogUtil::WriteGame("LoadAB_NoDependencies is null path:[{0}]", path);
        return nullptr;
    }
    m_LoadedAssetBundles[abname] = std::make_shared<AssetBundleInfo>(std::move(bundle));
    return nullptr;
}

void ResourceManager::LoadAllAssetBundle() {
    // These two are opened before the list is walked. If the list names them as well, the loop
    // finds them loaded and only raises their counts.
    LoadAB_NoDependencies("c_mesh");
    LoadAB_NoDependencies("c_tex");
    // A copy: the scripts called below may change the list.
    const std::vector<std::string> names = m_AssetBundleNameList.value_or(std::vector<std::string>{});
    const int32_t n = static_cast<int32_t>(names.size());
    // Counts from 1 so that scripts get progress as i of n, ending with n of n. Without a name
    // list n is 0 and no call is made.
    for (int32_t i = 1; i <= n; ++i) {
        const std::string& name = names[static_cast<size_t>(i - 1)];
        // Names that begin with an underscore are not opened, but the script call below still
        // reports them, so the progress has no gaps.
        if (name.empty() || name[0] != '_') LoadAssetBundle(name);
        LuaFun::Call(LuaFun::loadAssetBundleProc(),
                     {engine::Value(name), engine::Value(i), engine::Value(n)});
    }
}

// Takes one user away and closes the bundle when none is left. A count of 3 becomes 2 and the
// bundle stays open; a count of 1 becomes 0 and it is closed. The result is true in both cases,
// and false for a bundle that is not loaded or is held by requests.
bool ResourceManager::UnloadAssetBundle(const std::string& abname) {
    auto it = m_LoadedAssetBundles.find(abname);
    if (it == m_LoadedAssetBundles.end()) return false;
    const int32_t before = it->second->m_ReferencedCount--;
    if (before >= 2) return true;
    // A queue for this bundle keeps it open even at a count of 0, because its routine still has
    // assets to load from it.
    if (PendingRequests(abname)) {
        LogUtil::WriteGame("UnloadAssetBundle:{0}", abname);
        return false;
    }
    it->second->m_AssetBundle->Unload(false);
    m_LoadedAssetBundles.erase(it);
    return true;
}

// Closes the bundle whatever its count is. Unload gets true here, where UnloadAssetBundle passes
// false.
bool ResourceManager::UnloadAssetBundleImmediately(const std::string& abname) {
    auto it = m_LoadedAssetBundles.find(abname);
    if (it == m_LoadedAssetBundles.end()) return false;
    LogUtil::WriteGame("UnloadAssetBundleImmediately:{0}", abname);
    // Pending loads from it are dropped rather than waited for: their routine ends on its own.
    m_LoadRequests.erase(abname);
    it->second->m_AssetBundle->Unload(true);
    m_LoadedAssetBundles.erase(it);
    return true;
}

// Turns a bundle name from the tables into the full name in the manifest's list. A name with a
// slash is taken as complete and only put in lower case. Otherwise the last part of the listed
// names is compared: "Common" becomes "common" and matches "ui/common", which is returned. If
// several match, the first in the list wins.
std::optional<std::string> ResourceManager::GetRealAssetPath(const std::string& name) {
    // Returned before the lower-casing, which would change the capitals in this name.
    if (name == kManifestBundle) return name;
    const std::string lower = Lower(name);
    if (lower.find('/') != std::string::npos) return lower;
    if (m_AssetBundleNameList)
        for (const std::string& full : *m_AssetBundleNameList) {
            const size_t slash = full.rfind('/');
            if ((slash == std::string::npos ? full : full.substr(slash + 1)) == lower) return full;
        }
    LogUtil::WriteGame("GetRealAssetPath Error:{0}", lower);
    return std::nullopt;
}

std::string ResourceManager::RemapVariantName(const std::string& abname) {
    engine::AssetBundleManifest* manifest = m_AssetBundleManifest.get();
    if (!manifest) return abname;
    const std::vector<std::string> variants = manifest->GetAllAssetBundlesWithVariant();
    if (std::find(variants.begin(), variants.end(), abname) == variants.end()) return abname;
    LogUtil::WriteGame("bundlesWithVariant.Length:{0}", static_cast<int32_t>(variants.size()));
    return abname;
}

void ResourceManager::dump() {
    LogUtil::WriteGame(std::string(34, '-') + "LoadedAssetBundles Dump" + std::string(34, '-'));
    for (const auto& [name, info] : m_LoadedAssetBundles)
        LogUtil::WriteGame("{0}({1})", name, info->m_ReferencedCount);
    LogUtil::WriteGame(std::string(91, '-'));
}

void ResourceManager::Shutdown() {
    LogUtil::WriteGame("ResourceManager.OnDestroy");
    // Routines that went on would resume on closed bundles and serve lists made after a reload.
    if (instance) instance->StopAllCoroutines();
    // With the queues gone, a request made after a reload starts a new queue and a new routine
    // instead of joining a list that nothing serves.
    m_LoadRequests.clear();
    // The routines stopped above never reach the line that unmarks their bundle. A name left here
    // would be skipped as a dependency after the reload, as if it were still on its way.
    s_opening.clear();
    if (m_AssetBundleNameList)
        for (const std::string& name : std::vector<std::string>(*m_AssetBundleNameList))
            UnloadAssetBundleImmediately(name);
    // The manifest bundle, and bundles opened under names the list does not hold.
    for (auto& [name, info] : m_LoadedAssetBundles) info->m_AssetBundle->Unload(true);
    // The loop before this only unloads, since erasing entries there would invalidate its
    // iterator. The map is emptied in one go afterwards.
    m_LoadedAssetBundles.clear();
    m_Dependencies.clear();
    m_AssetBundleManifest.reset();
    m_AssetBundleNameList.reset();
    // From here on keyed calls find no table and log the key as not found, until InitResMap runs
    // again.
    m_resmap_sprite.reset();
    m_resmap_prefab.reset();
    m_resmap_object.reset();
    engine::ArmatureDataCache::Clear();  // the skeletal animations' shared data and textures
}

// Served requests stay in the queue until the routine ends, so this also counts those already
// done. A callback that unloads its own bundle with UnloadAssetBundle therefore does not close it
// under the running routine.
size_t ResourceManager::PendingRequests(const std::string& abname) {
    auto it = m_LoadRequests.find(abname);
    return it == m_LoadRequests.end() ? 0 : it->second.requests.size();
}

// ---- synchronous loads ----

engine::Object* ResourceManager::Load(const std::string& abname, const std::string& asset, AssetType type) {
    // A hit has already added the user. LoadAssetBundle is called only after a miss, so one load
    // does not count twice.
    AssetBundleInfo* info = GetLoadedAssetBundle(abname);
    if (!info) info = LoadAssetBundle(abname);
    if (!info) return nullptr;
    engine::Object* loaded = info->m_AssetBundle->LoadAsset(asset, type);
    if (!loaded) LogUtil::WriteGame("loadedobj==null assetName:{0}", asset);
    return loaded;
}

// The only keyed load that tries the quality variants as well as the right-to-left one.
engine::GameObject* ResourceManager::LoadPrefab(const std::string& key) {
    return static_cast<engine::GameObject*>(LoadByKey("LoadPrefab", m_resmap_prefab.get(),
                                                      PickTemplate(m_resmap_prefab.get(), key),
                                                      AssetType::GameObject));
}

engine::Sprite* ResourceManager::LoadSprite(const std::string& key) {
    return static_cast<engine::Sprite*>(LoadByKey("LoadSprite", m_resmap_sprite.get(),
                                                  PickFA(m_resmap_sprite.get(), key), AssetType::Sprite));
}

engine::Material* ResourceManager::LoadMaterial(const std::string& key) {
    return static_cast<engine::Material*>(LoadByKey("LoadMaterial", m_resmap_object.get(),
                                                    PickFA(m_resmap_object.get(), key), AssetType::Material));
}

// The key is used as it stands, with no language variant.
engine::TextAsset* ResourceManager::LoadFile(const std::string& key) {
    return static_cast<engine::TextAsset*>(
        LoadByKey("LoadFile", m_resmap_object.get(), key, AssetType::TextAsset));
}

engine::Object* ResourceManager::LoadObject(const std::string& key) {
    return LoadByKey("LoadObject", m_resmap_object.get(), key, AssetType::Any);
}

// Loads without a fixed kind, then checks that what was found can serve as the wanted type. An
// asset of the wrong kind throws, while a missing one gives null.
engine::Object* ResourceManager::LoadAny(const std::string& key, AssetType type) {
    engine::Object* asset = LoadByKey("LoadAny", m_resmap_object.get(), key, AssetType::Any);
    if (asset && !engine::KindServes(KindOf(asset), type))
        throw std::runtime_error("LoadAny: " + key + " is a " + asset->className() + ", not a " +
                                 engine::AssetTypeName(type));
    // Reached when the asset may serve as a sprite without being one itself. The key is surely in
    // the table here, because LoadByKey has just found it.
    if (asset && type == AssetType::Sprite && KindOf(asset) != AssetType::Sprite) {
        // The picture's sprite, from the bundle just counted (no second look-up).
        const ResEntry& e = m_resmap_object->at(key);
        return m_LoadedAssetBundles.at(e.bundle)->m_AssetBundle->LoadAsset(e.asset, AssetType::Sprite);
    }
    return asset;
}

engine::Texture2D* ResourceManager::LoadArmatureImage(const std::string& key) {
    return static_cast<engine::Texture2D*>(
        LoadByKey("LoadArmatureImage", m_resmap_sprite.get(), key, AssetType::Texture2D));
}

// Skips the tables: the caller names the asset and the bundle directly. The third string is
// accepted and ignored; it tells this overload from the one that takes a key.
engine::GameObject* ResourceManager::LoadPrefab(const std::string& asset, const std::string& abname,
                                                const std::string&) {
    return static_cast<engine::GameObject*>(Load(abname, asset, AssetType::GameObject));
}

engine::TextAsset* ResourceManager::LoadFile(const std::string& asset, const std::string& abname,
                                             const std::string&) {
    return static_cast<engine::TextAsset*>(Load(abname, asset, AssetType::TextAsset));
}

engine::AudioClip* ResourceManager::LoadAudioClip(const std::string& clip, const std::string& abname,
                                                  const std::string&) {
    return static_cast<engine::AudioClip*>(Load(abname, clip, AssetType::AudioClip));
}

engine::AnimationClip* ResourceManager::LoadCharactorAnime(const std::string& clip,
                                                           const std::string& folder) {
    // The folder in lower case is the bundle name, so "Hero/Run" is looked for as "hero/run".
    return static_cast<engine::AnimationClip*>(Load(Lower(folder), clip, AssetType::AnimationClip));
}

// ---- asynchronous loads ----

void ResourceManager::Request(const char* operation, ResMap* map, const std::string& key, AssetType type,
                              LoadAssetRequest request) {
    // As in LoadByKey, the default iterator is compared only when there is a map. A key that is
    // not found is logged and the request is dropped without calling its callback.
    auto it = map ? map->find(key) : ResMap::iterator();
    if (!map || it == map->end()) {
        LogUtil::WriteGame(std::string("<") + operation + "> {0} is not found", key);
        return;
    }
    // The queue is filed under the full bundle name, so that requests naming the bundle in
    // different ways share one queue and one routine.
    std::optional<std::string> abname = GetRealAssetPath(it->second.bundle);
    if (!abname) return;
    request.assetType = type;
    request.assetNames = it->second.asset;
    AddLoadRequest(*abname, std::move(request));
}

// The first request for a bundle makes the queue and starts its routine. Later ones are only
// appended, and the running routine gets to them because it reads the queue's size again on each
// pass.
void ResourceManager::AddLoadRequest(const std::string& abname, LoadAssetRequest request) {
    if (auto it = m_LoadRequests.find(abname); it != m_LoadRequests.end()) {
        it->second.requests.push_back(std::move(request));
        return;
    }
    RequestList& list = m_LoadRequests[abname];
    list.id = NextListId();
    list.requests.push_back(std::move(request));
    // The first request's type goes to the routine. It matters when the bundle has to be opened,
    // as the Manifest type skips the dependencies and turns on the warning about failure.
    const AssetType type = list.requests.front().assetType;
    StartCoroutine(OnLoadAsset(abname, list.id, type));
}

// Looks the key up as given, without the right-to-left variant that LoadSprite tries.
void ResourceManager::LoadSpriteAsyn(const std::string& key, AssetCallback callback) {
    LoadAssetRequest r;
    r.sharpFunc = std::move(callback);
    Request("LoadSpriteAsyn", m_resmap_sprite.get(), key, AssetType::Sprite, std::move(r));
}

void ResourceManager::LoadPrefabAsyn(const std::string& key, AssetCallback callback) {
    LoadAssetRequest r;
    r.sharpFunc = std::move(callback);
    Request("LoadPrefabAsyn", m_resmap_prefab.get(), key, AssetType::GameObject, std::move(r));
}

void ResourceManager::LoadSpriteAsyn(const std::string& key, std::shared_ptr<engine::ValueFunction> luaFunc) {
    LoadAssetRequest r;
    r.luaFunc = std::move(luaFunc);
    Request("LoadSpriteAsyn", m_resmap_sprite.get(), key, AssetType::Sprite, std::move(r));
}

void ResourceManager::LoadPrefabAsyn(const std::string& key, std::shared_ptr<engine::ValueFunction> luaFunc) {
    LoadAssetRequest r;
    r.luaFunc = std::move(luaFunc);
    Request("LoadPrefabAsyn", m_resmap_prefab.get(), key, AssetType::GameObject, std::move(r));
}

// The arguments are taken by value because the coroutine outlives the call that started it. Each
// wait may see the queue dropped or replaced, so myList is asked again after each one, and the
// routine ends if the queue is no longer its own.
engine::Routine ResourceManager::OnLoadAsset(std::string abname, uint64_t listId, AssetType type) {
    // The list this routine serves, while it is still the one under the bundle's name (a
    // reload or an immediate unload drops it, and a new list gets a routine of its own).
    auto myList = [abname, listId]() -> RequestList* {
        auto it = m_LoadRequests.find(abname);
        return it != m_LoadRequests.end() && it->second.id == listId ? &it->second : nullptr;
    };
    AssetBundleInfo* info = GetLoadedAssetBundle(abname);
    if (!info) {
        engine::Routine open = OnLoadAssetBundle(abname, type);
        co_yield std::move(open);
        if (!myList()) co_return;
        info = GetLoadedAssetBundle(abname);
        // The bundle could not be opened. The whole queue is dropped without calling the
        // callbacks, and the next request starts afresh.
        if (!info) {
            m_LoadRequests.erase(abname);
            LogUtil::WriteGame("<OnLoadAsset IEnumerator> {0} ", abname);
            co_return;
        }
    }
    if (!myList()) co_return;
    // This copy keeps the bundle object alive across the waits. The pointer in info is not an
    // owner and must not be used once the entry may have been erased.
    std::shared_ptr<engine::AssetBundle> bundle = info->m_AssetBundle;
    for (size_t i = 0;; ++i) {
        // Fetched again by index on each pass, because callbacks can append requests and so move
        // the elements of the vector.
        RequestList* list = myList();
        if (!list || i >= list->requests.size()) break;
        // A copy for the same reason: a reference into the queue could dangle after the wait or
        // during the callback.
        LoadAssetRequest request = list->requests[i];
        engine::WaitAsync wait{bundle->LoadAssetAsync(request.assetNames, request.assetType)};
        // Kept apart from the wait so that the result can be read once the routine resumes.
        auto operation = std::static_pointer_cast<engine::AssetBundleRequest>(wait.operation);
        co_yield wait;
        if (!myList()) co_return;
        engine::Object* asset = operation->asset();
        if (request.sharpFunc) {
            request.sharpFunc(asset);
            request.sharpFunc = nullptr;
        }
        if (request.luaFunc) {
            if (request.luaFunc->callable())
                request.luaFunc->Call(std::vector<engine::Value>{engine::Value(asset)});
            request.luaFunc.reset();
        }
        if (!myList()) co_return;  // a callback reloaded or unloaded the registry
        // One user is added for the served request, to be given back by a later unload. The entry
        // is found again by name, since the callback may have changed the registry.
        if (auto it = m_LoadedAssetBundles.find(abname); it != m_LoadedAssetBundles.end())
            ++it->second->m_ReferencedCount;
    }
    // Only the routine's own queue can be erased here, because a dropped or replaced one has
    // already ended the routine. Without this, later requests would join a queue that nobody
    // serves.
    m_LoadRequests.erase(abname);
}

// Opens one bundle after its dependencies, and calls itself for those that are neither loaded nor
// on their way. It does not test whether the bundle itself is loaded; the callers do that first.
engine::Routine ResourceManager::OnLoadAssetBundle(std::string abname, AssetType type) {
    const std::string path = BundlePath(abname);
    s_opening.insert(abname);
    // The manifest bundle is opened before any manifest is there to ask, so it goes without
    // dependencies.
    if (type != AssetType::Manifest) {
        engine::AssetBundleManifest* manifest = m_AssetBundleManifest.get();
        std::vector<std::string> deps =
            manifest ? manifest->GetAllDependencies(abname) : std::vector<std::string>{};
        if (!deps.empty()) {
            m_Dependencies[abname] = deps;
            // Walks the local list, not the one stored in m_Dependencies, which scripts can
            // replace while this routine waits.
            for (const std::string& dep : deps) {
                if (dep == abname) continue;
                // Looked up directly in the map, so that finding the dependency and counting it
                // stay one step.
                if (auto it = m_LoadedAssetBundles.find(dep); it != m_LoadedAssetBundles.end()) {
                    ++it->second->m_ReferencedCount;
                } else if (PendingRequests(dep) || s_opening.count(dep)) {
                    continue;  // on its way; a cycle must not wait for itself
                } else {
                    engine::Routine nested = OnLoadAssetBundle(dep, type);
                    co_yield std::move(nested);
                }
            }
        }
    }
    engine::WaitAsync wait{engine::AssetBundle::LoadFromFileAsync(path, abname)};
    auto operation = std::static_pointer_cast<engine::AssetBundleCreateRequest>(wait.operation);
    co_yield wait;
    // Done for success and failure alike, so a failed bundle can be requested again.
    s_opening.erase(abname);
    if (operation->assetBundle) {
        // A synchronous load may have opened the same bundle during the wait. Its entry then stays
        // with the users it has counted, instead of being replaced by one that starts again at 1.
        if (!m_LoadedAssetBundles.count(abname))
            m_LoadedAssetBundles[abname] =
                std::make_shared<AssetBundleInfo>(std::move(operation->assetBundle));
    } else {
        // Without the manifest start-up waits for ever: say which file and why.
        if (type == AssetType::Manifest)
            engine::Debug::LogWarning("ResourceManager: the manifest bundle " + path +
                                      " cannot be opened: " + operation->error);
        LogUtil::WriteGame("<OnLoadAssetBundle null> {0} ", abname);
    }
}

// ---- unloads by key ----

void ResourceManager::UnloadSprite(const std::string& key) {
    UnloadByKey("UnloadSprite", m_resmap_sprite.get(), key);
}
void ResourceManager::UnloadPrefab(const std::string& key) {
    UnloadByKey("UnloadPrefab", m_resmap_prefab.get(), key);
}
void ResourceManager::UnloadObject(const std::string& key) {
    UnloadByKey("UnloadObject", m_resmap_object.get(), key);
}

// The scripts read and write the registry's state as fields of the class.
struct ResourceManagerRegistration {
    static void StateFields(engine::ClassBuilder<ResourceManager>& c) {
        using RM = ResourceManager;
        // Reading gives a copy, so a script that changes the list has to assign the whole of it
        // back. An unset list reads as empty, while assigning an empty one leaves it set.
        c.staticProperty<std::vector<std::string>>(
            "m_AssetBundleNameList",
            [] { return RM::m_AssetBundleNameList.value_or(std::vector<std::string>{}); },
            [](const std::vector<std::string>& v) { RM::m_AssetBundleNameList = v; });
        c.staticField("m_AssetBundleManifest", &RM::m_AssetBundleManifest);
        c.staticProperty<engine::Value>(
            "m_Dependencies",
            [] {
                engine::ValueMap map;
                for (const auto& [name, deps] : RM::m_Dependencies)
                    map.emplace_back(engine::Value(name),
                                     engine::ValueTraits<std::vector<std::string>>::To(deps));
                return engine::Value(std::move(map));
            },
            [](const engine::Value& v) {
                // Built on the side and then moved in, so an assignment replaces everything. A
                // value that is not a map empties the dependencies, and entries that are not lists
                // of strings are left out.
                std::map<std::string, std::vector<std::string>> deps;
                if (v.isMap())
                    for (const auto& [k, list] : v.asMap()) {
                        std::vector<std::string> names;
                        if (engine::ValueTraits<std::vector<std::string>>::From(list, names))
                            deps[k.asString()] = names;
                    }
                RM::m_Dependencies = std::move(deps);
            });
    }
};

namespace {
// Throws for an unknown name, where KindOf falls back to Any, so a misspelt type in a script is
// reported instead of matching everything.
AssetType TypeNamed(const std::string& name) {
    auto t = engine::AssetTypeFromName(name);
    if (!t) throw std::runtime_error("no asset type named " + name);
    return *t;
}

engine::ClassRegistrar<AssetBundleInfo, engine::Object> regInfo(
    "AssetBundleInfo", [](engine::ClassBuilder<AssetBundleInfo>& c) {
        c.property<engine::AssetBundle*>("m_AssetBundle",
                                         [](AssetBundleInfo* i) { return i->m_AssetBundle.get(); });
        c.field("m_ReferencedCount", &AssetBundleInfo::m_ReferencedCount);
    });

engine::ClassRegistrar<ResourceManager, engine::MonoBehaviour> reg(
    "ResourceManager", [](engine::ClassBuilder<ResourceManager>& c) {
        using RM = ResourceManager;
        using Fn = std::shared_ptr<engine::ValueFunction>;
        c.staticField("instance", &RM::instance);
        ResourceManagerRegistration::StateFields(c);
        c.staticMethod("InitResMap", &RM::InitResMap);
        c.method("Initialize", &RM::Initialize);
        c.method("ReloadInitialize", &RM::ReloadInitialize);
        c.staticMethod("LoadAB_NoDependencies", &RM::LoadAB_NoDependencies);
        c.staticMethod("LoadAssetBundle", &RM::LoadAssetBundle);
        c.staticMethod("LoadAllAssetBundle", &RM::LoadAllAssetBundle);
        c.staticMethod("GetLoadedAssetBundle", &RM::GetLoadedAssetBundle);
        c.staticMethod(
            "Load", +[](const std::string& ab, const std::string& asset, const std::string& type) {
                return RM::Load(ab, asset, TypeNamed(type));
            });
        c.staticMethod("UnloadAssetBundle", &RM::UnloadAssetBundle);
        c.staticMethod("UnloadAssetBundleImmediately", &RM::UnloadAssetBundleImmediately);
        c.staticMethod("LoadSprite", &RM::LoadSprite);
        // The signature is spelled out because LoadPrefab is overloaded and its address alone
        // would be ambiguous. Both overloads are registered under one name, as are those of
        // LoadFile below.
        c.staticMethod<engine::GameObject*(const std::string&)>("LoadPrefab", &RM::LoadPrefab);
        c.staticMethod<engine::GameObject*(const std::string&, const std::string&, const std::string&)>(
            "LoadPrefab", &RM::LoadPrefab);
        c.staticMethod("LoadMaterial", &RM::LoadMaterial);
        c.staticMethod("LoadAudioClip", &RM::LoadAudioClip);
        c.staticMethod<engine::TextAsset*(const std::string&)>("LoadFile", &RM::LoadFile);
        c.staticMethod<engine::TextAsset*(const std::string&, const std::string&, const std::string&)>(
            "LoadFile", &RM::LoadFile);
        c.staticMethod("LoadObject", &RM::LoadObject);
        c.staticMethod(
            "LoadAny", +[](const std::string& key, const std::string& type) {
                return RM::LoadAny(key, TypeNamed(type));
            });
        c.staticMethod("LoadArmatureImage", &RM::LoadArmatureImage);
        c.staticMethod("LoadCharactorAnime", &RM::LoadCharactorAnime);
        c.staticMethod("UnloadSprite", &RM::UnloadSprite);
        c.staticMethod("UnloadPrefab", &RM::UnloadPrefab);
        c.staticMethod("UnloadObject", &RM::UnloadObject);
        // A value that is not a function becomes an empty pointer, so the load still runs and
        // counts its user but calls nothing back. The typed pointer also selects the overload for
        // script functions over the native one.
        c.method(
            "LoadSpriteAsyn", +[](RM* rm, const std::string& key, engine::Value fn) {
                rm->LoadSpriteAsyn(key, fn.isFunction() ? std::get<Fn>(fn.storage()) : Fn());
            });
        c.method(
            "LoadPrefabAsyn", +[](RM* rm, const std::string& key, engine::Value fn) {
                rm->LoadPrefabAsyn(key, fn.isFunction() ? std::get<Fn>(fn.storage()) : Fn());
            });
        c.staticMethod("dump", &RM::dump);
    });
}  // namespace

}  // namespace game
