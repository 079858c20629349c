/*
 * Turns the entries of a zip archive into named, cached engine objects. Construction sorts the
 * entry names into assets and settings and lists the bundle as open. A load then looks in the
 * cache, picks an entry, reads its bytes and hands them to Finish, which decodes or builds the
 * object and stores it. The asynchronous path moves the reading and the parsing of templates to
 * the reader thread and posts the result back for Finish. The caches and the list of open bundles
 * have no lock, so they must be touched on the main thread only.
 */
#include "engine/assets/AssetBundle.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/assets/AssetReader.h"
#include "engine/archive/ZipArchive.h"
#include "engine/core/Debug.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"
#include "engine/scene/TemplateLoader.h"

namespace engine {
namespace {
using json = nlohmann::json;

// Bundles in the order they were opened. The pointers own nothing: the constructor adds one and
// Unload takes it out, which the destructor goes through as well, so no entry outlives its bundle.
std::vector<AssetBundle*>& OpenBundles() {
    static std::vector<AssetBundle*> open;
    return open;
}

// Assets of bundles unloaded with "keep the loaded assets": they live on for whoever uses them.
std::vector<std::shared_ptr<Object>>& KeptAssets() {
    // Filled by Unload(false) and thinned out by UnloadUnusedAssets, so an asset stays here until
    // such a call finds no other reference to it.
    static std::vector<std::shared_ptr<Object>> kept;
    return kept;
}

// The extension stays: "data/ui.bundle" gives "ui.bundle".
std::string FileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// {"asset": "bundle/name:asset"} inside templates: the asset of an open bundle.
Value ResolveAssetReference(const std::string& reference, const FieldInfo& field) {
    // The first colon splits, so a bundle name cannot hold one while an asset name can:
    // "ui/login:panel/root" asks bundle "ui/login" for "panel/root". A missing colon or a bundle
    // that is not open gives an empty Value.
    const size_t colon = reference.find(':');
    if (colon == std::string::npos) return Value();
    AssetBundle* bundle = AssetBundle::FindLoaded(reference.substr(0, colon));
    if (!bundle) return Value();
    // A field whose class is no asset kind leaves the request at Any, which takes the first entry
    // of that name.
    AssetType type = AssetType::Any;
    if (auto t = AssetTypeFromName(field.objectClass)) type = *t;
    return Value(bundle->LoadAsset(reference.substr(colon + 1), type));
}

std::string EntryText(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}
}  // namespace

AssetBundle::AssetBundle(std::shared_ptr<ZipArchive> archive, std::string name)
    : archive_(std::move(archive)) {
    // Set first, because the warnings below name the bundle.
    set_name(std::move(name));
    // The static's initializer runs once per process, so the first bundle installs the resolver
    // and later ones leave it alone.
    static const bool resolverSet = [] {
        TemplateLoader::SetAssetResolver(&ResolveAssetReference);
        return true;
    }();
    (void)resolverSet;
    for (const std::string& entry : archive_->names()) {
        if (!ZipArchive::SafeEntryName(entry)) {
            Debug::LogWarning("AssetBundle " + this->name() + ": refused entry name '" + entry + "'");
            continue;
        }
        // "icon.png" and "icon.prefab" both land under "icon", in archive order, which is the
        // order FindEntry tries them in. "icon.sprite" goes to settings_ under ("icon", Sprite).
        AssetEntry a = ClassifyEntry(entry);
        if (a.metadata)
            settings_[{a.name, a.kind}] = entry;
        else
            entries_[a.name].push_back({entry, a.kind});
    }
    OpenBundles().push_back(this);
}

// A bundle dropped without Unload leaves its decoded assets alive in KeptAssets. After an explicit
// Unload the archive is null and nothing is left to do.
AssetBundle::~AssetBundle() {
    if (archive_) Unload(false);
}

// Puts the new bundle into a shared_ptr at once, since LoadAssetAsync relies on weak_from_this.
// The constructor is private, which rules out make_shared. The archive must not be null: the
// constructor reads its names.
std::shared_ptr<AssetBundle> AssetBundle::Make(std::shared_ptr<ZipArchive> archive, const std::string& path,
                                               const std::string& name) {
    std::shared_ptr<AssetBundle> bundle(
        new AssetBundle(std::move(archive), name.empty() ? FileName(path) : name));
    bundle->path_ = path;
    return bundle;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path, const std::string& name,
                                                       std::string* error) {
    std::shared_ptr<ZipArchive> archive = ZipArchive::OpenPath(path, error);
    if (!archive) return nullptr;
    return Make(std::move(archive), path, name);
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const std::string& path,
                                                                         const std::string& name) {
    auto request = std::make_shared<AssetBundleCreateRequest>();
    // Only the archive is opened on the reader thread. Make waits for the posted result because
    // the constructor changes the unguarded list of open bundles. The lambdas hold the request, so
    // it survives a caller that lets go of it.
    AssetReader::Post([request, path, name] {
        std::string error;
        std::shared_ptr<ZipArchive> archive = ZipArchive::OpenPath(path, &error);
        AssetReader::PostResult([request, archive, path, name, error] {
            if (archive)
                request->assetBundle = Make(archive, path, name);
            else
                request->error = error;
            // Comes last, so that whoever sees the request complete finds assetBundle or error
            // already set.
            request->Complete();
        });
    });
    return request;
}

// Of two open bundles with the same name, the one opened first answers.
AssetBundle* AssetBundle::FindLoaded(const std::string& name) {
    for (AssetBundle* b : OpenBundles())
        if (b->name() == name) return b;
    return nullptr;
}

namespace {
// Only its holder keeps the asset, and no weak handle other than `weakHolders` points at it.
bool Unused(const std::shared_ptr<Object>& asset, long weakHolders) {
    return asset && asset.use_count() == 1 && asset->anchor().use_count() == 1 + weakHolders;
}
}  // namespace

// Which assets of an open bundle go is settled before any of them is erased, so a picture still
// held by an unused sprite stays in this call and can go in the next.
size_t AssetBundle::UnloadUnusedAssets() {
    size_t gone = 0;
    auto& kept = KeptAssets();
    const size_t before = kept.size();
    kept.erase(std::remove_if(kept.begin(), kept.end(), [](const auto& a) { return Unused(a, 0); }),
               kept.end());
    gone += before - kept.size();
    for (AssetBundle* bundle : OpenBundles()) {
        // An asset loaded as "any kind" is cached under that key too: both entries are the cache's.
        std::map<const Object*, long> cacheHandles;
        // A texture loaded both as Any and as Texture2D has two cache handles, so Unused expects
        // an anchor count of 3 for it; a count of 4 means that something else still points at it.
        for (const auto& [key, loaded] : bundle->loaded_) ++cacheHandles[loaded.handle.get()];
        std::set<const Object*> unused;
        for (const auto& [key, loaded] : bundle->loaded_)
            if (Unused(loaded.owned, cacheHandles[loaded.owned.get()])) unused.insert(loaded.owned.get());
        // Compares handles, not owners, so that the Any entry, which has no owner, goes too. The
        // map visits it before the owning entry of the same name because Any sorts first; with the
        // owner gone, its handle would read null and no longer match.
        std::erase_if(bundle->loaded_,
                      [&](const auto& entry) { return unused.count(entry.second.handle.get()) > 0; });
        // Counts objects, not cache entries: a texture cached under two keys adds 1.
        gone += unused.size();
    }
    return gone;
}

Scene& AssetBundle::TemplateScene() {
    static Scene scene("(templates)", false);
    return scene;
}

void AssetBundle::Warn(const std::string& asset, const std::string& what) const {
    Debug::LogWarning("AssetBundle " + name() + " (" + path_ + "): " + asset + ": " + what);
}

// The first entry that serves wins: with "icon.png" stored before "icon.prefab", Any gives the
// picture and GameObject the template. The pointer dangles once Unload clears entries_.
const AssetBundle::Entry* AssetBundle::FindEntry(const std::string& name, AssetType type) const {
    auto it = entries_.find(name);
    if (it == entries_.end()) return nullptr;
    for (const Entry& e : it->second)
        if (KindServes(e.kind, type)) return &e;
    return nullptr;
}

// Null both for a key never loaded and for one whose object has been destroyed since; a load then
// makes the asset again and overwrites the entry.
Object* AssetBundle::Cached(const std::string& name, AssetType type) const {
    auto it = loaded_.find({name, type});
    return it == loaded_.end() ? nullptr : it->second.handle.get();
}

bool AssetBundle::Contains(const std::string& name) const {
    return archive_ && entries_.count(name) != 0;
}

bool AssetBundle::HasAsset(const std::string& name, AssetType type) const {
    return archive_ && FindEntry(name, type) != nullptr;
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> out;
    if (!archive_) return out;
    for (const auto& [name, list] : entries_) out.push_back(name);
    return out;
}

// Callers have already turned Any into the entry's kind, so `type` is the kind to make. A failure
// caches nothing, and the next request tries again.
Object* AssetBundle::Finish(const std::string& name, AssetType type, const Entry& entry,
                            std::vector<uint8_t> bytes, std::string settings, std::shared_ptr<void> parsed) {
    if (Object* hit = Cached(name, type)) return hit;  // an earlier load finished first
    const std::string where = this->name() + ":" + name;
    Loaded loaded;
    try {
        const AssetKind& kind = KindInfo(type);
        if (entry.kind == AssetType::GameObject) {
            auto* doc = static_cast<json*>(parsed.get());
            // The asynchronous path brings a parsed document. With none, or with one that failed
            // to parse, the template is built from the text.
            GameObject* root = doc && !doc->is_discarded()
                                   ? TemplateLoader::Build(*doc, where, TemplateScene())
                                   : TemplateLoader::BuildFromText(EntryText(bytes), where, TemplateScene());
            if (!root) return nullptr;
            loaded.handle = Ref<Object>(root);
        } else {
            AssetSource source{name, {}, nullptr, settings};
            if (kind.madeFrom != AssetType::Any && kind.madeFrom != entry.kind) {
                Warn(name,
                     std::string("a ") + kind.className + " is not made from a " + AssetTypeName(entry.kind));
                return nullptr;
            }
            if (kind.madeFrom != AssetType::Any) {
                // Made from the entry's own asset (a sprite from its picture), loaded once for both.
                source.base = Cached(name, kind.madeFrom);
                // The recursion goes one level deep, as a Texture2D is made from bytes and has no
                // base. It caches the picture under its own key, where a later request for the
                // Texture2D finds it. The settings are not passed on, since they belong to the
                // sprite.
                if (!source.base)
                    source.base =
                        Finish(name, kind.madeFrom, entry, std::move(bytes), std::string(), nullptr);
                if (!source.base) return nullptr;
            } else {
                source.bytes = std::move(bytes);
            }
            std::string error;
            loaded.owned = DecodeAsset(type, std::move(source), &error);
            if (!loaded.owned) {
                Warn(name, error);
                return nullptr;
            }
            loaded.handle = Ref<Object>(loaded.owned.get());
        }
    } catch (const std::exception& e) {
        // Decoders check what they read; this is the last line before a bad download ends the game.
        Warn(name, e.what());
        return nullptr;
    } catch (...) {
        Warn(name, "unknown failure");
        return nullptr;
    }
    // Taken before the move below empties `loaded`.
    Object* out = loaded.handle.get();
    loaded_[{name, type}] = std::move(loaded);
    return out;
}

Object* AssetBundle::LoadAsset(const std::string& name, AssetType type) {
    if (!archive_) return nullptr;
    if (Object* hit = Cached(name, type)) return hit;
    const Entry* entry = FindEntry(name, type);
    if (!entry) return nullptr;
    std::string error;
    auto bytes = archive_->Read(entry->entryName, &error);
    if (!bytes) {
        Warn(name, error);
        return nullptr;
    }
    // Asked for as Any, "icon.png" is made as a Texture2D and cached under that kind. The Any key
    // added at the end holds a handle without an owner, so the cache owns the object once.
    const AssetType wanted = type == AssetType::Any ? entry->kind : type;
    std::string settings;
    // A settings entry that cannot be read counts as none, and the asset gets its defaults.
    if (auto it = settings_.find({name, wanted}); it != settings_.end())
        if (auto s = archive_->Read(it->second)) settings = EntryText(*s);
    Object* asset = Finish(name, wanted, *entry, std::move(*bytes), std::move(settings), nullptr);
    if (asset && wanted != type) loaded_[{name, type}] = Loaded{Ref<Object>(asset), nullptr};
    return asset;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(const std::string& name, AssetType type) {
    auto request = std::make_shared<AssetBundleRequest>();
    const Entry* entry = archive_ ? FindEntry(name, type) : nullptr;
    if (!entry || Cached(name, type)) {
        // Nothing to read: the answer still comes in a later frame, as every load's does.
        std::weak_ptr<AssetBundle> self = weak_from_this();
        AssetReader::PostResult([request, self, name, type] {
            if (auto bundle = self.lock()) request->asset_ = Ref<Object>(bundle->Cached(name, type));
            request->Complete();
        });
        return request;
    }
    std::string settingsEntry;
    if (auto it = settings_.find({name, type == AssetType::Any ? entry->kind : type}); it != settings_.end())
        settingsEntry = it->second;
    std::weak_ptr<AssetBundle> self = weak_from_this();
    // The captured archive stays open for this read even when the bundle is unloaded meanwhile.
    // The entry is copied because Unload clears the map it lives in.
    std::shared_ptr<ZipArchive> archive = archive_;
    const Entry copy = *entry;
    AssetReader::Post([request, self, archive, copy, settingsEntry, name, type] {
        auto result = std::make_shared<std::vector<uint8_t>>();
        std::string error;
        bool ok = false;
        if (auto bytes = archive->Read(copy.entryName, &error)) {
            *result = std::move(*bytes);
            ok = true;
        }
        std::string settings;
        if (!settingsEntry.empty())
            if (auto s = archive->Read(settingsEntry)) settings = EntryText(*s);
        // Templates are parsed here too; only building the objects needs the main thread.
        std::shared_ptr<json> parsed;
        if (ok && copy.kind == AssetType::GameObject)
            parsed = std::make_shared<json>(json::parse(result->begin(), result->end(), nullptr, false));
        AssetReader::PostResult([request, self, copy, name, type, ok, result, settings, parsed, error] {
            auto bundle = self.lock();
            // A bundle destroyed or unloaded during the read must not have its cleared cache
            // filled again. The request still completes, with a null asset.
            if (bundle && bundle->archive_) {
                if (!ok) {
                    bundle->Warn(name, error);
                } else {
                    const AssetType wanted = type == AssetType::Any ? copy.kind : type;
                    Object* asset = bundle->Finish(name, wanted, copy, std::move(*result), settings, parsed);
                    if (asset && wanted != type)
                        bundle->loaded_[{name, type}] = Loaded{Ref<Object>(asset), nullptr};
                    request->asset_ = Ref<Object>(asset);
                }
            }
            request->Complete();
        });
    });
    return request;
}

// A second call returns at once. The bundle lets go of the archive first, though an asynchronous
// read under way may hold it a little longer.
void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    if (!archive_) return;
    archive_.reset();
    auto& open = OpenBundles();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
    for (auto& [key, loaded] : loaded_) {
        if (unloadAllLoadedObjects) {
            // No owner means a template or the Any key of a decoded asset. The cast picks out the
            // templates, which belong to the template scene and would survive the clearing of the
            // map.
            if (!loaded.owned)
                if (auto* go = dynamic_cast<GameObject*>(loaded.handle.get())) go->DetachAndDelete();
        } else if (loaded.owned) {
            // Any keys carry no owner, so no asset is kept twice.
            KeptAssets().push_back(std::move(loaded.owned));
        }
    }
    loaded_.clear();  // with unloadAllLoadedObjects the owned assets go here
    entries_.clear();
    settings_.clear();
}

namespace {
ClassRegistrar<AssetBundle, Object> reg("AssetBundle", [](ClassBuilder<AssetBundle>& c) {
    c.inNamespace("Engine");
    c.method("Contains", &AssetBundle::Contains);
    c.method("GetAllAssetNames", &AssetBundle::GetAllAssetNames);
    c.method("Unload", &AssetBundle::Unload);
    c.method(
        "LoadAsset",
        +[](AssetBundle* b, const std::string& name) { return b->LoadAsset(name, AssetType::Any); });
    // The unary plus turns the lambda into a plain function pointer. A type name that no kind has
    // gives null and does not fall back to Any.
    c.method(
        "LoadAsset", +[](AssetBundle* b, const std::string& name, const std::string& type) {
            auto t = AssetTypeFromName(type);
            return t ? b->LoadAsset(name, *t) : nullptr;
        });
});
}  // namespace

}  // namespace engine
