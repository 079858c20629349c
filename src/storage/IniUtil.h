#pragma once
// A key=value settings file ("app.txt", "resver.txt", "user.txt"): read from local data,
// the package or memory, and rewritten whole on every WriteValue.
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/Object.h"

namespace game {

class IniUtil : public engine::Object {
public:
    // String pairs kept in the order their keys were first added.
    class OrderedDict {
    public:
        void Set(const std::string& key, std::string value);
        const std::string* Find(const std::string& key) const;
        void Clear();
        size_t size() const { return pairs_.size(); }
        bool empty() const { return pairs_.empty(); }
        auto begin() const { return pairs_.begin(); }
        auto end() const { return pairs_.end(); }

    private:
        std::vector<std::pair<std::string, std::string>> pairs_;
        std::unordered_map<std::string, size_t> index_;
    };

    OrderedDict m_dict;
    std::string m_fileName;  // the name given to the last open operation, as given

    // Empties the map and reads the file at `path`; false if there is no such file.
    bool OpenFromTXT(const std::string& path);
    // Adds the pairs of the first of: local data, package data (package reader),
    // streaming assets; false if none exists.
    bool OpenFromData(const std::string& name);
    // Empties the map and reads streaming assets + `name` with the package reader.
    bool OpenFromStreamingAssets(const std::string& name);
    // Merges the pairs of `bytes`; true if the text held at least one non-empty line.
    bool OpenFromMemory(std::span<const uint8_t> bytes);
    bool OpenFromMemory(std::string_view text);

    std::string ReadValue(const std::string& key, const std::string& defaultValue) const;
    // Null if the key is absent.
    const std::string* Get(const std::string& key) const { return m_dict.Find(key); }
    std::vector<std::string> Keys() const;

    // Stores the value's text under `key`, then rewrites the file named by m_fileName
    // (atomically, creating its directory). False if the rewrite failed; the value stays
    // stored either way.
    bool WriteValue(const std::string& key, const std::string& value);
    bool WriteValue(const std::string& key, std::string_view value) {
        return WriteValue(key, std::string(value));
    }
    bool WriteValue(const std::string& key, const char* value) {
        return WriteValue(key, std::string(value ? value : ""));
    }
    bool WriteValue(const std::string& key, bool value) {
        return WriteValue(key, std::string(value ? "True" : "False"));
    }
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) bool WriteValue(const std::string& key,
                                                                               T value) {
        return WriteValue(key, std::to_string(value));
    }

    void Clear() { m_dict.Clear(); }
    // Copies every pair into the global value table, overwriting existing keys.
    void SetGlobal() const;

private:
    bool Load(const std::optional<std::vector<uint8_t>>& data);
};

}  // namespace game
