#pragma once
// The game's script file loader: finds a script in the local Lua folder (downloaded
// files win), its runtime sub-folder, then the package, and descrambles it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace game {

class LuaLoader {
public:
    // The script's bytes, or none (with the "Package-LuaReadFile null:" line) when found nowhere.
    std::optional<std::vector<uint8_t>> ReadFile(const std::string& name) const;
    void AddBundle(const std::string&) {}
};

}  // namespace game
