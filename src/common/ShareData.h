#pragma once
// Values attached to one scene object (integers, numbers, flags, strings and named
// values), so input handlers can tell the scripts which building, unit or list
// entry was touched.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/scene/Component.h"

namespace game {

class ShareData : public engine::MonoBehaviour {
public:
    std::vector<int32_t> intValue;
    std::vector<float> floatValue;
    std::vector<bool> boolValue;
    std::vector<std::string> stringValue;
    std::unordered_map<std::string, std::string> _vars;

    void AddValue(const std::string& name, const std::string& value) { _vars[name] = value; }
    // The stored value, or none when absent.
    std::optional<std::string> GetValue(const std::string& name) const;
    void RemoveValue(const std::string& name) { _vars.erase(name); }
    // Stores `value` at `index`, growing the array with zeros; a negative index,
    // or one at or beyond kMaxIntValues (or too large to allocate), changes nothing.
    void SetInt(int32_t index, int32_t value);
    static constexpr uint64_t kMaxIntValues = 1u << 24;
    void ClearShareVars() { _vars.clear(); }
};

}  // namespace game
