/*
 * Drives the tab-separated table reader with literals, with files in temporary folders and with
 * bytes from an asset callback, then checks both the accessors and the raw storage. The cells lie
 * record after record in one flat list, so cell (r, c) is at r * fields + c, and many expectations
 * here follow from that formula. The search paths, the asset callback and the log are static
 * state, which the tests that use them set up first and put back or close afterwards. The last
 * test compares the reader with a slower second implementation on random input.
 */
#include "src/storage/TableUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Debug.h"
#include "engine/platform/Application.h"
#include "src/storage/LogUtil.h"
#include "src/storage/TextDecode.h"
#include "tests/storage/TestFiles.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::string_literals;
using game::TableUtil;
using Cells = std::vector<std::string>;

// Tables are engine objects (the scripts may own one), so they are not copied or moved.
std::unique_ptr<TableUtil> Parse(std::string_view text) {
    auto t = std::make_unique<TableUtil>();
    t->OpenFromMemory(text);
    return t;
}

// Turns the exception of a failed read into its message, so tests can compare the exact text. Only
// std::out_of_range is caught; another exception type would escape and fail the test.
std::string ErrorOf(const TableUtil& t, int32_t r, int32_t c) {
    try {
        t.GetValue(r, c);
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    return "no error";
}

TEST(TableUtil, ReadsHeaderAndRecords) {
    TableUtil t;
    ASSERT_TRUE(
        t.OpenFromMemory(std::string_view("id\tname\tvalue\r\n1\ta\tx\r\n\r\n2\t\t\xE6\x97\xA5\r\n")));
    EXPECT_EQ(t.GetFieldsNum(), 3);
    EXPECT_EQ(t.GetRecordsNum(), 2);
    EXPECT_EQ(t.mColumns, (Cells{"id", "name", "value"}));
    EXPECT_EQ(t.mDataBuf.ToVector(),
              (Cells{"1", "a", "x", "2", "", "\xE6\x97\xA5"}));  // empty cells kept, no CR
    // Flat index 1 * 3 + 2 = 5, the last of the six cells.
    EXPECT_EQ(t.GetValue(1, 2), "\xE6\x97\xA5");
    EXPECT_EQ(t.GetColumn(1), "name");
    // A column past the header gives an empty name, while GetValue throws for a cell outside the
    // data.
    EXPECT_EQ(t.GetColumn(3), "");
}

TEST(TableUtil, RecordRules) {
    struct Case {
        // A std::string, because one case holds an embedded NUL: its explicit length carries the
        // text past that byte, where a plain literal would be cut off after "A\tB\n".
        std::string text;
        int records;
        Cells cells;
    };
    // The order of the rules shows in these cases. A lone "#" has one field under a two-column
    // header and still does not fail, so comments are skipped before fields are counted. After the
    // line with a leading TAB, "D\tE" is well formed but must not be read.
    const std::vector<Case> cases = {
        {"a\tb\n", 0, {}},                              // header only
        {"a\tb\nA\tB\n\tC\nD\tE\n", 1, {"A", "B"}},     // a leading TAB ends the table
        {"a\tb\n#x\tfoo\tbar\nA\tB\n", 1, {"A", "B"}},  // a comment line is skipped
        {"a\tb\n#\nA\tB\n", 1, {"A", "B"}},
        {std::string("a\tb\nA\tB\n\0x\ty\nC\tD\n", 18), 1, {"A", "B"}},  // NUL ends the table
        {"a\tb\n1\t2\t3\t4\n5\t6\n", 2, {"1", "2", "5", "6"}},           // fields beyond the header ignored
        {"a\tb\n1\t2", 1, {"1", "2"}},                                   // no final line break
        {"\xEF\xBB\xBF"
         "a\tb\n1\t2\n",
         1,
         {"1", "2"}},                                   // byte-order mark
        {"a\tb\n1\t\xFF\n", 1, {"1", "\xEF\xBF\xBD"}},  // invalid UTF-8 replaced
        {"a\tb\r\r\n1\t2\n", 1, {"1", "2"}},
    };
    for (const auto& c : cases) {
        TableUtil t;
        EXPECT_TRUE(t.OpenFromMemory(c.text)) << c.text;
        EXPECT_EQ(t.GetRecordsNum(), c.records) << c.text;
        EXPECT_EQ(t.mDataBuf.ToVector(), c.cells) << c.text;
    }
    // Were the mark kept, the first column would be named "\xEF\xBB\xBFa" and a lookup by name
    // would miss it.
    EXPECT_EQ(Parse("\xEF\xBB\xBF"
                    "a\tb\n")
                  ->GetColumn(0),
              "a");
    EXPECT_EQ(Parse("a\tb\r\r\n")->GetColumn(1), "b\r");  // only the CR of a CR LF pair goes
}

TEST(TableUtil, NoLinesIsNotATable) {
    TableUtil t;
    EXPECT_FALSE(t.OpenFromMemory(std::string_view("")));
    // Empty lines are dropped, so no line is left to serve as the header. A header without
    // records, in contrast, opens successfully with zero records.
    EXPECT_FALSE(t.OpenFromMemory(std::string_view("\r\n\n")));
    EXPECT_EQ(t.GetFieldsNum(), 0);
}

TEST(TableUtil, ARecordWithFewerFieldsFailsKeepsNothingAndLogsTheLine) {
    testing_support::TempDir dir;
    ASSERT_TRUE(game::LogUtil::Create(dir.str() + "/Log/"));
    std::string path = dir.Write("shape.txt", "a\tb\tc\n1\t2\t3\n\n4\t5\n7\t8\t9\n");
    engine::DebugCapture console;
    TableUtil t;
    EXPECT_FALSE(t.OpenFromTXT(path));
    // The first record was complete, yet it is gone too: a failed open leaves an empty table, not
    // the part read so far.
    EXPECT_EQ(t.GetRecordsNum(), 0);
    EXPECT_EQ(t.GetFieldsNum(), 0);
    EXPECT_TRUE(t.mDataBuf.empty());
    EXPECT_TRUE(t.mColumns.empty());
    EXPECT_EQ(ErrorOf(t, 0, 0), "Invalid search request : recordLine:0 columNum:0");

    auto lines = console.Texts();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("line 4"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("2 fields"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("has 3"), std::string::npos) << lines[0];
    std::string log = storage_tests::ReadWholeFile(game::LogUtil::GamePath());
    EXPECT_NE(log.find(lines[0] + "\r\n"), std::string::npos);
    game::LogUtil::Close();
}

TEST(TableUtil, GetValueBounds) {
    auto table = Parse("a\tb\n1\t2\n3\t4\n");
    TableUtil& t = *table;
    EXPECT_EQ(t.GetValue(0, 2), "3");  // a column past the header reads into the next record
    // Only the flat index is checked, not the column: 1 * 2 - 1 = 1 is the cell "2". The failing
    // reads below give 4, 4 and -1, outside the valid range 0 to 3.
    EXPECT_EQ(t.GetValue(1, -1), "2");
    EXPECT_EQ(ErrorOf(t, 2, 0), "Invalid search request : recordLine:2 columNum:0");
    EXPECT_EQ(ErrorOf(t, 1, 2), "Invalid search request : recordLine:1 columNum:2");
    EXPECT_EQ(ErrorOf(t, 0, -1), "Invalid search request : recordLine:0 columNum:-1");
    EXPECT_EQ(t.TryGetValue(2, 0), std::nullopt);
}

TEST(TableUtil, HugeRecordNumbersDoNotWrapIntoTheTable) {
    auto table = Parse("a\tb\tc\td\n1\t2\t3\t4\n");
    TableUtil& t = *table;
    // 1073741824 * 4 is 2^32: in 32 bits it would land on cell 0.
    EXPECT_EQ(ErrorOf(t, 1073741824, 0), "Invalid search request : recordLine:1073741824 columNum:0");
    // This product is -2^32, whose low 32 bits are zero too, so it would also land on cell 0.
    EXPECT_EQ(ErrorOf(t, -1073741824, 0), "Invalid search request : recordLine:-1073741824 columNum:0");
    EXPECT_EQ(ErrorOf(t, 0, 2147483647), "Invalid search request : recordLine:0 columNum:2147483647");
}

// Points both search roots into a temporary folder that belongs to the single test, so local and
// packaged files can be laid out without touching real data.
class TableSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Application::ResetForTests();
        engine::Application::persistentDataPath = dir.str() + "/persistent";
        engine::Application::streamingAssetsPath = dir.str() + "/streaming";
    }
    void TearDown() override {
        engine::Application::ResetForTests();
        // The callback a test installs captures that test's locals by reference. They are gone
        // once the body ends, so it must not stay installed for the next test.
        TableUtil::TextAssetSource = nullptr;
    }
    testing_support::TempDir dir;
};

TEST_F(TableSearchTest, OpenFromDataPrefersTheLocalCopy) {
    std::string local = dir.Write("persistent/LocalResources/Data/audio.txt", "id\nlocal\n");
    dir.Write("streaming/Data/audio.txt", "id\npackage\n");
    TableUtil first;
    ASSERT_TRUE(first.OpenFromData("audio.txt"));
    EXPECT_EQ(first.GetValue(0, 0), "local");
    EXPECT_EQ(first.mFileName, "audio.txt");
    // With the local copy gone, the same name falls through to the package folder.
    std::filesystem::remove(local);
    TableUtil second;
    ASSERT_TRUE(second.OpenFromData("audio.txt"));
    EXPECT_EQ(second.GetValue(0, 0), "package");
    TableUtil missing;
    EXPECT_FALSE(missing.OpenFromData("none.txt"));
    EXPECT_FALSE(missing.OpenFromTXT(dir.str() + "/none.txt"));
}

TEST_F(TableSearchTest, OpenFromABGoesThroughTheTextAssetSource) {
    TableUtil unset;
    // Without a source installed the call reports failure instead of throwing.
    EXPECT_FALSE(unset.OpenFromAB("resmap_sprite.txt"));
    std::vector<std::string> asked;
    TableUtil::TextAssetSource = [&](const std::string& name,
                                     const std::string& bundle) -> std::optional<std::vector<uint8_t>> {
        // Logs each request as name@bundle before deciding, so refused names show up in the list
        // too.
        asked.push_back(name + "@" + bundle);
        if (name != "resmap_sprite.txt") return std::nullopt;
        std::string text = "name\tbundle\nicon\tui\n";
        return std::vector<uint8_t>(text.begin(), text.end());
    };
    TableUtil t;
    ASSERT_TRUE(t.OpenFromAB("resmap_sprite.txt", "data", "Assets/PackAssets/Data/resmap_sprite.txt"));
    EXPECT_EQ(t.GetValue(0, 1), "ui");
    TableUtil none;
    EXPECT_FALSE(none.OpenFromAB("other.txt"));
    // The first call came before the source was installed and is not listed. A bundle left out by
    // the caller arrives as an empty string, hence "other.txt@".
    EXPECT_EQ(asked, (std::vector<std::string>{"resmap_sprite.txt@data", "other.txt@"}));
}

}  // namespace

namespace {
// The table rules written out line by line: decoded, CR LF to LF, split at LF, empty
// lines dropped, the header, then records until a first field that is empty or NUL.
bool ReferenceTable(const std::string& bytes, std::vector<std::string>& columns, Cells& cells) {
    std::string text = game::text::DecodeUtf8(bytes);
    std::string lf;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    std::vector<std::string> lines;
    // Without a final LF, nl becomes the text size and pos moves one past it, which ends the loop
    // after the last line is taken. Two LFs in a row give nl == pos, and the empty line is
    // dropped.
    for (size_t pos = 0; pos <= lf.size();) {
        size_t nl = lf.find('\n', pos);
        if (nl == std::string::npos) nl = lf.size();
        if (nl > pos) lines.push_back(lf.substr(pos, nl - pos));
        pos = nl + 1;
    }
    // A line with n TABs gives n + 1 fields, so f[0] below exists even for a line without a TAB,
    // and a trailing TAB adds an empty last field.
    auto split = [](const std::string& line) {
        std::vector<std::string> f;
        for (size_t pos = 0;;) {
            size_t tab = line.find('\t', pos);
            f.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
            if (tab == std::string::npos) return f;
            pos = tab + 1;
        }
    };
    if (lines.empty()) return false;
    columns = split(lines[0]);
    for (size_t l = 1; l < lines.size(); ++l) {
        auto f = split(lines[l]);
        // The order matters: the end of the table is tested first, then comments, then the field
        // count. A short line after the end, or a short comment, therefore does not make the table
        // fail.
        if (f[0].empty() || f[0][0] == '\0') break;
        if (f[0][0] == '#') continue;
        if (f.size() < columns.size()) return false;
        cells.insert(cells.end(), f.begin(), f.begin() + static_cast<std::ptrdiff_t>(columns.size()));
    }
    return true;
}
}  // namespace

// Random tables of separators, CRs, comments, NULs, non-ASCII and broken UTF-8, read by
// the one-pass reader and by the rules line by line.
TEST(TableUtil, MatchesTheLineByLineRulesOnRandomTexts) {
    engine::Debug::SetEcho(false);
    // The fixed seed repeats the same texts on each run, so the round number printed by a failure
    // is enough to find its input again.
    std::mt19937 rng(77);
    // TAB and LF are listed twice to double their chance, 2 in 15 each, so that more texts form
    // real records. The s suffix keeps the NUL as a one-character string; a plain literal would be
    // empty.
    const std::vector<std::string> pieces = {"a",  "bc", "\t", "\t", "\n", "\n", "\r", "\r\n", "#",
                                             "\0"s, "é",  "日本", "\xFF", "\xE6\x97", "longer cell text"};
    for (int round = 0; round < 3000; ++round) {
        std::string text = round % 7 == 0 ? "\xEF\xBB\xBF" : "";
        const int n = static_cast<int>(rng() % 60);
        for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
        std::vector<std::string> columns;
        Cells cells;
        // The reference gets the text without the three mark bytes, so the reader must drop the
        // mark itself to agree.
        const bool ok = ReferenceTable(text.substr(round % 7 == 0 ? 3 : 0), columns, cells);
        TableUtil t;
        ASSERT_EQ(t.OpenFromMemory(std::string_view(text)), ok) << round;
        // After a failure the reference may hold columns and cells of the part it had read, while
        // the reader keeps nothing, so only the results are compared.
        if (!ok) continue;
        ASSERT_EQ(t.mColumns, columns) << round;
        ASSERT_EQ(t.mDataBuf.ToVector(), cells) << round;
        ASSERT_EQ(t.GetRecordsNum() * t.GetFieldsNum(), static_cast<int32_t>(cells.size())) << round;
    }
}
