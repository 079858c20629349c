#include "src/storage/TableUtil.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "engine/core/Format.h"
#include "src/storage/FileUtil.h"
#include "src/storage/LogUtil.h"
#include "src/storage/PathUtil.h"
#include "src/storage/TextDecode.h"
#include "engine/reflect/Registry.h"

namespace game {

std::function<std::optional<std::vector<uint8_t>>(const std::string&, const std::string&)>
    TableUtil::TextAssetSource;

std::vector<std::string> TableCells::ToVector() const {
    std::vector<std::string> out;
    out.reserve(size());
    for (size_t i = 0; i < size(); ++i) out.emplace_back((*this)[i]);
    return out;
}

void TableCells::clear() {
    text_.clear();
    cells_.clear();
}

void TableUtil::Reset() {
    mRecordsNum = 0;
    mFieldsNum = 0;
    mDataBuf.clear();
    mColumns.clear();
}

bool TableUtil::Load(const std::optional<std::vector<uint8_t>>& data) {
    if (!data) return false;
    return OpenFromMemory(*data);
}

bool TableUtil::OpenFromData(const std::string& name) {
    mFileName = name;
    if (auto local = FileUtil::GetDataFromFile(PathUtil::LocalDataPath() + name)) return Load(local);
    std::string packaged = PathUtil::PackageDataPath() + name;
    if (auto package = FileUtil::GetDataFromWWW(packaged)) return Load(package);
    return Load(FileUtil::GetDataFromFile(packaged));
}

bool TableUtil::OpenFromTXT(const std::string& path) {
    mFileName = path;
    return Load(FileUtil::GetDataFromFile(path));
}

bool TableUtil::OpenFromAB(const std::string& name) {
    return OpenFromAB(name, std::string(), std::string());
}

bool TableUtil::OpenFromAB(const std::string& name, const std::string& bundle, const std::string&) {
    mFileName = name;
    if (!TextAssetSource) return false;
    return Load(TextAssetSource(name, bundle));
}

bool TableUtil::OpenFromMemory(std::span<const uint8_t> bytes) {
    return OpenFromMemory(text::AsChars(bytes));
}

bool TableUtil::OpenFromMemory(std::string_view bytes) {
    Reset();
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    // Cell places are 32-bit; no data table comes near 4 GB.
    if (bytes.size() > UINT32_MAX) return false;
    // The table keeps one copy of its text (repaired if it is not valid UTF-8); cells
    // are places in it.
    std::string& text = mDataBuf.text_;
    if (text::IsValidUtf8(bytes))
        text.assign(bytes);
    else
        text = text::DecodeUtf8(bytes);
    std::vector<TableCells::Cell>& cells = mDataBuf.cells_;
    const char* base = text.data();
    const char* p = base;
    const char* end = p + text.size();
    auto cell = [base](const char* from, const char* to) {
        return TableCells::Cell{static_cast<uint32_t>(from - base), static_cast<uint32_t>(to - from)};
    };
    int lineNumber = 0;
    bool header = true;
    size_t fields = 0;
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* lineEnd = nl ? nl : end;
        const char* next = nl ? nl + 1 : end;
        ++lineNumber;
        if (nl && lineEnd > p && lineEnd[-1] == '\r') --lineEnd;
        if (lineEnd == p) {  // empty lines are dropped
            p = next;
            continue;
        }
        if (header) {
            header = false;
            for (const char* f = p;;) {
                const char* tab =
                    static_cast<const char*>(std::memchr(f, '\t', static_cast<size_t>(lineEnd - f)));
                const char* fieldEnd = tab ? tab : lineEnd;
                mColumns.emplace_back(f, fieldEnd);
                if (!tab) break;
                f = tab + 1;
            }
            fields = mColumns.size();
            // One cell per header field and line: a fair guess that saves regrowing.
            size_t lines = 1;
            for (const char* q = next;
                 (q = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(end - q)))); ++q)
                ++lines;
            cells.reserve(lines * fields);
            p = next;
            continue;
        }
        // The first field decides: empty or NUL ends the table, "#" is a comment.
        if (*p == '\t' || *p == '\0') break;
        if (*p == '#') {
            p = next;
            continue;
        }
        size_t got = 0;
        for (const char* f = p; got < fields;) {
            const char* tab =
                static_cast<const char*>(std::memchr(f, '\t', static_cast<size_t>(lineEnd - f)));
            const char* fieldEnd = tab ? tab : lineEnd;
            cells.push_back(cell(f, fieldEnd));
            ++got;
            if (!tab) break;
            f = tab + 1;
        }
        if (got < fields) {
            LogUtil::WriteGame(
                "TableUtil: {0} line {1} has {2} fields but the header has {3}; the table is not loaded",
                mFileName.empty() ? std::string("(memory)") : mFileName, lineNumber, got, fields);
            Reset();
            return false;
        }
        ++mRecordsNum;
        p = next;
    }
    if (header) {  // not a single line
        Reset();
        return false;
    }
    mFieldsNum = static_cast<int32_t>(fields);
    return true;
}

std::optional<std::string_view> TableUtil::TryGetValue(int32_t record, int32_t column) const {
    // 64-bit so that a large record number cannot wrap back into the buffer.
    int64_t index = static_cast<int64_t>(column) + static_cast<int64_t>(record) * mFieldsNum;
    if (index < 0 || index >= static_cast<int64_t>(mDataBuf.size())) return std::nullopt;
    return mDataBuf[static_cast<size_t>(index)];
}

std::string_view TableUtil::GetValue(int32_t record, int32_t column) const {
    auto cell = TryGetValue(record, column);
    if (!cell)
        throw std::out_of_range(
            engine::Format("Invalid search request : recordLine:{0} columNum:{1}", record, column));
    return *cell;
}
const std::string& TableUtil::GetColumn(int32_t column) const {
    static const std::string empty;
    if (column < 0 || static_cast<size_t>(column) >= mColumns.size()) return empty;
    return mColumns[static_cast<size_t>(column)];
}

}  // namespace game

// The class as the scripts see it.
namespace game {
namespace {
engine::ClassRegistrar<TableUtil, engine::Object> reg("TableUtil", [](engine::ClassBuilder<TableUtil>& c) {
    c.constructible();
    c.field("mRecordsNum", &TableUtil::mRecordsNum);
    c.field("mFieldsNum", &TableUtil::mFieldsNum);
    c.field("mFileName", &TableUtil::mFileName);
    c.method("OpenFromData", &TableUtil::OpenFromData);
    c.method("OpenFromTXT", &TableUtil::OpenFromTXT);
    c.method("OpenFromAB", static_cast<bool (TableUtil::*)(const std::string&)>(&TableUtil::OpenFromAB));
    c.method("OpenFromAB", static_cast<bool (TableUtil::*)(const std::string&, const std::string&, const std::string&)>(
                               &TableUtil::OpenFromAB));
    c.method("OpenFromMemory", +[](TableUtil* t, const std::string& text) { return t->OpenFromMemory(std::string_view(text)); });
    // Out of range raises the invalid search error, which reaches the script as a Lua error.
    c.method("GetValue", +[](TableUtil* t, int32_t r, int32_t col) { return std::string(t->GetValue(r, col)); });
    c.method("GetColumn", +[](TableUtil* t, int32_t col) { return t->GetColumn(col); });
    c.method("GetRecordsNum", &TableUtil::GetRecordsNum);
    c.method("GetFieldsNum", &TableUtil::GetFieldsNum);
});
}  // namespace
}  // namespace game
