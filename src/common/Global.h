#pragma once
// The process-wide string table: the start-up copies "app.txt" and "resver.txt"
// into it, and the scripts use it freely.
#include <string>
#include <unordered_map>

namespace game {

class Global {
public:
    static std::unordered_map<std::string, std::string> ShareVars;

    static void AddValue(const std::string& name, const std::string& value);
    // The stored value, or "" when the name is absent.
    static std::string GetValue(const std::string& name);
    static void RemoveValue(const std::string& name);
    static void ClearShareVars();
};

}  // namespace game
