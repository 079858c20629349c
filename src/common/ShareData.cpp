/*
 * Holds the values attached to one scene object and registers them for access by name. The named
 * values live in a map, the others in plain arrays addressed by index. SetInt is the guarded way
 * to write an integer, since it grows the array when needed.
 */
#include "src/common/ShareData.h"

#include <new>

#include "engine/reflect/Registry.h"

namespace game {

// Returning none keeps an absent name distinct from a stored empty string.
std::optional<std::string> ShareData::GetValue(const std::string& name) const {
    auto it = _vars.find(name);
    if (it == _vars.end()) return std::nullopt;
    return it->second;
}

void ShareData::SetInt(int32_t index, int32_t value) {
    if (index < 0) return;
    // Sized in 64 bits: index + 1 must not wrap at the largest index. Beyond a
    // generous bound a script index is a bug, not a request for gigabytes.
    const uint64_t wanted = static_cast<uint64_t>(index) + 1;
    if (wanted > kMaxIntValues) return;
    // Only grows: with 2 values, SetInt(4, 7) gives wanted = 5, so indexes 2 to 4 become 0 and
    // index 4 then takes 7.
    if (intValue.size() < wanted) {
        // A resize that throws leaves the array as it was, so returning early loses nothing.
        try {
            intValue.resize(static_cast<size_t>(wanted), 0);
        } catch (const std::bad_alloc&) {
            return;
        } catch (const std::length_error&) {
            return;
        }
    }
    intValue[static_cast<size_t>(index)] = value;
}

namespace {
engine::ClassRegistrar<ShareData, engine::MonoBehaviour> reg("ShareData", [](engine::ClassBuilder<ShareData>& c) {
    c.field("intValue", &ShareData::intValue);
    c.field("floatValue", &ShareData::floatValue);
    c.field("stringValue", &ShareData::stringValue);
    // The getter hands out a copy, so a changed flag reaches the object only when the whole list
    // is set again.
    c.property<std::vector<bool>>(
        "boolValue", [](ShareData* s) { return s->boolValue; },
        [](ShareData* s, const std::vector<bool>& v) { s->boolValue = v; });
    c.field("_vars", &ShareData::_vars);
    c.method("AddValue", &ShareData::AddValue);
    c.method("GetValue", &ShareData::GetValue);
    c.method("RemoveValue", &ShareData::RemoveValue);
    c.method("SetInt", &ShareData::SetInt);
    c.method("ClearShareVars", &ShareData::ClearShareVars);
});
}  // namespace

}  // namespace game
