#pragma once
// A tab-separated data table with a header row (localization, resource maps, shapes,
// audio, ...): read once from local data, the package, a file, memory or a bundle.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace game {

class TableUtil {
public:
    int32_t mRecordsNum = 0;
    int32_t mFieldsNum = 0;
    std::vector<std::string> mDataBuf;  // record r, column c is cell c + r * mFieldsNum
    std::vector<std::string> mColumns;
    std::string mFileName;

    // Where OpenFromAB finds text assets: (asset name, bundle name or "") -> bytes. The
    // asset loader sets it; unset or none means "not found".
    static std::function<std::optional<std::vector<uint8_t>>(const std::string& name, const std::string& bundle)>
        TextAssetSource;

    // Local data, then package data (package reader), then package data as a file.
    bool OpenFromData(const std::string& name);
    bool OpenFromTXT(const std::string& path);
    bool OpenFromAB(const std::string& name);
    // `editorPath` is the asset's project path, used by the loader only in the editor.
    bool OpenFromAB(const std::string& name, const std::string& bundle, const std::string& editorPath);
    // Parses a table. False if the text held no line, or if a record has fewer fields
    // than the header (then nothing is kept and the game log names the line).
    bool OpenFromMemory(std::span<const uint8_t> bytes);
    bool OpenFromMemory(std::string_view text);

    // Throws std::out_of_range ("Invalid search request : ...") outside the cells; a
    // column at or past the header's count reads on into the next record.
    const std::string& GetValue(int32_t record, int32_t column) const;
    // Null instead of throwing.
    const std::string* TryGetValue(int32_t record, int32_t column) const;
    // The header name, or "" outside the header.
    const std::string& GetColumn(int32_t column) const;
    int32_t GetRecordsNum() const { return mRecordsNum; }
    int32_t GetFieldsNum() const { return mFieldsNum; }

private:
    bool Load(const std::optional<std::vector<uint8_t>>& data);
    void Reset();
};

}  // namespace game
