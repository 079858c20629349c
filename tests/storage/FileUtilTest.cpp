/*
 * Exercises the file helpers on real temporary folders: whole-file reads, replacing writes, tree
 * copies, reads through the web request path and the sweep of leftover temporary files. Reads
 * return an optional, so an empty file and a failed read stay distinct. Writes are judged by the
 * target's content and by what else lies in the folder, since a temporary file must not outlive a
 * finished or failed write. The sweep deals with those that a killed process could not remove, and
 * tells them apart by the process id in their name.
 */
#include "src/storage/FileUtil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/Debug.h"
#include "engine/platform/Application.h"
#include "src/storage/LogUtil.h"
#include "tests/storage/TestFiles.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using game::FileUtil;

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(FileUtil, GetDataFromFileReadsWholeFilesAndReportsMissingOnes) {
    testing_support::TempDir dir;
    // Six bytes with a zero, a line ending and a byte that is not valid UTF-8: a read in text mode
    // or up to the first zero would change them.
    const std::string binary("a\0b\r\n\xFF", 6);
    std::string path = dir.Write("data.bin", binary);
    EXPECT_EQ(FileUtil::GetDataFromFile(path), Bytes(binary));
    // An empty file is a success with no bytes, unlike the nullopt of a missing one.
    EXPECT_EQ(FileUtil::GetDataFromFile(dir.Write("empty.txt", "")), std::vector<uint8_t>{});
    EXPECT_EQ(FileUtil::GetDataFromFile(dir.str() + "/missing.txt"), std::nullopt);
    EXPECT_EQ(FileUtil::GetDataFromFile(dir.str()), std::nullopt);  // a directory
    EXPECT_EQ(FileUtil::GetDataFromFile(""), std::nullopt);
    // Large enough to show up a reader that stops after one small buffer.
    std::string big(300000, 'x');
    EXPECT_EQ(FileUtil::GetDataFromFile(dir.Write("big.txt", big))->size(), big.size());
}

TEST(FileUtil, WriteFileCreatesTheDirectoryAndReplacesTheFile) {
    testing_support::TempDir dir;
    std::string path = dir.str() + "/a/b/c.txt";
    ASSERT_TRUE(FileUtil::WriteFile(path, "first \xC3\xA9"));
    EXPECT_EQ(dir.Read("a/b/c.txt"), "first \xC3\xA9");  // as given: no byte-order mark
    ::chmod(path.c_str(), 0600);
    // A new file moved over the old one would bring its own mode, so the 0600 set above has to be
    // carried over to it.
    ASSERT_TRUE(FileUtil::WriteFile(path, "second"));
    EXPECT_EQ(dir.Read("a/b/c.txt"), "second");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the replaced file keeps its permissions
    // The only entry is c.txt itself, so neither write left a temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "a/b"), {}), 1);
}

TEST(FileUtil, WriteFileFailsWithoutTouchingAnything) {
    testing_support::TempDir dir;
    // A regular file used as a parent folder makes the write fail for every user, which removed
    // permissions would not do for root.
    std::string blocker = dir.Write("blocker", "keep");
    EXPECT_FALSE(FileUtil::WriteFile(blocker + "/x.txt", "text"));
    EXPECT_EQ(dir.Read("blocker"), "keep");
    // A directory that is not empty cannot be replaced by a file, so this write fails at its last
    // step, when a temporary file may already exist.
    fs::create_directories(dir.path() / "target" / "inside");
    EXPECT_FALSE(FileUtil::WriteFile(dir.str() + "/target", "text"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "target" / "inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2);  // no temporary left
    EXPECT_FALSE(FileUtil::WriteFile("", "text"));
}

TEST(FileUtil, IsFileExist) {
    testing_support::TempDir dir;
    EXPECT_FALSE(FileUtil::IsFileExist(""));
    EXPECT_FALSE(FileUtil::IsFileExist(dir.str()));
    EXPECT_FALSE(FileUtil::IsFileExist(dir.str() + "/none"));
    EXPECT_TRUE(FileUtil::IsFileExist(dir.Write("f", "")));
}

TEST(FileUtil, CopyDirCopiesTheTreeAndOverwrites) {
    testing_support::TempDir dir;
    dir.Write("src/a.txt", "A");
    dir.Write("src/sub/b.txt", "B");
    dir.Write("src/sub/deeper/c.txt", "C");
    // The destination starts with one file that the source also has and one that it lacks: the
    // first is overwritten, the second stays, so the copy merges and does not mirror.
    dir.Write("dst/a.txt", "old");
    dir.Write("dst/own.txt", "mine");
    ASSERT_TRUE(FileUtil::CopyDir(dir.str() + "/src", dir.str() + "/dst"));
    EXPECT_EQ(dir.Read("dst/a.txt"), "A");
    EXPECT_EQ(dir.Read("dst/sub/b.txt"), "B");
    EXPECT_EQ(dir.Read("dst/sub/deeper/c.txt"), "C");
    EXPECT_EQ(dir.Read("dst/own.txt"), "mine");

    // A missing source counts as success, so true does not mean that the destination exists.
    EXPECT_TRUE(FileUtil::CopyDir(dir.str() + "/none", dir.str() + "/made"));
    EXPECT_FALSE(fs::exists(dir.path() / "made"));  // a missing source does nothing
}

TEST(FileUtil, GetDataFromWWWOnADesktopReadsTheFile) {
    engine::Application::ResetForTests();
    testing_support::TempDir dir;
    engine::DebugCapture console;
    EXPECT_EQ(FileUtil::GetDataFromWWW(dir.Write("p.txt", "package")), Bytes("package"));
    EXPECT_EQ(FileUtil::GetDataFromWWW(dir.str() + "/missing.txt"), std::nullopt);
    // On this path a failed read is silent; the caller learns of it from the nullopt alone.
    EXPECT_TRUE(console.Lines().empty());
}

// These go through the engine's web request facility, as on a device.
class FileUtilWithWebRequest : public ::testing::Test {
protected:
    // The reset comes first because it would undo the platform set after it. The log is opened so
    // that a failed request has a file to write its error line to.
    void SetUp() override {
        engine::Application::ResetForTests();
        engine::Application::platform = engine::RuntimePlatform::Android;
        ASSERT_TRUE(game::LogUtil::Create(dir.str() + "/Log/"));
    }
    // Runs before the members are destroyed, so the log files are closed while their folder still
    // exists.
    void TearDown() override {
        game::LogUtil::Close();
        engine::Application::ResetForTests();
    }
    testing_support::TempDir dir;
};

TEST_F(FileUtilWithWebRequest, AndroidReadsAPlainPath) {
    EXPECT_EQ(FileUtil::GetDataFromWWW(dir.Write("p.txt", "package")), Bytes("package"));
}

TEST_F(FileUtilWithWebRequest, AndroidMissingPathWritesTheWwwErrorLine) {
    std::string missing = dir.str() + "/missing.txt";
    EXPECT_EQ(FileUtil::GetDataFromWWW(missing), std::nullopt);
    std::string log = storage_tests::ReadWholeFile(game::LogUtil::GamePath());
    // The bracket is the end of the time stamp, so the match proves that the message starts right
    // after it.
    size_t at = log.find("]GetDataFromWWW www.error:");
    ASSERT_NE(at, std::string::npos) << log;
    size_t lineEnd = log.find("\r\n", at);
    ASSERT_NE(lineEnd, std::string::npos);
    // "<error text>-<path>": the path ends the line.
    std::string line = log.substr(at + 1, lineEnd - at - 1);
    // With an empty error text the line would be exactly 26 characters plus the path, so being
    // longer proves that some error text stands between the colon and the dash.
    EXPECT_GT(line.size(), std::string("GetDataFromWWW www.error:-").size() + missing.size()) << line;
    EXPECT_EQ(line.substr(line.size() - missing.size() - 1), "-" + missing) << line;
}

}  // namespace

namespace {
// The id of a process that has ended.
pid_t EndedProcess() {
    // The child leaves through _exit, so it runs no exit handlers and does not flush output
    // buffers copied from the test process.
    const pid_t pid = ::fork();
    if (pid == 0) _exit(0);
    ::waitpid(pid, nullptr, 0);
    // The wait above has reaped the child; until then its id would still belong to a zombie
    // process.
    return pid;
}
}  // namespace

TEST(FileUtil, LeftoverTemporaryFilesOfEndedProcessesAreRemovedAndNothingElse) {
    testing_support::TempDir dir;
    namespace fs = std::filesystem;
    const std::string dead = std::to_string(EndedProcess());
    const std::string self = std::to_string(::getpid());
    const std::string parent = std::to_string(::getppid());  // a process that runs
    // A file to create, relative to the test folder, and whether it must be gone after both
    // sweeps.
    struct Case {
        std::string name;
        bool removed;
    };
    // A name qualifies only as a non-empty base, ".tmp", the digits of an ended process, "_" and a
    // number, with nothing after it. The later rows each break one part: letters for the id, no
    // number, an added ".bak", no base name.
    const Case cases[] = {
        {"user.txt.tmp" + dead + "_0", true},
        {"resver.txt.tmp" + dead + "_17", true},
        {"sub/user.txt.tmp" + dead + "_3", true},  // only with the recursive sweep
        {"user.txt.tmp" + self + "_4", false},     // this process's own write in flight
        {"user.txt.tmp" + parent + "_5", false},   // a live process's
        {"user.txt", false},
        {"notes.tmp", false},
        {"user.txt.tmpabc_1", false},
        {"user.txt.tmp" + dead + "_", false},
        {"user.txt.tmp" + dead + "_2.bak", false},
        {".tmp" + dead + "_1", false},
    };
    for (const auto& c : cases) dir.Write(c.name, "x");
    // The result is the number of files removed: the first two rows here, then only the one in
    // "sub" for the recursive sweep, as the others are already gone.
    EXPECT_EQ(FileUtil::RemoveLeftoverTemporaryFiles(dir.str(), false), 2) << "the top folder only";
    // The index is tied to the table's order: row 2 must stay the one in the subfolder.
    EXPECT_TRUE(fs::exists(dir.path() / cases[2].name));
    EXPECT_EQ(FileUtil::RemoveLeftoverTemporaryFiles(dir.str(), true), 1);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir.path() / c.name), !c.removed) << c.name;
    EXPECT_EQ(FileUtil::RemoveLeftoverTemporaryFiles(dir.str() + "/nowhere", true), 0);
    EXPECT_EQ(FileUtil::RemoveLeftoverTemporaryFiles("", true), 0);
}
