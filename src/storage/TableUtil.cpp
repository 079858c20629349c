/*
 * Loads tab-separated text tables and serves their cells by record and column number. The openers
 * fetch bytes from a file, the package, an asset source or memory, and all end in the
 * OpenFromMemory that takes ownership of a byte vector. That one stores the text, and Parse
 * records where each cell starts in it rather than copying cells out. Lookups then return views
 * into the stored text, so a view is good only until the table is loaded again.
 */
#include "src/storage/TableUtil.h"

#include <cstdint>
#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "engine/core/Format.h"
#include "src/storage/FileUtil.h"
#include "src/storage/LogUtil.h"
#include "src/storage/PathUtil.h"
#include "src/storage/TextDecode.h"
#include "engine/reflect/Registry.h"

namespace game {

// Has to be assigned before OpenFromAB can work; until then that call returns false. It receives
// the asset name and the bundle name, and nullopt means the asset was not found.
std::function<std::optional<std::vector<uint8_t>>(const std::string&, const std::string&)>
    TableUtil::TextAssetSource;

// Copies each cell into a string of its own, so the result outlives the table's buffer.
std::vector<std::string> TableCells::ToVector() const {
    std::vector<std::string> out;
    out.reserve(size());
    for (size_t i = 0; i < size(); ++i) out.emplace_back((*this)[i]);
    return out;
}

void TableCells::clear() {
    text_.clear();
    starts_.clear();
    ends_.clear();
    fields_ = 1;
}

// Leaves mFileName alone: the named openers set it before loading, and Parse needs it for its
// error line.
void TableUtil::Reset() {
    mRecordsNum = 0;
    mFieldsNum = 0;
    mDataBuf.clear();
    mColumns.clear();
}

// Missing data returns before OpenFromMemory resets anything, so the rows of an earlier load stay
// in place. Data that is present but bad leaves the table empty.
bool TableUtil::Load(std::optional<std::vector<uint8_t>>&& data) {
    if (!data) return false;
    return OpenFromMemory(std::move(*data));
}

// The first source that yields bytes decides the result: a local file that fails to parse is not
// replaced by the packaged one. The packaged path is tried through GetDataFromWWW first and as a
// plain file last.
bool TableUtil::OpenFromData(const std::string& name) {
    mFileName = name;
    if (auto local = FileUtil::GetDataFromFile(PathUtil::LocalDataPath() + name)) return Load(std::move(local));
    std::string packaged = PathUtil::PackageDataPath() + name;
    if (auto package = FileUtil::GetDataFromWWW(packaged)) return Load(std::move(package));
    return Load(FileUtil::GetDataFromFile(packaged));
}

bool TableUtil::OpenFromTXT(const std::string& path) {
    mFileName = path;
    return Load(FileUtil::GetDataFromFile(path));
}

bool TableUtil::OpenFromAB(const std::string& name) {
    return OpenFromAB(name, std::string(), std::string());
}

// The third argument is ignored.
bool TableUtil::OpenFromAB(const std::string& name, const std::string& bundle, const std::string&) {
    mFileName = name;
    if (!TextAssetSource) return false;
    return Load(TextAssetSource(name, bundle));
}

// Copies the bytes because the cells point into the table's own buffer; the caller may free its
// memory afterwards.
bool TableUtil::OpenFromMemory(std::span<const uint8_t> bytes) {
    return OpenFromMemory(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

bool TableUtil::OpenFromMemory(std::string_view bytes) {
    return OpenFromMemory(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

bool TableUtil::OpenFromMemory(std::vector<uint8_t>&& bytes) {
    Reset();
    // Cell places are 32-bit; no data table comes near 4 GB.
    if (bytes.size() >= UINT32_MAX) return false;
    mDataBuf.text_ = std::move(bytes);
    // A UTF-8 byte order mark is skipped, not removed, or it would become part of the first
    // column's name. Cell offsets still count from the start of the buffer.
    const size_t from = text::AsChars(mDataBuf.text_).substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    bool invalid = false;
    if (Parse(from, invalid)) return true;
    // Without `invalid` the table itself was rejected, for having no header or a short record, and
    // repairing the text would not help.
    if (!invalid) return false;
    // Rare: a cell that is not UTF-8. The text is repaired (which leaves every separator
    // where it was, in order) and read again.
    std::string repaired = text::DecodeUtf8(text::AsChars(mDataBuf.text_).substr(from));
    // The first pass may have left columns and cell offsets behind. The repaired copy is made
    // before this because it reads the buffer being cleared, and it no longer holds the byte order
    // mark, so parsing starts at 0.
    Reset();
    mDataBuf.text_.assign(repaired.begin(), repaired.end());
    return Parse(0, invalid);
}

namespace {
// One in every byte: multiplying by a character repeats it eight times, so '\n' gives
// 0x0A0A0A0A0A0A0A0A.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// Bytes of `w` that are TAB or LF or above 0x7F: their high bits (exact for the lowest one).
inline uint64_t Specials(uint64_t w) {
    // The XOR turns a matching byte into zero, and subtracting one from a zero byte sets its high
    // bit. The borrow can wrongly flag the byte above, for instance 0x08 right after a TAB, which
    // is why only the lowest flag counts.
    const uint64_t tab = w ^ (kOnes * '\t');
    const uint64_t lf = w ^ (kOnes * '\n');
    return (((tab - kOnes) & ~tab) | ((lf - kOnes) & ~lf) | w) & kHighs;
}
}  // namespace

// Returns false in two ways: with `invalid` set when a sequence is not UTF-8, leaving partial
// results for the caller to reset, or with it unset after resetting the table itself. A header
// without records is a valid, empty table.
bool TableUtil::Parse(size_t from, bool& invalid) {
    const std::vector<uint8_t>& text = mDataBuf.text_;
    std::vector<uint32_t>& starts = mDataBuf.starts_;
    std::vector<uint32_t>& ends = mDataBuf.ends_;
    const uint8_t* base = text.data();
    const uint8_t* end = base + text.size();
    const uint8_t* p = base + from;
    // The next TAB or LF at or after q (end if none); checks every non-ASCII byte passed.
    auto nextSeparator = [&](const uint8_t* q) -> const uint8_t* {
        while (true) {
            // The lowest byte of the word must be the first in memory for the lowest flag to mean
            // the nearest byte; other machines use the byte loop alone.
            if constexpr (std::endian::native == std::endian::little) {
                while (end - q >= 8) {
                    uint64_t w;
                    // memcpy because q may have any alignment.
                    std::memcpy(&w, q, 8);
                    const uint64_t special = Specials(w);
                    if (special) {
                        // The flag of byte k is bit 8k+7, so dividing by 8 gives k: a TAB in the
                        // third byte sets bit 23, and 23 / 8 = 2.
                        q += std::countr_zero(special) / 8;
                        break;
                    }
                    q += 8;
                }
            }
            while (q < end && *q != '\t' && *q != '\n' && *q < 0x80) ++q;
            if (q == end || *q < 0x80) return q;
            const size_t len = text::Utf8SequenceLength(base, text.size(), static_cast<size_t>(q - base));
            if (len == 0) {
                invalid = true;
                return nullptr;
            }
            // Steps over the whole sequence, then resumes the word scan.
            q += len;
        }
    };
    // A CR at the very end of the text, with no LF after it, stays in the cell.
    auto lineEndOf = [&](const uint8_t* nl) {  // the CR of a CR LF pair is not the line's
        return nl < end && nl > base && nl[-1] == '\r' ? nl - 1 : nl;
    };
    // Skips to just past the next LF.
    auto skipLine = [&](const uint8_t* q) {
        // Skipped text is not checked for UTF-8, so a bad byte in a comment or a surplus field
        // does not trigger the repair.
        const void* nl = std::memchr(q, '\n', static_cast<size_t>(end - q));
        return nl ? static_cast<const uint8_t*>(nl) + 1 : end;
    };
    // Reads *q, so q must be before `end`.
    auto isEmptyLine = [&](const uint8_t* q) { return *q == '\n' || (*q == '\r' && q + 1 < end && q[1] == '\n'); };

    // The header: its fields name the columns.
    while (p < end && isEmptyLine(p)) p = skipLine(p);
    if (p >= end) {
        Reset();
        return false;
    }
    int lineNumber = 1 + static_cast<int>(std::count(base + from, p, '\n'));
    while (true) {
        const uint8_t* sep = nextSeparator(p);
        if (!sep) return false;
        const uint8_t* fieldEnd = sep < end && *sep == '\n' ? lineEndOf(sep) : sep;
        mColumns.emplace_back(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(fieldEnd));
        p = sep < end ? sep + 1 : end;
        // `end` is tested first because *sep would read past the buffer there. A TAB as the last
        // byte still yields one more column, with an empty name.
        if (sep == end || *sep == '\n') break;
    }
    const size_t fields = mColumns.size();
    mDataBuf.fields_ = fields;
    bool reserved = false;
    const uint8_t* firstRecord = p;
    while (p < end) {
        ++lineNumber;
        if (isEmptyLine(p)) {  // empty lines are dropped
            p = skipLine(p);
            continue;
        }
        // The first field decides: empty or NUL ends the table, "#" is a comment.
        if (*p == '\t' || *p == '\0') break;
        if (*p == '#') {
            p = skipLine(p);
            continue;
        }
        size_t got = 0;
        while (true) {
            // One start is kept per field but one end per record, since an earlier field ends one
            // byte before the next start. For "7\tSword\t30\n" at offset 100 the starts are 100,
            // 102 and 108 and the end is 110.
            starts.push_back(static_cast<uint32_t>(p - base));
            ++got;
            const uint8_t* sep = nextSeparator(p);
            if (!sep) return false;
            if (sep == end || *sep == '\n') {
                if (got == fields) ends.push_back(static_cast<uint32_t>(lineEndOf(sep) - base));
                p = sep < end ? sep + 1 : end;
                break;
            }
            if (got == fields) {  // fields beyond the header's are not kept
                ends.push_back(static_cast<uint32_t>(sep - base));
                p = skipLine(sep);
                break;
            }
            p = sep + 1;
        }
        // One short record rejects the whole table, since a lookup relies on every record having
        // the same number of cells. A trailing TAB counts as an empty last field, so such a record
        // can still be complete.
        if (got < fields) {
            LogUtil::WriteGame(
                "TableUtil: {0} line {1} has {2} fields but the header has {3}; the table is not loaded",
                mFileName.empty() ? std::string("(memory)") : mFileName, lineNumber, got, fields);
            Reset();
            return false;
        }
        ++mRecordsNum;
        // After the first records, room for all of them at the size they average so far.
        if (!reserved && mRecordsNum == 64) {
            reserved = true;
            // If the first 64 records take 6,400 of 640,000 bytes, that is 0.01 per byte, so about
            // 6,400 records, or some 6,736 with the 5% and 16 to spare. A wrong estimate costs
            // only memory or a regrowth.
            const double perByte = 64.0 / static_cast<double>(p - firstRecord);
            const auto records = static_cast<size_t>(perByte * static_cast<double>(end - firstRecord) * 1.05) + 16;
            starts.reserve(records * fields);
            ends.reserve(records);
        }
    }
    mFieldsNum = static_cast<int32_t>(fields);
    return true;
}

// Cells are numbered record by record: with 3 columns, record 2 column 1 is cell 7. The range
// check is made on that number.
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
// Unlike GetValue, a bad column number gives an empty string instead of an exception. That string
// is static so that the returned reference stays valid.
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
    // The casts choose between the two overloads, which scripts then tell apart by argument count.
    c.method("OpenFromAB", static_cast<bool (TableUtil::*)(const std::string&)>(&TableUtil::OpenFromAB));
    c.method("OpenFromAB", static_cast<bool (TableUtil::*)(const std::string&, const std::string&, const std::string&)>(
                               &TableUtil::OpenFromAB));
    c.method("OpenFromMemory", +[](TableUtil* t, const std::string& text) { return t->OpenFromMemory(std::string_view(text)); });
    // Out of range raises the invalid search error, which reaches the script as a Lua error.
    c.method("GetValue", +[](TableUtil* t, int32_t r, int32_t col) { return std::string(t->GetValue(r, col)); });
    // The lambda returns by value, so the script's name does not depend on the table staying
    // loaded.
    c.method("GetColumn", +[](TableUtil* t, int32_t col) { return t->GetColumn(col); });
    c.method("GetRecordsNum", &TableUtil::GetRecordsNum);
    c.method("GetFieldsNum", &TableUtil::GetFieldsNum);
});
}  // namespace
}  // namespace game
