#pragma once
// The process-wide cache of parsed armatures, by name, with the textures loaded for
// them. The asset registry clears it when it shuts down, releasing the textures.
#include <memory>
#include <string>
#include <string_view>

#include "engine/anim/ArmatureData.h"

namespace engine {

class Texture2D;

class ArmatureDataCache {
public:
    // The armature cached under `name`, parsed from `text` on first use. A text that does not
    // parse is reported once (a warning naming it) and gives null, also on later asks.
    static std::shared_ptr<const ArmatureData> Get(const std::string& name, std::string_view text);
    // The cached armature, or null.
    static std::shared_ptr<const ArmatureData> Find(const std::string& name);
    // Keeps a texture an armature draws with until the cache is cleared.
    static void AddTexture(const std::string& name, std::shared_ptr<Texture2D> texture);
    static Texture2D* FindTexture(const std::string& name);
    static size_t size();
    static size_t textureCount();
    static void Clear();
};

}  // namespace engine
