#pragma once
// One open bundle of the registry and the number of its users.
#include <cstdint>
#include <memory>

#include "engine/assets/AssetBundle.h"

namespace game {

class AssetBundleInfo : public engine::Object {
public:
    explicit AssetBundleInfo(std::shared_ptr<engine::AssetBundle> bundle)
        : m_AssetBundle(std::move(bundle)) {}
    std::shared_ptr<engine::AssetBundle> m_AssetBundle;
    int32_t m_ReferencedCount = 1;
};

}  // namespace game
