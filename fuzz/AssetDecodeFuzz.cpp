// The decoders of every asset kind made from bytes, read from the kinds table, on arbitrary
// bytes. The first byte picks the kind; a kind made from another asset (a sprite from its
// picture) takes that asset's bytes, a zero byte, then its settings. Besides not crashing or
// throwing: a decoder that gives nothing says why.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/assets/AssetKinds.h"

namespace {
std::vector<const engine::AssetKind*> Decodable() {
    std::vector<const engine::AssetKind*> kinds;
    for (const engine::AssetKind& k : engine::AssetKinds())
        if (k.decode) kinds.push_back(&k);
    return kinds;
}

std::shared_ptr<engine::Object> Decode(engine::AssetType type, engine::AssetSource source) {
    std::string error;
    auto asset = engine::DecodeAsset(type, std::move(source), &error);
    if (!asset && error.empty()) std::abort();  // a failure without its reason
    return asset;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<const engine::AssetKind*> kinds = Decodable();
    if (size == 0) return 0;
    const engine::AssetKind& kind = *kinds[data[0] % kinds.size()];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (kind.madeFrom == engine::AssetType::Any) {
        Decode(kind.type, {"fuzz", std::vector<uint8_t>(rest.begin(), rest.end()), nullptr, {}});
        return 0;
    }
    const size_t split = rest.find('\0');
    const std::string_view baseBytes = rest.substr(0, split);
    const std::string_view settings = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);
    auto base = Decode(kind.madeFrom, {"fuzz", std::vector<uint8_t>(baseBytes.begin(), baseBytes.end()), nullptr, {}});
    if (base) Decode(kind.type, {"fuzz", {}, base.get(), settings});
    return 0;
}
