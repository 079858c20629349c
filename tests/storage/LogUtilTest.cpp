/*
 * Covers the pair of log files, one for the game and one for the net, from Create through the
 * writes to Close. The fixture replaces the clock, so file names and line stamps are known in
 * advance and time moves only when a test moves it. Create picks the names from the current time
 * and must come before the writes; outside the span from Create to Close each call is quietly
 * dropped. Game lines are also echoed to the console, which a capture object reads back.
 */
#include "src/storage/LogUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/core/DateTime.h"
#include "engine/core/Debug.h"
#include "tests/storage/TestFiles.h"
#include "tests/support/TempDir.h"

namespace {

using game::LogUtil;
using storage_tests::ReadWholeFile;

// A settable clock, in the zone UTC+0.
class LogUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::DateTime::SetZoneOffsetForTests(0);
        // The source reads a member through this, so it has to be taken out again before the
        // fixture is destroyed; TearDown does that.
        engine::DateTime::SetSource([this] { return now.load(); });
        SetClock(2024, 3, 5, 7, 8, 9);
    }
    void TearDown() override {
        LogUtil::Close();
        engine::DateTime::SetSource(nullptr);
        engine::DateTime::SetZoneOffsetForTests(INT32_MIN);
    }
    void SetClock(int y, int mo, int d, int h, int mi, int s, int micros = 0) {
        int64_t days = engine::DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
        // The day count is 64 bits wide, which keeps the product in microseconds from overflowing.
        now = ((days * 86400 + h * 3600 + mi * 60 + s) * 1000000) + micros;
    }
    void Advance(int64_t micros) { now += micros; }
    std::string LogDir() const { return dir.str() + "/Log/"; }

    // Atomic because the threaded tests read the clock from their writer threads.
    std::atomic<int64_t> now{0};
    testing_support::TempDir dir;
};

TEST_F(LogUtilTest, FileNamesCarryTheLaunchTimeAndTheDoubledSlash) {
    ASSERT_TRUE(LogUtil::Create(LogDir()));
    // LogDir already ends with a slash and Create adds its own, so the path has two; the file
    // system treats them as one.
    EXPECT_EQ(LogUtil::GamePath(), LogDir() + "/2024_03_05-07_08_09.game.log");
    EXPECT_EQ(LogUtil::NetPath(), LogDir() + "/2024_03_05-07_08_09.net.log");
    EXPECT_TRUE(std::filesystem::is_regular_file(LogUtil::GamePath()));
    EXPECT_TRUE(std::filesystem::is_regular_file(LogUtil::NetPath()));
}

TEST_F(LogUtilTest, LinesAreTimeStampedFlushedAndGameLinesEchoed) {
    ASSERT_TRUE(LogUtil::Create(LogDir()));
    engine::DebugCapture console;
    // Moved after Create, so the stamps must come from the moment of each write and not from the
    // launch.
    SetClock(2024, 3, 5, 9, 5, 3);
    LogUtil::WriteGame("msg");
    LogUtil::WriteNet("net line");
    // D3 pads with zeros to three digits: 7 becomes 007.
    LogUtil::WriteGame("{0} {1:D3} {2}", 5, 7, "x");
    LogUtil::WriteNet("id={0}", -104);
    LogUtil::WriteGame("\xC3\x84rger \xE6\x97\xA5\xE6\x9C\xAC");
    LogUtil::WriteGame("50% {braces} kept");  // a plain message is not a format
    // Read while still open: each line is in the file as soon as the call returns.
    EXPECT_EQ(ReadWholeFile(LogUtil::GamePath()),
              "[09:05:03]msg\r\n[09:05:03]5 007 x\r\n[09:05:03]\xC3\x84rger \xE6\x97\xA5\xE6\x9C\xAC\r\n"
              "[09:05:03]50% {braces} kept\r\n");
    EXPECT_EQ(ReadWholeFile(LogUtil::NetPath()), "[09:05:03]net line\r\n[09:05:03]id=-104\r\n");
    // The echo carries no time stamp, and the net lines are absent from it.
    EXPECT_EQ(console.Texts(),
              (std::vector<std::string>{"msg", "5 007 x", "\xC3\x84rger \xE6\x97\xA5\xE6\x9C\xAC",
                                        "50% {braces} kept"}));
}

TEST_F(LogUtilTest, NothingIsWrittenOrEchoedWhileClosed) {
    engine::DebugCapture console;
    LogUtil::WriteGame("before");
    LogUtil::WriteGame("before {0}", 1);
    LogUtil::WriteNet("before");
    LogUtil::MarkStart("t");
    LogUtil::MarkEnd("t");
    EXPECT_TRUE(console.Lines().empty());
    // Writing while closed must not create the folder either.
    EXPECT_FALSE(std::filesystem::exists(LogDir()));
    EXPECT_EQ(LogUtil::GamePath(), "");

    ASSERT_TRUE(LogUtil::Create(LogDir()));
    // Saved now because GamePath turns empty after Close.
    std::string game = LogUtil::GamePath();
    LogUtil::WriteGame("open");
    LogUtil::Close();
    LogUtil::WriteGame("after");
    LogUtil::WriteNet("after");
    EXPECT_EQ(ReadWholeFile(game), "[07:08:09]open\r\n");
    EXPECT_EQ(console.Texts(), (std::vector<std::string>{"open"}));
    EXPECT_EQ(LogUtil::GamePath(), "");
    EXPECT_EQ(LogUtil::NetPath(), "");
}

TEST_F(LogUtilTest, ASecondCreateKeepsTheFirstFiles) {
    ASSERT_TRUE(LogUtil::Create(LogDir()));
    std::string game = LogUtil::GamePath();
    LogUtil::WriteGame("one");
    Advance(5 * 1000000);
    // Returns true as the log is open, but the new folder is ignored and the first files stay in
    // use.
    EXPECT_TRUE(LogUtil::Create(dir.str() + "/Other/"));
    EXPECT_EQ(LogUtil::GamePath(), game);
    LogUtil::WriteGame("two");
    EXPECT_EQ(ReadWholeFile(game), "[07:08:09]one\r\n[07:08:14]two\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Other" / "2024_03_05-07_08_14.game.log"));

    // After Close a new pair is made.
    LogUtil::Close();
    ASSERT_TRUE(LogUtil::Create(LogDir()));
    EXPECT_EQ(LogUtil::GamePath(), LogDir() + "/2024_03_05-07_08_14.game.log");
}

TEST_F(LogUtilTest, MarkEndWritesTheElapsedMilliseconds) {
    ASSERT_TRUE(LogUtil::Create(LogDir()));
    LogUtil::MarkStart("load");
    // 1,500,000 microseconds are 1500 milliseconds. The later steps add less than five more, so
    // the lines are all stamped 07:08:10.
    Advance(1500000);
    LogUtil::MarkEnd("load");
    LogUtil::MarkStart("quick");
    Advance(1234);
    // 1234 microseconds come out as 1.234; the fraction is printed only when there is one.
    LogUtil::MarkEnd("quick");
    LogUtil::MarkEnd("quick");  // already ended: nothing
    LogUtil::MarkEnd("never");
    LogUtil::MarkStart("again");
    Advance(1000);
    // The second start replaces the first, so the result is 2 and not 3.
    LogUtil::MarkStart("again");  // restarts
    Advance(2000);
    LogUtil::MarkEnd("again");
    EXPECT_EQ(
        ReadWholeFile(LogUtil::GamePath()),
        "[07:08:10]load usetime:1500\r\n[07:08:10]quick usetime:1.234\r\n[07:08:10]again usetime:2\r\n");
}

TEST_F(LogUtilTest, AnUncreatableDirectoryReportsOneErrorAndTheCallerGoesOn) {
    std::string blocker = dir.Write("blocker", "a file");
    engine::DebugCapture console;
    EXPECT_FALSE(LogUtil::Create(blocker + "/Log/"));
    auto lines = console.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].type, engine::LogType::Error);
    EXPECT_NE(lines[0].text.find(blocker + "/Log/"), std::string::npos) << lines[0].text;
    EXPECT_NE(lines[0].text.find(": "), std::string::npos) << lines[0].text;  // and the reason
    LogUtil::WriteGame("dropped");
    EXPECT_EQ(LogUtil::GamePath(), "");
    // The write after the failed Create is dropped without a second error.
    EXPECT_EQ(console.Lines().size(), 1u);
    EXPECT_FALSE(LogUtil::Create(""));
}

TEST_F(LogUtilTest, FullStorageLosesLinesButWritersGoOn) {
    // The game log's name for this launch leads to a device that is always full.
    std::filesystem::create_directories(LogDir());
    // The link must carry the very name that Create will choose at this clock time. Opening
    // /dev/full on Linux succeeds and only the writes fail, so Create still returns true.
    std::filesystem::create_symlink("/dev/full", LogDir() + "/2024_03_05-07_08_09.game.log");
    engine::DebugCapture console;
    ASSERT_TRUE(LogUtil::Create(LogDir()));
    LogUtil::WriteGame("lost {0}", 1);
    LogUtil::WriteGame("lost");
    LogUtil::WriteNet("kept");
    // The echo does not depend on the file write having worked.
    EXPECT_EQ(console.Texts(), (std::vector<std::string>{"lost 1", "lost"}));
    EXPECT_EQ(ReadWholeFile(LogUtil::NetPath()), "[07:08:09]kept\r\n");
}

// A second suite name on the same fixture lets a filter select the threaded tests alone.
class LogUtilThreaded : public LogUtilTest {};

TEST_F(LogUtilThreaded, CloseWhileAnotherThreadWrites) {
    engine::Debug::SetEcho(false);
    ASSERT_TRUE(LogUtil::Create(LogDir()));
    std::string game = LogUtil::GamePath();
    std::atomic<int> written{0};
    std::thread writer([&] {
        for (int i = 0; i < 10000; ++i) {
            LogUtil::WriteGame("line {0}", i);
            LogUtil::WriteNet("net {0}", i);
            // Set only after both writes have returned, so once the main thread reads 100, at
            // least 100 game lines are in the file.
            written = i + 1;
        }
    });
    while (written < 100) std::this_thread::yield();
    LogUtil::Close();
    // Measured while the writer may still be calling; the same size after the join shows that
    // those calls were dropped.
    size_t sizeAtClose = ReadWholeFile(game).size();
    // Joined before the assertions in the loop below, since returning early with a running thread
    // object would end the process.
    writer.join();
    std::string log = ReadWholeFile(game);
    EXPECT_EQ(log.size(), sizeAtClose);  // nothing after Close
    // Every line that made it is whole and in order.
    size_t pos = 0;
    // Counts up from 0 with a clock that stands still, so a lost, torn or reordered line breaks
    // the comparison at its number.
    int expected = 0;
    while (pos < log.size()) {
        std::string line = "[07:08:09]line " + std::to_string(expected) + "\r\n";
        ASSERT_EQ(log.compare(pos, line.size(), line), 0) << "at line " << expected;
        pos += line.size();
        ++expected;
    }
    EXPECT_GE(expected, 100);
}

TEST_F(LogUtilThreaded, WritersOnSeveralThreadsKeepLinesWhole) {
    engine::Debug::SetEcho(false);
    ASSERT_TRUE(LogUtil::Create(LogDir()));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // The thread number is captured by value because the loop goes on changing it while
            // the threads run.
            for (int i = 0; i < 500; ++i) LogUtil::WriteGame("t{0} {1}", t, i);
        });
    for (auto& th : threads) th.join();
    std::string log = ReadWholeFile(LogUtil::GamePath());
    int lines = 0;
    for (size_t pos = 0; pos < log.size();) {
        size_t end = log.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        // The stamp takes ten characters and the "t" one. Text from another thread mixed into a
        // line would leave a piece without this start, or a wrong total.
        ASSERT_EQ(log.compare(pos, 11, "[07:08:09]t"), 0);
        pos = end + 2;
        ++lines;
    }
    // Four threads with 500 lines each.
    EXPECT_EQ(lines, 2000);
}

}  // namespace
