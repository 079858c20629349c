/*
 * Checks how key=value text is parsed into an ordered map, looked up along several folders and
 * written back whole. Opening fills m_dict and m_fileName; WriteValue changes the map and then
 * rewrites the complete file under that name, so a file must have been opened or named before a
 * write. OpenFromTXT and OpenFromStreamingAssets empty the map first, while OpenFromMemory and
 * OpenFromData merge into it. The last test kills writer processes in mid-rewrite to show that a
 * reader meets only whole files.
 */
#include "src/storage/IniUtil.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/Application.h"
#include "src/common/Global.h"
#include "src/storage/FileUtil.h"
#include "tests/support/TempDir.h"

namespace {

using game::IniUtil;
using game::FileUtil;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies the pairs in the map's own order, so comparing two results checks the order as well as
// the content.
Pairs PairsOf(const IniUtil& ini) {
    Pairs out;
    for (const auto& p : ini.m_dict) out.push_back(p);
    return out;
}

TEST(IniUtil, ReadsLinesByTheKeyValueRules) {
    IniUtil ini;
    // White space, including the no-break and wide kinds, is trimmed from the ends of the whole
    // line and not around the sign. That is why "KEY " keeps its space and the no-break space
    // after "TAB=" survives while the one at the line's end goes.
    EXPECT_TRUE(
        ini.OpenFromMemory(std::string_view("  LANGUAGE=en  \r\n"
                                            "URL=a=b\r\n"
                                            "=x\r\n"
                                            "FLAG\r\n"
                                            "#A=1\r\n"
                                            "\r\n"
                                            "   \r\n"
                                            "KEY =v\r\n"
                                            "DUP=1\n"
                                            "DUP=2\n"
                                            "case=lower\n"
                                            "CASE=upper\n"
                                            "\tTAB=\xC2\xA0nbsp\xC2\xA0\n"
                                            "\xE3\x80\x80WIDE=1\xE3\x80\x80")));
    // The split is at the first equals sign, so "a=b" stays whole as a value. A sign in the first
    // column does not split: "=x" becomes a key with an empty value, as does "FLAG", which has no
    // sign.
    Pairs expected = {{"LANGUAGE", "en"},      {"URL", "a=b"}, {"=x", ""},        {"FLAG", ""},
                      {"KEY ", "v"},           {"DUP", "2"},   {"case", "lower"}, {"CASE", "upper"},
                      {"TAB", "\xC2\xA0nbsp"}, {"WIDE", "1"}};
    EXPECT_EQ(PairsOf(ini), expected);
    EXPECT_EQ(ini.ReadValue("A", "none"), "none");
    EXPECT_EQ(ini.ReadValue("#A", "none"), "none");
    EXPECT_EQ(ini.ReadValue("LANGUAGE", "none"), "en");
}

TEST(IniUtil, MemoryWithoutLinesReportsFalseAndMerges) {
    IniUtil ini;
    EXPECT_FALSE(ini.OpenFromMemory(std::string_view("\r\n\n")));
    EXPECT_TRUE(ini.OpenFromMemory(std::string_view("A=1\nB=2")));
    EXPECT_TRUE(ini.OpenFromMemory(std::string_view("B=3\nC=4")));  // merges, later wins
    // B takes the later value but keeps its place between A and C.
    EXPECT_EQ(PairsOf(ini), (Pairs{{"A", "1"}, {"B", "3"}, {"C", "4"}}));
    // A byte-order mark is not part of the first key.
    IniUtil bom;
    bom.OpenFromMemory(std::string_view("\xEF\xBB\xBFKEY=1"));
    EXPECT_EQ(bom.ReadValue("KEY", ""), "1");
}

TEST(IniUtil, InvalidUtf8IsReadWithReplacementCharacters) {
    IniUtil ini;
    // A stray byte, a lead byte without its tail, a cut sequence, an encoded surrogate
    // and an overlong form.
    ini.OpenFromMemory(std::string_view("K=\xFF|\xC3(|\xE2\x82|\xED\xA0\x80|\xC0\x80\nNEXT=ok"));
    const std::string r = "\xEF\xBF\xBD";
    // A sequence that began well and was cut costs one replacement in total. The surrogate and the
    // overlong form are wrong from their first two bytes, so each of their bytes is replaced
    // singly: three and two.
    EXPECT_EQ(ini.ReadValue("K", ""), r + "|" + r + "(|" + r + "|" + r + r + r + "|" + r + r);
    // The bad bytes must not swallow the line break after them.
    EXPECT_EQ(ini.ReadValue("NEXT", ""), "ok");
}

TEST(IniUtil, WriteValueOnAMissingFileCreatesItWithOneLine) {
    testing_support::TempDir dir;
    std::string path = dir.str() + "/Config/user.txt";
    IniUtil ini;
    // The open fails but still records the name, which is what lets the following write know where
    // to create the file.
    EXPECT_FALSE(ini.OpenFromTXT(path));
    EXPECT_EQ(ini.m_fileName, path);
    EXPECT_TRUE(ini.WriteValue("k", "v"));
    EXPECT_EQ(dir.Read("Config/user.txt"), "k=v\r\n");
}

TEST(IniUtil, WritesEveryPairInFirstAddedOrderWithoutComments) {
    testing_support::TempDir dir;
    std::string path = dir.Write("user.txt", "# settings\r\nB=old\r\n\r\nA=1\r\n");
    IniUtil ini;
    ASSERT_TRUE(ini.OpenFromTXT(path));
    EXPECT_TRUE(ini.WriteValue("C", 42));
    // B was read from the file, so it keeps the first line even though C was added before this
    // write.
    EXPECT_TRUE(ini.WriteValue("B", true));
    EXPECT_TRUE(ini.WriteValue("D", false));
    // Outside the range of 32 bits, so a narrower conversion on the way would show.
    EXPECT_TRUE(ini.WriteValue("E", int64_t{-9000000000}));
    EXPECT_TRUE(ini.WriteValue("F", std::string("text with = sign")));
    // The comment and the blank line are gone because the file is rebuilt from the pairs alone.
    EXPECT_EQ(dir.Read("user.txt"),
              "B=True\r\nA=1\r\nC=42\r\nD=False\r\nE=-9000000000\r\nF=text with = sign\r\n");

    IniUtil again;
    ASSERT_TRUE(again.OpenFromTXT(path));
    EXPECT_EQ(PairsOf(again), PairsOf(ini));
}

TEST(IniUtil, OpenFromTXTEmptiesTheMapFirst) {
    testing_support::TempDir dir;
    IniUtil ini;
    ini.OpenFromMemory(std::string_view("OLD=1"));
    // The map is emptied even though the open fails, so no old value can pass for one from the
    // missing file.
    EXPECT_FALSE(ini.OpenFromTXT(dir.str() + "/missing.txt"));
    EXPECT_TRUE(ini.m_dict.empty());
    EXPECT_EQ(ini.ReadValue("OLD", "default"), "default");
}

// Points the search roots at separate subfolders of one temporary folder, so each test decides
// which copies exist.
class IniSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the paths are set, since it would reset them.
        engine::Application::ResetForTests();
        engine::Application::persistentDataPath = dir.str() + "/persistent";
        engine::Application::streamingAssetsPath = dir.str() + "/streaming";
        engine::Application::dataPath = dir.str() + "/app";
    }
    void TearDown() override { engine::Application::ResetForTests(); }
    testing_support::TempDir dir;
};

TEST_F(IniSearchTest, OpenFromDataPrefersLocalThenPackageThenStreamingAssets) {
    namespace fs = std::filesystem;
    // The three copies differ only in their value. Deleting the current winner brings up the next
    // one, which proves the order of the search.
    std::string local = dir.Write("persistent/LocalResources/Data/app.txt", "WHERE=local");
    std::string package = dir.Write("streaming/Data/app.txt", "WHERE=package");
    dir.Write("streaming/app.txt", "WHERE=streaming");

    IniUtil ini;
    ini.OpenFromMemory(std::string_view("KEPT=1"));
    ASSERT_TRUE(ini.OpenFromData("app.txt"));
    EXPECT_EQ(ini.ReadValue("WHERE", ""), "local");
    EXPECT_EQ(ini.ReadValue("KEPT", ""), "1");  // OpenFromData does not empty the map
    // The bare name is kept, not the full path at which the file was found.
    EXPECT_EQ(ini.m_fileName, "app.txt");

    fs::remove(local);
    IniUtil second;
    ASSERT_TRUE(second.OpenFromData("app.txt"));
    EXPECT_EQ(second.ReadValue("WHERE", ""), "package");

    fs::remove(package);
    IniUtil third;
    ASSERT_TRUE(third.OpenFromData("app.txt"));
    EXPECT_EQ(third.ReadValue("WHERE", ""), "streaming");

    IniUtil none;
    EXPECT_FALSE(none.OpenFromData("other.txt"));
}

TEST_F(IniSearchTest, OpenFromStreamingAssetsReadsThePackageCopy) {
    dir.Write("streaming/plat.txt", "PLAT=1\r\n");
    IniUtil ini;
    ini.OpenFromMemory(std::string_view("OLD=1"));
    ASSERT_TRUE(ini.OpenFromStreamingAssets("plat.txt"));
    // OLD is gone: unlike OpenFromData, this call empties the map before it reads.
    EXPECT_EQ(PairsOf(ini), (Pairs{{"PLAT", "1"}}));
    EXPECT_EQ(ini.m_fileName, "plat.txt");
    EXPECT_FALSE(ini.OpenFromStreamingAssets("missing.txt"));
}

TEST(IniUtil, SetGlobalCopiesAndOverwrites) {
    // The shared values are static and outlive a test, so they are cleared before the starting
    // state is built.
    game::Global::ClearShareVars();
    game::Global::AddValue("A", "old");
    game::Global::AddValue("Z", "untouched");
    IniUtil ini;
    ini.OpenFromMemory(std::string_view("A=new\nB=2"));
    ini.SetGlobal();
    EXPECT_EQ(game::Global::GetValue("A"), "new");
    EXPECT_EQ(game::Global::GetValue("B"), "2");
    EXPECT_EQ(game::Global::GetValue("Z"), "untouched");
}

TEST(IniUtil, AFailedRewriteLeavesTheOldFileAndReportsFalse) {
    testing_support::TempDir dir;
    // The target is a directory: the rename cannot replace it.
    std::filesystem::create_directories(dir.path() / "user.txt");
    IniUtil ini;
    // Set by hand, as there is no file to open under this name.
    ini.m_fileName = dir.str() + "/user.txt";
    EXPECT_FALSE(ini.WriteValue("k", "v"));
    EXPECT_EQ(ini.ReadValue("k", ""), "v");  // kept in memory
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "user.txt"));
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // A parent that is a regular file: the directory cannot be made.
    std::string blocker = dir.Write("blocker", "x");
    IniUtil nested;
    nested.m_fileName = blocker + "/user.txt";
    EXPECT_FALSE(nested.WriteValue("k", "v"));
    EXPECT_EQ(dir.Read("blocker"), "x");
}

// Kills and reaps the writer however the test leaves its scope.
struct ChildGuard {
    // Values of zero or below mean that there is no child to stop.
    pid_t pid = -1;
    ~ChildGuard() { Stop(); }
    // May be called more than once. The check matters because kill treats 0 and -1 as whole groups
    // of processes, not as one; the wait afterwards makes sure that the writer is gone when this
    // returns.
    void Stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

// A process killed in the middle of a burst of rewrites leaves either the old or the
// new content, and a reader running meanwhile never sees anything else.
TEST(IniUtil, KilledWriterLeavesAWholeFile) {
    testing_support::TempDir dir;
    const std::string path = dir.str() + "/user.txt";
    // The 64 KiB value stretches each rewrite, giving a reader a real chance to meet a
    // half-written file. Both values have the same length, so only the letters tell the contents
    // apart.
    const std::string a(64 * 1024, 'a');
    const std::string b(64 * 1024, 'b');
    const std::string contentA = "K=" + a + "\r\nN=1\r\n";
    const std::string contentB = "K=" + b + "\r\nN=1\r\n";
    {
        IniUtil ini;
        // The result is ignored because the file does not exist yet; the call is needed for the
        // name. The two writes then fix the line order that contentA expects.
        ini.OpenFromTXT(path);
        ASSERT_TRUE(ini.WriteValue("K", a));
        ASSERT_TRUE(ini.WriteValue("N", 1));
    }
    for (int round = 0; round < 12; ++round) {
        ChildGuard child;
        // The id is stored in the guard at once, so a failed assertion below still stops the
        // writer. In the child the stored id is 0, which the guard ignores.
        pid_t pid = child.pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            IniUtil writer;
            writer.OpenFromTXT(path);
            // Never ends by itself, so the child cannot fall through into the rest of the test.
            // Even passes write b and odd ones a.
            for (unsigned i = 0;; ++i) writer.WriteValue("K", i % 2 ? a : b);
        }
        // From 20 reads in the first round to 130 in the last, which moves the kill to different
        // moments of the burst.
        for (int reads = 0; reads < 20 + round * 10; ++reads) {
            std::string seen = dir.Read("user.txt");
            ASSERT_TRUE(seen == contentA || seen == contentB)
                << "partial file of " << seen.size() << " bytes";
        }
        // The writer is dead and reaped from here on, so the file can no longer change under the
        // checks below.
        child.Stop();
        std::string after = dir.Read("user.txt");
        ASSERT_TRUE(after == contentA || after == contentB) << "partial file of " << after.size() << " bytes";
        IniUtil reader;
        ASSERT_TRUE(reader.OpenFromTXT(path));
        EXPECT_EQ(reader.m_dict.size(), 2u);
    }
    // The kills leave temporary files of the dead writers; the next start's sweep takes them all.
    namespace fs = std::filesystem;
    auto temporaries = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir.path())) n += e.path().filename() != "user.txt";
        return n;
    };
    // How many are left depends on where the kills landed, and it can be none, so the sweep is
    // compared with this count and not with a fixed number.
    const int left = temporaries();
    EXPECT_EQ(FileUtil::RemoveLeftoverTemporaryFiles(dir.str(), false), left);
    EXPECT_EQ(temporaries(), 0);
    // Either content passes, as both are equally long.
    EXPECT_EQ(dir.Read("user.txt").size(), contentA.size());
}

}  // namespace
