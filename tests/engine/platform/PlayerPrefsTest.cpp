/*
 * Checks that preferences keep their keys, values and types in an SQLite file under the persistent
 * data path, and that a damaged file or unusable folder costs one error line while the run goes on
 * in memory. The fixture points that path into a temporary directory and captures the log. No test
 * opens the store itself: the first PlayerPrefs call does, and Close ends a run, so the call after
 * it reads from disk again. The corrupt-file suite reuses the fixture and runs one body over
 * several file contents.
 */
#include "engine/platform/PlayerPrefs.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "engine/core/Debug.h"
#include "engine/platform/Application.h"
#include "tests/support/TempDir.h"

using engine::Application;
using engine::DebugCapture;
using engine::LogType;
using engine::PlayerPrefs;
using testing_support::TempDir;

class PlayerPrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetEcho(false);
        // A folder that does not exist yet: the first use creates it.
        Application::persistentDataPath = dir.str() + "/persistent/data";
    }
    // Runs before the members are destroyed, so the database is closed while its directory still
    // exists. Close also keeps an open store from reaching the next test.
    void TearDown() override {
        PlayerPrefs::Close();
        Application::ResetForTests();
    }
    // Built from the current path at each call, so it follows a test that changes the path.
    std::string file() const { return Application::persistentDataPath + "/PlayerPrefs.sqlite"; }
    // Closing and opening again is what the next run of the game does.
    static void NewRun() { PlayerPrefs::Close(); }

    size_t errorLines() const {
        size_t n = 0;
        // The comparison adds 1 for an error line and 0 for any other.
        for (const auto& line : log.Lines()) n += line.type == LogType::Error;
        return n;
    }

    TempDir dir;
    DebugCapture log;
};

TEST_F(PlayerPrefsTest, ValuesOfEachTypeSurviveANewRun) {
    // The ends of the int range and both signs show that nothing is narrowed or clamped on the way
    // to the file.
    const std::vector<int> ints = {0, 1, -1, INT_MAX, INT_MIN};
    // Compared exactly later on. 3.0f must stay a float although it is a whole number, 0.1f has no
    // exact binary form, and 1e-38f lies below the smallest normal float.
    const std::vector<float> floats = {0.0f,   1.5f,    -2.25f, 3.0f,
                                       1e-38f, 3.4e38f, 0.1f,   std::numeric_limits<float>::infinity()};
    // The entry with a zero byte is built with its length, 10; from a plain char pointer it would
    // end after "nul". It shows that strings are stored by length.
    const std::vector<std::string> strings = {
        "",
        "plain",
        std::string("nul\0inside", 10),
        "line\r\nbreak",
        "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xf0\x9f\x8e\xae",
        std::string(100000, 'z')};
    for (size_t i = 0; i < ints.size(); ++i) PlayerPrefs::SetInt("int" + std::to_string(i), ints[i]);
    for (size_t i = 0; i < floats.size(); ++i) PlayerPrefs::SetFloat("float" + std::to_string(i), floats[i]);
    for (size_t i = 0; i < strings.size(); ++i)
        PlayerPrefs::SetString("string" + std::to_string(i), strings[i]);

    // The first pass reads while the store is open; NewRun at its end makes the second pass read
    // the file. The defaults differ from the stored values, so a lost key cannot pass unnoticed.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "same run" : "next run");
        for (size_t i = 0; i < ints.size(); ++i)
            EXPECT_EQ(PlayerPrefs::GetInt("int" + std::to_string(i), 99), ints[i]);
        for (size_t i = 0; i < floats.size(); ++i)
            EXPECT_EQ(PlayerPrefs::GetFloat("float" + std::to_string(i), 99.0f), floats[i]) << i;
        for (size_t i = 0; i < strings.size(); ++i)
            EXPECT_TRUE(PlayerPrefs::GetString("string" + std::to_string(i), "default") == strings[i]) << i;
        NewRun();
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(file()));
    EXPECT_EQ(errorLines(), 0u);
}

TEST_F(PlayerPrefsTest, UnusualFloatsKeepTheirValue) {
    PlayerPrefs::SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
    PlayerPrefs::SetFloat("minus zero", -0.0f);
    PlayerPrefs::SetFloat("minus infinity", -std::numeric_limits<float>::infinity());
    NewRun();
    // NaN is unequal to itself and -0.0f equals 0.0f, so neither can be checked with EXPECT_EQ.
    // SQLite turns a NaN bound as a double into NULL, so a plain bind would not bring it back.
    EXPECT_TRUE(std::isnan(PlayerPrefs::GetFloat("nan", 1.0f)));
    EXPECT_TRUE(std::signbit(PlayerPrefs::GetFloat("minus zero", 1.0f)));
    EXPECT_EQ(PlayerPrefs::GetFloat("minus infinity"), -std::numeric_limits<float>::infinity());
}

TEST_F(PlayerPrefsTest, MissingKeysGiveTheDefault) {
    EXPECT_FALSE(PlayerPrefs::HasKey("absent"));
    EXPECT_EQ(PlayerPrefs::GetInt("absent"), 0);
    EXPECT_EQ(PlayerPrefs::GetInt("absent", -7), -7);
    EXPECT_EQ(PlayerPrefs::GetFloat("absent"), 0.0f);
    EXPECT_EQ(PlayerPrefs::GetFloat("absent", 2.5f), 2.5f);
    EXPECT_EQ(PlayerPrefs::GetString("absent"), "");
    EXPECT_EQ(PlayerPrefs::GetString("absent", "fallback"), "fallback");
}

TEST_F(PlayerPrefsTest, ReadingWithAnotherTypesGetterGivesTheDefault) {
    // All three values read as five, so a getter that converted between types would return 5
    // instead of the default.
    PlayerPrefs::SetInt("i", 5);
    PlayerPrefs::SetFloat("f", 5.0f);
    PlayerPrefs::SetString("s", "5");
    for (const char* key : {"i", "f", "s"}) EXPECT_TRUE(PlayerPrefs::HasKey(key)) << key;
    EXPECT_EQ(PlayerPrefs::GetInt("f", -1), -1);
    EXPECT_EQ(PlayerPrefs::GetInt("s", -1), -1);
    EXPECT_EQ(PlayerPrefs::GetFloat("i", -1.0f), -1.0f);
    EXPECT_EQ(PlayerPrefs::GetFloat("s", -1.0f), -1.0f);
    EXPECT_EQ(PlayerPrefs::GetString("i", "none"), "none");
    EXPECT_EQ(PlayerPrefs::GetString("f", "none"), "none");
    // Setting a key again with another type replaces the value and its type.
    PlayerPrefs::SetString("i", "now text");
    // The old int must be gone, not kept beside the text under the same key.
    EXPECT_EQ(PlayerPrefs::GetInt("i", -1), -1);
    EXPECT_EQ(PlayerPrefs::GetString("i"), "now text");
}

TEST_F(PlayerPrefsTest, KeysWithQuotesAndAnyUtf8AreDistinctKeys) {
    // Quotes and SQL text would break a statement put together from strings, "%_*" holds the LIKE
    // and GLOB wildcards, and "Key" beside "key" needs a case-sensitive match.
    const std::vector<std::string> keys = {"it's",
                                           "\"quoted\"",
                                           "'); DROP TABLE prefs; --",
                                           "%_*",
                                           "\xe9\x8d\xb5\xf0\x9f\x94\x91",
                                           "\xd0\x9a\xd0\xbb\xd1\x8e\xd1\x87",
                                           "",
                                           " ",
                                           "Key",
                                           "key"};
    // Each key gets its own number, so keys that shared a row would show up: "Key" is written as
    // 108 and "key" as 109, and a merged row would give 109 for both.
    for (size_t i = 0; i < keys.size(); ++i) PlayerPrefs::SetInt(keys[i], static_cast<int>(i) + 100);
    NewRun();
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_TRUE(PlayerPrefs::HasKey(keys[i])) << keys[i];
        EXPECT_EQ(PlayerPrefs::GetInt(keys[i]), static_cast<int>(i) + 100) << keys[i];
    }
    // Only the row with exactly this key may go; the next checks also show that the table is still
    // there.
    PlayerPrefs::DeleteKey("'); DROP TABLE prefs; --");
    EXPECT_FALSE(PlayerPrefs::HasKey("'); DROP TABLE prefs; --"));
    EXPECT_TRUE(PlayerPrefs::HasKey("it's"));
}

TEST_F(PlayerPrefsTest, DeleteKeyAndDeleteAllLastIntoTheNextRun) {
    PlayerPrefs::SetInt("a", 1);
    PlayerPrefs::SetString("b", "2");
    PlayerPrefs::SetFloat("c", 3.0f);
    PlayerPrefs::DeleteKey("a");
    // Deleting a key that does not exist must do no harm. Save is not called before NewRun, so
    // deletions have to reach the file without it.
    PlayerPrefs::DeleteKey("never there");
    NewRun();
    EXPECT_FALSE(PlayerPrefs::HasKey("a"));
    EXPECT_EQ(PlayerPrefs::GetString("b"), "2");
    PlayerPrefs::DeleteAll();
    NewRun();
    EXPECT_FALSE(PlayerPrefs::HasKey("b"));
    EXPECT_FALSE(PlayerPrefs::HasKey("c"));
    // The store must still take writes after everything was deleted.
    PlayerPrefs::SetInt("after", 1);
    EXPECT_EQ(PlayerPrefs::GetInt("after"), 1);
}

TEST_F(PlayerPrefsTest, AWriteSurvivesAProcessThatDiesWithoutClosing) {
    std::filesystem::create_directories(Application::persistentDataPath);
    // PlayerPrefs has not been used in this test yet, so the child opens its own connection; an
    // SQLite connection must not be carried across a fork.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PlayerPrefs::SetInt("level", 42);
        PlayerPrefs::SetString("name", "Ana");
        // Skips exit handlers and destructors, so both values must already have been written by
        // the Set calls themselves.
        _exit(0);  // no Close, no Save, no destructors
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Rules out a child killed by a signal, which waitpid also reports as finished.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(PlayerPrefs::GetInt("level"), 42);
    EXPECT_EQ(PlayerPrefs::GetString("name"), "Ana");
}

TEST_F(PlayerPrefsTest, SaveLeavesEverythingInTheDatabaseFile) {
    PlayerPrefs::SetInt("gold", 1234);
    PlayerPrefs::Save();
    EXPECT_EQ(PlayerPrefs::GetInt("gold"), 1234);
    // Another reader of the file sees the value while the preferences are still open.
    sqlite3* db = nullptr;
    // A read-only open does not create a missing file, so it fails unless the store has already
    // written one.
    ASSERT_EQ(sqlite3_open_v2(file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM prefs", -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 1);
    // The statement has to go first: sqlite3_close refuses to close a connection that still has
    // one open.
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

TEST_F(PlayerPrefsTest, AChangedPersistentPathUsesItsOwnFile) {
    const std::string first = Application::persistentDataPath;
    PlayerPrefs::SetInt("where", 1);
    // There is no Close here: the store itself must notice the new path at its next call. Going
    // back must give 1, not 2, which shows that the first file was left alone.
    Application::persistentDataPath = dir.str() + "/other";
    EXPECT_FALSE(PlayerPrefs::HasKey("where"));
    PlayerPrefs::SetInt("where", 2);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.str() + "/other/PlayerPrefs.sqlite"));
    Application::persistentDataPath = first;
    EXPECT_EQ(PlayerPrefs::GetInt("where"), 1);
}

// One damaged file: the name becomes the suffix of the test name, the bytes are the file's whole
// content.
struct Garbage {
    std::string name;
    std::string bytes;
};
// GoogleTest finds this by argument type and prints the name in place of the object's raw content.
void PrintTo(const Garbage& g, std::ostream* os) {
    *os << g.name;
}

class PlayerPrefsCorruptTest : public PlayerPrefsTest, public ::testing::WithParamInterface<Garbage> {};

TEST_P(PlayerPrefsCorruptTest, OneErrorLineThenEmptyPreferencesForThisRun) {
    std::filesystem::create_directories(Application::persistentDataPath);
    {
        // Written before the first PlayerPrefs call, since that call opens the file.
        std::FILE* out = std::fopen(file().c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(GetParam().bytes.data(), 1, GetParam().bytes.size(), out);
        std::fclose(out);
    }
    // This call meets the damage and logs it. The calls that follow, DeleteAll and Save included,
    // must not add a second error line.
    EXPECT_FALSE(PlayerPrefs::HasKey("anything"));
    EXPECT_EQ(PlayerPrefs::GetInt("anything", 3), 3);
    EXPECT_EQ(PlayerPrefs::GetString("anything", "d"), "d");
    // Writes work for the rest of the run, only in memory.
    PlayerPrefs::SetInt("fresh", 9);
    EXPECT_EQ(PlayerPrefs::GetInt("fresh"), 9);
    PlayerPrefs::DeleteAll();
    PlayerPrefs::Save();

    ASSERT_EQ(errorLines(), 1u);
    const auto lines = log.Lines();
    const auto error =
        std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.type == LogType::Error; });
    // The message has to name the file, so that whoever reads the log can find it.
    EXPECT_NE(error->text.find(file()), std::string::npos) << error->text;
    // The damaged file is left as it was for whoever wants to look at it.
    std::ifstream in(file(), std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(after == GetParam().bytes);
}

// Begins with SQLite's 16-byte signature, so unlike the other two cases it passes a check of the
// signature alone. Explicit lengths keep the zero bytes in both literals. The rest, up to 8192
// bytes, is computed from the position and so is the same in each run: at size 24 the byte is 24 *
// 131 % 256 = 72.
std::string SqliteHeaderThenNoise() {
    std::string bytes("SQLite format 3\0", 16);
    bytes += std::string("\x10\x00\x01\x01\x00\x40\x20\x20", 8);
    while (bytes.size() < 8192) bytes += static_cast<char>(bytes.size() * 131 % 256);
    return bytes;
}

// The lambda turns each name into a test suffix, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, PlayerPrefsCorruptTest,
                         ::testing::Values(Garbage{"ShortText", "not a database at all"},
                                           Garbage{"Noise", std::string(4096, '\xa5')},
                                           Garbage{"SqliteHeaderThenNoise", SqliteHeaderThenNoise()}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PlayerPrefsTest, UnusableFolderGivesOneErrorLineAndEmptyPreferences) {
    // The folder's place is taken by a file, so it cannot be created.
    const std::string blocker = dir.Write("blocker", "x");
    // A regular file cannot have children, so creating this folder fails even for root, which
    // missing permissions would not ensure.
    Application::persistentDataPath = blocker + "/data";
    PlayerPrefs::SetInt("k", 1);
    EXPECT_EQ(PlayerPrefs::GetInt("k"), 1);
    EXPECT_EQ(PlayerPrefs::GetInt("missing", 5), 5);
    // Counted before NewRun, because the next run tries the folder afresh. The key is gone after
    // that, as only memory held it.
    EXPECT_EQ(errorLines(), 1u);
    NewRun();
    EXPECT_FALSE(PlayerPrefs::HasKey("k"));
}
