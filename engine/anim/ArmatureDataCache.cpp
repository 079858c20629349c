/*
 * Holds parsed armatures and their textures in one function-local static, created on first use and
 * shared by the whole process. Get parses and stores, Find just looks, and Clear empties both
 * maps.
 */
#include "engine/anim/ArmatureDataCache.h"

#include <map>

#include "engine/assets/AssetKinds.h"
#include "engine/core/Debug.h"

namespace engine {
namespace {
struct Cache {
    std::map<std::string, std::shared_ptr<const ArmatureData>, std::less<>> armatures;  // null: did not parse
    std::map<std::string, std::shared_ptr<Texture2D>, std::less<>> textures;
};
Cache& TheCache() {
    static Cache cache;
    return cache;
}
}  // namespace

// The name alone is the key: once it is cached, `text` is ignored even if it differs. A failed
// parse is stored as null, so it is not tried again until Clear.
std::shared_ptr<const ArmatureData> ArmatureDataCache::Get(const std::string& name, std::string_view text) {
    auto& a = TheCache().armatures;
    if (auto it = a.find(name); it != a.end()) return it->second;
    std::string error;
    auto data = ArmatureData::Parse(text, &error);
    if (!data) Debug::LogWarning("Armature '" + name + "' cannot be shown: " + error);
    a[name] = data;
    return data;
}

std::shared_ptr<const ArmatureData> ArmatureDataCache::Find(const std::string& name) {
    auto& a = TheCache().armatures;
    auto it = a.find(name);
    return it == a.end() ? nullptr : it->second;
}

void ArmatureDataCache::AddTexture(const std::string& name, std::shared_ptr<Texture2D> texture) {
    TheCache().textures[name] = std::move(texture);
}

// The pointer is borrowed: replacing the texture under this name, or clearing, may end its life.
Texture2D* ArmatureDataCache::FindTexture(const std::string& name) {
    auto& t = TheCache().textures;
    auto it = t.find(name);
    return it == t.end() ? nullptr : it->second.get();
}

// Names whose text failed to parse are counted too.
size_t ArmatureDataCache::size() {
    return TheCache().armatures.size();
}
size_t ArmatureDataCache::textureCount() {
    return TheCache().textures.size();
}

// An armature that a display still holds through its shared_ptr outlives this.
void ArmatureDataCache::Clear() {
    TheCache().armatures.clear();
    TheCache().textures.clear();
}

}  // namespace engine
