/*
 * Keeps one process-wide map of strings and publishes it under the name "Global", so callers
 * through the registry and native callers work on the same entries.
 */
#include "src/common/Global.h"
#include "engine/reflect/Registry.h"

namespace game {

std::unordered_map<std::string, std::string> Global::ShareVars;

// Adds the name or replaces the value it already had.
void Global::AddValue(const std::string& name, const std::string& value) { ShareVars[name] = value; }

// Looks up with find, because operator[] would insert an empty entry for each absent name.
std::string Global::GetValue(const std::string& name) {
    auto it = ShareVars.find(name);
    return it == ShareVars.end() ? std::string() : it->second;
}

void Global::RemoveValue(const std::string& name) { ShareVars.erase(name); }

void Global::ClearShareVars() { ShareVars.clear(); }

}  // namespace game

namespace game {
namespace {
engine::ClassRegistrar<engine::StaticClass> reg("Global", [](engine::ClassBuilder<engine::StaticClass>& c) {
    c.staticField("ShareVars", &Global::ShareVars);
    c.staticMethod("AddValue", &Global::AddValue);
    c.staticMethod("GetValue", &Global::GetValue);
    c.staticMethod("RemoveValue", &Global::RemoveValue);
    c.staticMethod("ClearShareVars", &Global::ClearShareVars);
});
}  // namespace
}  // namespace game
