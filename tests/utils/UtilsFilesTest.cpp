// File queries on real files in a temporary folder, missing and vanished files included.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/core/DateTime.h"
#include "src/utils/Utils.h"
#include "tests/support/TempDir.h"

using game::Utils;
using testing_support::TempDir;

namespace {
// Sets the file's last write time to `unixSeconds` + `nanos` (UTC).
void SetWriteTime(const std::string& path, int64_t unixSeconds, long nanos) {
    // utimensat takes the access time first and the modification time second; both get the same
    // value.
    struct timespec times[2] = {{static_cast<time_t>(unixSeconds), nanos},
                                {static_cast<time_t>(unixSeconds), nanos}};
    // ASSERT_EQ leaves this helper but not the calling test, which goes on after the failure is
    // recorded.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Sets the zone offset for one scope. The destructor takes it back even when a failed assertion
// returns early, so the static offset does not leak into later tests.
struct ZoneOffset {
    explicit ZoneOffset(int32_t seconds) { engine::DateTime::SetZoneOffsetForTests(seconds); }
    ~ZoneOffset() { engine::DateTime::SetZoneOffsetForTests(INT32_MIN); }
};
}  // namespace

TEST(UtilsFiles, TextSizeAndTimesOfAFile) {
    TempDir dir;
    const std::string file = dir.Write("a.txt", "h\xC3\xA9llo");
    EXPECT_EQ(Utils::GetFileText(file).value_or("?"), "héllo");
    EXPECT_EQ(Utils::GetFileText(dir.Write("bom.txt", "\xEF\xBB\xBFx")).value_or("?"), "x")
        << "the file's mark is dropped";
    EXPECT_EQ(Utils::GetFileText(dir.Write("bad.txt", "a\xFF")).value_or("?"), "a\xEF\xBF\xBD");
    // The size counts bytes, not characters: é takes two, so five letters give 6.
    EXPECT_EQ(Utils::FileSize(file), 6);
    EXPECT_EQ(Utils::FileSize(dir.Write("empty.txt", "")), 0);

    // The half second tells the two readings apart: FileTimeString drops it, FileTimeInt keeps it.
    SetWriteTime(file, 1709214307, 500000000);  // 2024-02-29 13:45:07.5 UTC
    struct Case {
        int32_t offset;
        const char* text;
    };
    // Fourteen hours before 13:45:07 is 23:45:07 on the day before, so the offset has to carry
    // into the date.
    for (const Case& c : {Case{0, "2024-02-29 13:45:07"}, Case{3600, "2024-02-29 14:45:07"},
                          Case{-14 * 3600, "2024-02-28 23:45:07"}}) {
        ZoneOffset zone(c.offset);
        EXPECT_EQ(Utils::FileTimeString(file), c.text) << c.offset;
        // Seconds from 0001-01-01 to 1970-01-01 are 62135596800; the time is local.
        EXPECT_DOUBLE_EQ(Utils::FileTimeInt(file), 62135596800.0 + 1709214307.5 + c.offset) << c.offset;
    }
}

TEST(UtilsFiles, MissingAndVanishedFilesAreMissing) {
    TempDir dir;
    // A link whose file is gone: the directory entry is there, the file is not.
    const std::string gone = dir.Write("gone.txt", "soon gone");
    const std::string link = dir.str() + "/link.txt";
    std::filesystem::create_symlink(gone, link);
    std::filesystem::remove(gone);
    std::filesystem::create_directories(dir.str() + "/sub");
    // The list holds a dangling link, a removed file, a path that was not created, a folder and
    // the empty path. Each query reports them with its own value and does not throw. For the size
    // that is -1, because 0 already means an empty file.
    for (const std::string& path :
         {link, gone, dir.str() + "/never.txt", dir.str() + "/sub", std::string()}) {
        EXPECT_FALSE(Utils::GetFileText(path).has_value()) << path;
        EXPECT_EQ(Utils::FileSize(path), -1) << path;
        EXPECT_EQ(Utils::FileTimeString(path), "") << path;
        EXPECT_EQ(Utils::FileTimeInt(path), 0.0) << path;
    }
    EXPECT_TRUE(Utils::GetFiles(dir.str()).empty()) << "neither the dangling link nor the folder is a file";
}

TEST(UtilsFiles, DirectoriesAndTheirFiles) {
    TempDir dir;
    const std::string root = dir.str() + "/data";
    EXPECT_FALSE(Utils::Exists(root));
    // A missing folder lists as empty and counts as 0, so callers need not test Exists first.
    EXPECT_TRUE(Utils::GetFiles(root).empty());
    EXPECT_EQ(Utils::GetFilesNum(root), 0);
    EXPECT_TRUE(Utils::CreateDirectory(root + "/x/y"));
    EXPECT_TRUE(Utils::Exists(root + "/x/y")) << "parents are created too";
    EXPECT_TRUE(Utils::CreateDirectory(root + "/x")) << "an existing directory is fine";
    // b.txt is written before a.txt, so a listing in order of creation would fail the comparison
    // below.
    dir.Write("data/b.txt", "b");
    dir.Write("data/a.txt", "a");
    // inner.txt sits one level deeper. Neither it nor the folder x may show up in the listing or
    // the count.
    const std::string file = dir.Write("data/x/inner.txt", "i");
    EXPECT_FALSE(Utils::Exists(file)) << "a file is no directory";
    // Creating this path would need inner.txt, a regular file, as its parent.
    EXPECT_FALSE(Utils::CreateDirectory(file + "/under")) << "a file is in the way";
    EXPECT_FALSE(Utils::CreateDirectory(""));

    // Entries are the folder as given, a separator and the name, which is why the trailing slash
    // below needs its own check.
    const std::vector<std::string> expected = {root + "/a.txt", root + "/b.txt"};
    EXPECT_EQ(Utils::GetFiles(root), expected) << "files directly inside, in name order";
    EXPECT_EQ(Utils::GetFiles(root + "/"), expected) << "no doubled separator";
    EXPECT_EQ(Utils::GetFilesNum(root), 2);
    EXPECT_TRUE(Utils::GetFiles(root + "/a.txt").empty()) << "a file has no entries";
}
