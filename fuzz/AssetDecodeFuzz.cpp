// The parsers of downloaded asset data: the bundle manifest (with its dependency walk) and
// the decoders of each asset kind, on arbitrary bytes. The first byte picks the kind.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/AssetKinds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    static const engine::AssetType kinds[] = {
        engine::AssetType::Manifest,  engine::AssetType::Texture2D,     engine::AssetType::AudioClip,
        engine::AssetType::Material,  engine::AssetType::AnimationClip, engine::AssetType::AnimatorController,
        engine::AssetType::TextAsset, engine::AssetType::Sprite,
    };
    const engine::AssetType kind = kinds[data[0] % (sizeof(kinds) / sizeof(kinds[0]))];
    std::string error;
    if (kind == engine::AssetType::Manifest) {
        if (auto m = engine::AssetBundleManifest::Parse(rest, &error))
            for (const auto& name : m->GetAllAssetBundles()) m->GetAllDependencies(name);
    } else if (kind == engine::AssetType::Sprite) {
        engine::Texture2D texture;
        texture.width = 64;
        texture.height = 64;
        engine::MakeSprite(&texture, "fuzz", rest, &error);
    } else {
        engine::DecodeAsset(kind, "fuzz", std::vector<uint8_t>(rest.begin(), rest.end()), &error);
    }
    return 0;
}
