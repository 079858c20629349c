#pragma once
// A tab-separated data table with a header row (localization, resource maps, shapes,
// audio, ...): read once from local data, the package, a file, memory or a bundle.
#include <cstdint>

#include "engine/core/Object.h"
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace game {

// The cells of a table: one block holding the table's text and the place of each cell in
// it. Tables are read once and then only looked up, and the big ones (localization) hold
// hundreds of thousands of cells: one block loads several times faster than one string
// per cell and takes a fraction of the memory. Cells are views valid while the table is.
class TableCells {
public:
    size_t size() const { return cells_.size(); }
    bool empty() const { return cells_.empty(); }
    std::string_view operator[](size_t i) const {
        return {text_.data() + cells_[i].offset, cells_[i].length};
    }
    std::vector<std::string> ToVector() const;
    void clear();

private:
    friend class TableUtil;
    struct Cell {
        uint32_t offset;
        uint32_t length;
    };
    std::string text_;
    std::vector<Cell> cells_;
};

class TableUtil : public engine::Object {
public:
    int32_t mRecordsNum = 0;
    int32_t mFieldsNum = 0;
    TableCells mDataBuf;  // record r, column c is cell c + r * mFieldsNum
    std::vector<std::string> mColumns;
    std::string mFileName;

    // Where OpenFromAB finds text assets: (asset name, bundle name or "") -> bytes. The
    // asset loader sets it; unset or none means "not found".
    static std::function<std::optional<std::vector<uint8_t>>(const std::string& name,
                                                             const std::string& bundle)>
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
    std::string_view GetValue(int32_t record, int32_t column) const;
    // None instead of throwing.
    std::optional<std::string_view> TryGetValue(int32_t record, int32_t column) const;
    // The header name, or "" outside the header.
    const std::string& GetColumn(int32_t column) const;
    int32_t GetRecordsNum() const { return mRecordsNum; }
    int32_t GetFieldsNum() const { return mFieldsNum; }

private:
    bool Load(const std::optional<std::vector<uint8_t>>& data);
    void Reset();
};

}  // namespace game
