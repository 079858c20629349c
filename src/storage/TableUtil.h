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

// The cells of a table: the table's text, kept as it was read, and the place of each cell
// in it. Tables are read once and then only looked up, and the big ones (localization)
// hold hundreds of thousands of cells: one block loads several times faster than one
// string per cell and takes a fraction of the memory. A record's cells lie side by side,
// one separator apart, so a cell is known by where it starts; only a record's last cell
// needs its end kept. Cells are views valid while the table is.
class TableCells {
public:
    size_t size() const { return starts_.size(); }
    bool empty() const { return starts_.empty(); }
    std::string_view operator[](size_t i) const {
        const size_t column = i % fields_;
        const uint32_t end = column + 1 < fields_ ? starts_[i + 1] - 1 : ends_[i / fields_];
        return {reinterpret_cast<const char*>(text_.data()) + starts_[i], end - starts_[i]};
    }
    std::vector<std::string> ToVector() const;
    void clear();

private:
    friend class TableUtil;
    std::vector<uint8_t> text_;
    std::vector<uint32_t> starts_;  // per cell
    std::vector<uint32_t> ends_;    // per record: the end of its last cell
    size_t fields_ = 1;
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
    // The same, keeping `bytes` as the table's text instead of a copy of it.
    bool OpenFromMemory(std::vector<uint8_t>&& bytes);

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
    bool Load(std::optional<std::vector<uint8_t>>&& data);
    // One pass over mDataBuf.text_ from `from`: false, with `invalid` set, at a cell holding
    // text that is not UTF-8, or false at a short record.
    bool Parse(size_t from, bool& invalid);
    void Reset();
};

}  // namespace game
