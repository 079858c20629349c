/*
 * Parses key=value text into an ordered dictionary and writes it back as text. The file-based open
 * methods pass their bytes through Load to OpenFromMemory, which adds pairs with Set, so a later
 * duplicate replaces the earlier value. OpenFromTXT and OpenFromStreamingAssets clear the
 * dictionary first, while OpenFromData and OpenFromMemory merge into what is already there.
 * WriteValue builds the file from the dictionary alone, so comment lines and blank lines of the
 * source are not carried over.
 */
#include "src/storage/IniUtil.h"

#include "src/common/Global.h"
#include "src/storage/FileUtil.h"
#include "src/storage/PathUtil.h"
#include "src/storage/TextDecode.h"
#include "engine/reflect/Registry.h"

namespace game {

void IniUtil::OrderedDict::Set(const std::string& key, std::string value) {
    // The current size is the position a new pair is about to take; for a known key try_emplace
    // leaves the stored position alone. Setting a=1, b=2, a=3 therefore leaves a=3 followed by
    // b=2.
    auto [it, added] = index_.try_emplace(key, pairs_.size());
    if (added)
        pairs_.emplace_back(key, std::move(value));
    else
        pairs_[it->second].second = std::move(value);
}

// The pointer refers into the vector, so it holds only until a Set adds a pair or Clear runs.
const std::string* IniUtil::OrderedDict::Find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &pairs_[it->second].second;
}

// Both containers are emptied together, because the index holds positions in the vector.
void IniUtil::OrderedDict::Clear() {
    pairs_.clear();
    index_.clear();
}

bool IniUtil::Load(const std::optional<std::vector<uint8_t>>& data) {
    if (!data) return false;
    OpenFromMemory(*data);
    return true;  // an existing file counts as opened even if it holds no pairs
}

bool IniUtil::OpenFromTXT(const std::string& path) {
    Clear();
    m_fileName = path;
    return Load(FileUtil::GetDataFromFile(path));
}

// The first source that exists ends the search, even if it is empty, because Load reports success
// for it.
bool IniUtil::OpenFromData(const std::string& name) {
    m_fileName = name;
    // A file downloaded by the update wins over the copies shipped in the package.
    if (auto local = FileUtil::GetDataFromFile(PathUtil::LocalDataPath() + name)) return Load(local);
    if (auto package = FileUtil::GetDataFromWWW(PathUtil::PackageDataPath() + name)) return Load(package);
    return Load(FileUtil::GetDataFromFile(PathUtil::StreamingAssetsPath() + name));
}

bool IniUtil::OpenFromStreamingAssets(const std::string& name) {
    Clear();
    m_fileName = name;
    return Load(FileUtil::GetDataFromWWW(PathUtil::StreamingAssetsPath() + name));
}

bool IniUtil::OpenFromMemory(std::span<const uint8_t> bytes) {
    return OpenFromMemory(text::AsChars(bytes));
}

bool IniUtil::OpenFromMemory(std::string_view bytes) {
    std::string decoded = text::DecodeUtf8(bytes);
    size_t lines = text::ForEachLine(decoded, [this](std::string_view raw) {
        std::string_view line = text::Trim(raw);
        // Tested after trimming, so an indented "#" line is a comment as well.
        if (line.empty() || line[0] == '#') return;
        size_t eq = line.find('=');
        // No "=" or a leading one: the whole line is a key without a value.
        if (eq == std::string_view::npos || eq == 0) {
            m_dict.Set(std::string(line), std::string());
        } else {
            // Only the first "=" splits the line: "a=b=c" gives key "a" and value "b=c". Spaces
            // around it are kept, so "a = 1" gives key "a " and value " 1".
            m_dict.Set(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
        }
    });
    return lines > 0;
}

std::string IniUtil::ReadValue(const std::string& key, const std::string& defaultValue) const {
    const std::string* value = m_dict.Find(key);
    return value ? *value : defaultValue;
}

std::vector<std::string> IniUtil::Keys() const {
    std::vector<std::string> keys;
    keys.reserve(m_dict.size());
    for (const auto& [key, value] : m_dict) keys.push_back(key);
    return keys;
}

bool IniUtil::WriteValue(const std::string& key, const std::string& value) {
    m_dict.Set(key, value);
    std::string text;
    for (const auto& [k, v] : m_dict) {
        text.append(k).append("=").append(v).append("\r\n");
    }
    // The whole file is rewritten for each changed value, so many changes in a row cost one full
    // synced write apiece.
    return FileUtil::WriteFile(m_fileName, text);
}

void IniUtil::SetGlobal() const {
    for (const auto& [key, value] : m_dict) Global::AddValue(key, value);
}

}  // namespace game

// The class as the scripts see it.
namespace game {
namespace {
engine::ClassRegistrar<IniUtil, engine::Object> reg("IniUtil", [](engine::ClassBuilder<IniUtil>& c) {
    c.constructible();
    c.field("m_fileName", &IniUtil::m_fileName);
    c.method("OpenFromTXT", &IniUtil::OpenFromTXT);
    c.method("OpenFromData", &IniUtil::OpenFromData);
    c.method("OpenFromStreamingAssets", &IniUtil::OpenFromStreamingAssets);
    c.method("OpenFromMemory", +[](IniUtil* i, const std::string& text) { return i->OpenFromMemory(std::string_view(text)); });
    c.method("ReadValue", &IniUtil::ReadValue);
    c.method("WriteValue", +[](IniUtil* i, const std::string& k, engine::Value v) {
        // Booleans are written as "True" or "False" and integers in decimal through the matching
        // overloads; other values are stored as their string form.
        if (v.isBool()) return i->WriteValue(k, v.asBool());
        if (v.isInt()) return i->WriteValue(k, v.asInt());
        return i->WriteValue(k, v.asString());
    });
    c.method("Clear", &IniUtil::Clear);
    c.method("SetGlobal", &IniUtil::SetGlobal);
});
}  // namespace
}  // namespace game
