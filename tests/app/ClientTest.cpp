/*
 * Tests the option parser in-process and the built client as a child process, judging the latter
 * by its exit status, its output streams and the files it leaves. Each process test works in its
 * own temporary folder, which holds the captured output and usually the client's storage. Ordinary
 * runs block until the client ends. The signal tests start it in the background, poll its log
 * until the script is known to be running, send the signal and then collect the exit status. The
 * log has to be awaited first, or the signal could arrive before there is a script to interrupt.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include "app/ClientOptions.h"
#include "engine/render/ImageCodec.h"
#include "tests/engine/render/GoldenImage.h"
#include "tests/support/TempDir.h"

using namespace client;
namespace fs = std::filesystem;

namespace {
struct ProcessResult {
    int status;
    std::string out;
    std::string err;
};

// Binary mode keeps the "\r\n" line ends that the log checks look for. A file that cannot be
// opened reads as an empty string.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

ProcessResult RunClientProcess(const std::string& args, const testing_support::TempDir& dir) {
    const std::string out = dir.str() + "/stdout.txt", err = dir.str() + "/stderr.txt";
    // The line goes through the shell unquoted, so arguments and paths must not hold spaces or
    // shell characters. A second run in the same folder overwrites the captured output of the
    // first.
    std::string cmd = std::string(CLIENT_BINARY_DIR) + "/app/client " + args + " >" + out + " 2>" + err;
    int rc = std::system(cmd.c_str());
    return {WEXITSTATUS(rc), Slurp(out), Slurp(err)};
}

// Returns the first game log the iterator meets, so it suits folders with one run's log. The
// iterator throws when the Log folder does not exist, so callers that may come too early check for
// it first.
std::string GameLog(const testing_support::TempDir& dir) {
    for (const auto& e : fs::directory_iterator(dir.path() / "cache/Log"))
        if (e.path().string().ends_with(".game.log")) return Slurp(e.path());
    return "";
}

// Keeps everything the client stores inside the test's folder, so runs do not see each other's
// files.
std::string StorageArgs(const testing_support::TempDir& dir) {
    return "--persistent " + dir.str() + "/persistent --cache " + dir.str() + "/cache";
}
}  // namespace

TEST(ClientOptions, AcceptsEveryOption) {
    // Flags without a value stand between options that take one, so a parser that consumed a value
    // for "--fast" or "--verbose" would lose the option behind it.
    const char* argv[] = {"client", "--package", "/p", "--persistent", "/d", "--cache", "/c", "--platform", "android",
                          "--app-version", "2.3.4", "--screen", "2400x1080", "--memory", "999", "--frames", "10",
                          "--fast", "--verbose", "--server", "127.0.0.1:7000"};
    ClientOptions o;
    std::string error;
    ASSERT_EQ(ParseClientOptions(static_cast<int>(std::size(argv)), argv, o, error), ParseResult::Run) << error;
    EXPECT_EQ(o.package, "/p");
    EXPECT_EQ(o.persistent, "/d");
    EXPECT_EQ(o.cache, "/c");
    EXPECT_EQ(o.platform, engine::RuntimePlatform::Android);
    EXPECT_EQ(o.appVersion, "2.3.4");
    EXPECT_EQ(o.screenWidth, 2400);
    EXPECT_EQ(o.screenHeight, 1080);
    EXPECT_EQ(o.memoryMB, 999);
    EXPECT_EQ(o.frames, 10);
    EXPECT_TRUE(o.fast);
    EXPECT_TRUE(o.verbose);
    EXPECT_EQ(o.serverHost, "127.0.0.1");
    EXPECT_EQ(o.serverPort, 7000);
}

TEST(ClientOptions, ServerTakesAHostOrABracketedIPv6Address) {
    // The brackets keep the colons of an IPv6 address apart from the one before the port, and they
    // are not part of the stored host. Ports 1 and 65535 are the two ends of the accepted range.
    const std::vector<std::tuple<const char*, std::string, int>> good = {
        {"localhost:1", "localhost", 1}, {"[::1]:65535", "::1", 65535}, {"game.example.com:7000", "game.example.com", 7000}};
    for (const auto& [arg, host, port] : good) {
        const char* argv[] = {"client", "--server", arg};
        ClientOptions o;
        std::string error;
        ASSERT_EQ(ParseClientOptions(3, argv, o, error), ParseResult::Run) << arg << ": " << error;
        EXPECT_EQ(o.serverHost, host);
        EXPECT_EQ(o.serverPort, port);
    }
}

TEST(ClientOptions, RefusesBadOptionsWithOneClearLine) {
    // Covers unknown names, missing values, malformed numbers and values out of range, such as
    // ports 0 and 70000. "--frames" with "--seconds" is refused as a pair.
    const std::vector<std::vector<const char*>> bad = {
        {"--platform", "symbian"}, {"--screen", "1280"},   {"--screen", "0x720"},  {"--memory", "-5"},
        {"--frames", "ten"},       {"--seconds", "0"},     {"--app-version", "1.2"}, {"--bogus"},
        {"--package"},             {"--frames", "5", "--seconds", "2"},
        {"--server", "localhost"}, {"--server", ":7000"}, {"--server", "h:0"}, {"--server", "h:70000"},
    };
    for (const auto& args : bad) {
        std::vector<const char*> argv{"client"};
        argv.insert(argv.end(), args.begin(), args.end());
        ClientOptions o;
        std::string error;
        EXPECT_EQ(ParseClientOptions(static_cast<int>(argv.size()), argv.data(), o, error), ParseResult::Error)
            << args[0];
        EXPECT_EQ(error.find('\n'), std::string::npos);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(error.rfind("client: ", 0), 0u) << error;
    }
}

TEST(Client, RunsTheDemoToTheEndAndTearsDown) {
    testing_support::TempDir dir;
    // The fixed frame count ends the run by itself, and the same number must come back in the stop
    // message.
    ProcessResult r = RunClientProcess("--fast --frames 40 " + StorageArgs(dir), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("client: stopped at frame 40"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("GameControl.Start called"), std::string::npos) << r.err;
    std::string log = GameLog(dir);
    // The searched texts begin with the "]" that closes a log line's prefix and end with the line
    // break, so the message has to fill the rest of its line exactly.
    EXPECT_NE(log.find("]------------------ Launcher Start ------------------\r\n"), std::string::npos);
    EXPECT_NE(log.find("]LuaInited\r\n"), std::string::npos);
    // After the end marker only the managers' own shutdown lines follow.
    const size_t end = log.rfind("]------------------ Game Log End ------------------\r\n");
    ASSERT_NE(end, std::string::npos) << log;
    // Ending on this line shows that shutdown ran to completion and that nothing was logged after
    // the Lua manager went.
    EXPECT_TRUE(log.ends_with("]LuaManager.OnDestroy\r\n")) << log;
    EXPECT_NE(log.find("][script] GameControl.Start\r\n"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(dir.path() / "persistent/Config/user.txt"));
}

TEST(Client, BadOptionExitsWithStatusTwo) {
    testing_support::TempDir dir;
    // Status 2 stands for a refused command line, with a single line on stderr. A package path
    // that does not exist counts as the same kind of error, while asking for help is a success and
    // prints to stdout.
    ProcessResult r = RunClientProcess("--screen banana", dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    r = RunClientProcess("--package " + dir.str() + "/nowhere", dir);
    EXPECT_EQ(r.status, 2);
    r = RunClientProcess("--help", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--package PATH"), std::string::npos);
}

TEST(Client, AndroidPackageIsReadFromTheArchive) {
    testing_support::TempDir dir;
    // The installed package: scenes at the top, streaming assets under "assets/".
    const std::string apk = dir.str() + "/demo.apk";
    int err = 0;
    zip_t* z = zip_open(apk.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    const fs::path demo = fs::path(CLIENT_SOURCE_DIR) / "demo/package";
    std::deque<std::string> keep;  // the buffers must outlive zip_close (a deque keeps them in place)
    for (const auto& e : fs::recursive_directory_iterator(demo)) {
        if (!e.is_regular_file()) continue;
        std::string rel = fs::relative(e.path(), demo).string();
        // The prefix is 16 characters long, so "StreamingAssets/x.txt" becomes "assets/x.txt".
        // Other files keep their path and land at the top of the archive.
        if (rel.rfind("StreamingAssets/", 0) == 0) rel = "assets/" + rel.substr(16);
        keep.push_back(Slurp(e.path()));
        // The final 0 tells libzip not to free the buffer; the deque stays its owner.
        zip_source_t* src = zip_source_buffer(z, keep.back().data(), keep.back().size(), 0);
        ASSERT_GE(zip_file_add(z, rel.c_str(), src, ZIP_FL_OVERWRITE), 0);
    }
    // The archive is written to disk here, so this has to succeed before the client is started on
    // it.
    ASSERT_EQ(zip_close(z), 0);

    ProcessResult r = RunClientProcess("--fast --frames 20 --platform android --package " + apk + " " + StorageArgs(dir), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string log = GameLog(dir);
    // Assets inside the archive are addressed as the package file followed by "!assets/".
    EXPECT_NE(log.find("]PackagePath:" + apk + "!assets/\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("app.txt Not Found!!!"), std::string::npos) << "app.txt is read inside the archive";
}

TEST(Client, UncreatableLogFolderIsOneErrorAndTheRunGoesOn) {
    testing_support::TempDir dir;
    // A regular file in the place of a parent folder makes creating anything below it fail,
    // whatever rights the test runs with.
    dir.Write("blocker", "a file where the cache folder should be");
    ProcessResult r = RunClientProcess("--fast --frames 20 --persistent " + dir.str() + "/persistent --cache " +
                                           dir.str() + "/blocker/cache",
                                       dir);
    ASSERT_EQ(r.status, 0) << r.err;
    size_t errors = 0;
    // Counts the occurrences by searching again one character behind each hit. Exactly one is
    // expected, so the failure must not be reported again for later log lines.
    for (size_t p = r.err.find("error: "); p != std::string::npos; p = r.err.find("error: ", p + 1)) ++errors;
    EXPECT_EQ(errors, 1u) << r.err;
    EXPECT_NE(r.err.find("blocker/cache/Log"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("GameControl.Start called"), std::string::npos) << "start-up went on without logs";
}

TEST(Client, DumpApiWritesTheReferenceToAFileOrStandardOutput) {
    testing_support::TempDir dir;
    const std::string file = dir.str() + "/api.md";
    // The storage paths are passed so that the check on the cache folder below means something:
    // had an engine started, it would have stored its files there.
    ProcessResult r = RunClientProcess(StorageArgs(dir) + " --dump-api " + file, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string written = Slurp(file);
    EXPECT_TRUE(written.starts_with("# Lua API reference\n"));
    EXPECT_NE(written.find("### GameManager"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "cache")) << "no engine is started, nothing is stored";
    // With no path after it the option prints to stdout, which must carry the reference and
    // nothing else to equal the file.
    r = RunClientProcess("--dump-api", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, written) << "the same text on standard output, byte for byte";
    // A failed write gives status 1, apart from the 2 of a refused command line.
    r = RunClientProcess("--dump-api " + dir.str() + "/no/such/folder/api.md", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write the API reference"), std::string::npos) << r.err;
}

namespace {
// The demo package with its GameControl script replaced by `gameControl` (plain text; the
// loader reads unscrambled files as they are).
fs::path PackageWithGameControl(const testing_support::TempDir& dir, const std::string& gameControl) {
    const fs::path package = dir.path() / "package";
    // The script is replaced in a copy, so the demo package in the build folder stays intact for
    // the other tests.
    fs::copy(fs::path(CLIENT_BINARY_DIR) / "demo", package, fs::copy_options::recursive);
    // The temporary stream is closed at the end of this statement, so the script is fully on disk
    // before a client can read it.
    std::ofstream(package / "StreamingAssets/Lua/GameControl.lua", std::ios::binary | std::ios::trunc) << gameControl;
    return package;
}

// The client started in the background; stdout and stderr go to files in `dir`.
pid_t StartClient(const std::vector<std::string>& args, const testing_support::TempDir& dir) {
    const std::string out = dir.str() + "/stdout.txt", err = dir.str() + "/stderr.txt";
    const std::string binary = std::string(CLIENT_BINARY_DIR) + "/app/client";
    // The client is executed directly and not through a shell, so the returned id is its own and
    // signals sent to it reach the client. A failed fork returns -1, which the tests check before
    // they send anything.
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        // execv wants pointers to non-const characters but does not change them. The strings
        // belong to the caller and outlive the call.
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        // Reached only when execv fails. _exit leaves without running the exit handlers or
        // flushing the buffers copied from the test process.
        _exit(127);
    }
    return pid;
}

// Asks every 20 ms until the deadline. The last call after the loop catches a condition that came
// true during the final sleep, and the steady clock keeps changes of the system time out of the
// wait.
bool WaitFor(const std::function<bool()>& ready, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
}

// The exit status, or -1 when the process is still running after `seconds` (it is then killed).
int WaitExit(pid_t pid, double seconds) {
    int status = 0;
    // With WNOHANG the call returns 0 while the process runs and its id once it has been reaped.
    // WaitFor stops at that first success, so a reaped process is not waited for twice. Death by a
    // signal is reported as a shell would: SIGINT, number 2, gives 130.
    if (WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds))
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // SIGKILL cannot be caught, so the blocking wait after it returns, and no zombie is left for
    // later tests.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// No frame count is given, so the runs that use these arguments go on until a signal ends them.
std::vector<std::string> RunawayArgs(const testing_support::TempDir& dir, const fs::path& package) {
    return {"--package", package.string(), "--persistent", dir.str() + "/persistent", "--cache", dir.str() + "/cache",
            "--script-timeout", "0"};
}
}  // namespace

// The script never returns by itself, so reaching the end marker proves that the signal broke into
// running Lua code and that the normal shutdown still followed.
TEST(ClientSignals, TermDuringARunawayScriptInterruptsItAndEndsTheRunWithTheLogMarkers) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer holds signals back from code it does not instrument (the Lua runtime)";
#endif
    testing_support::TempDir dir;
    const fs::path package = PackageWithGameControl(dir, R"(
GameControl = {}
function GameControl.Start()
  LogUtil.WriteGame("[script] spinning")
  while true do end
end)");
    const pid_t pid = StartClient(RunawayArgs(dir, package), dir);
    ASSERT_GT(pid, 0);
    // The folder is checked before the log is read, because GameLog throws while the folder is
    // missing. The script's own line proves that Start has been entered.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir.path() / "cache/Log") && GameLog(dir).find("[script] spinning") != std::string::npos; }, 20))
        << "the script never started";
    // The line is written just before the loop, so this pause lets the script get into it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 20), 0) << "the run ends as after a normal stop";
    const std::string log = GameLog(dir);
    EXPECT_NE(log.find("script interrupted by SIGTERM"), std::string::npos) << log;
    EXPECT_NE(log.find("stack traceback"), std::string::npos) << log;
    EXPECT_NE(log.find("]------------------ Game Log End ------------------\r\n"), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("]LuaManager.OnDestroy\r\n")) << log;
}

TEST(ClientSignals, ASecondInterruptEndsAScriptThatKeepsCatchingTheFirst) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer holds signals back from code it does not instrument (the Lua runtime)";
#endif
    testing_support::TempDir dir;
    // The inner loop runs under pcall, which catches the error raised by an interruption, and the
    // outer loop then starts it again. One signal therefore cannot end this script.
    const fs::path package = PackageWithGameControl(dir, R"(
GameControl = {}
function GameControl.Start()
  LogUtil.WriteGame("[script] spinning")
  while true do pcall(function() while true do end end) end
end)");
    const pid_t pid = StartClient(RunawayArgs(dir, package), dir);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir.path() / "cache/Log") && GameLog(dir).find("[script] spinning") != std::string::npos; }, 20));
    kill(pid, SIGINT);
    int status = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A result of 0 means the client is still running. It also means it has not been reaped, so
    // WaitExit can still collect its status.
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the script caught the interruption and goes on";
    kill(pid, SIGINT);
    // No orderly end is expected here: the status is that of a process ended by the signal itself,
    // 128 + 2 = 130.
    EXPECT_EQ(WaitExit(pid, 10), 128 + SIGINT) << "the second Ctrl-C ends the process at once";
}

TEST(Client, TemporaryFilesLeftByAKilledRunAreRemovedAtStart) {
    testing_support::TempDir dir;
    // A child that exits at once and is reaped supplies the id of a process that no longer runs.
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    const std::string leftover = "persistent/Config/user.txt.tmp" + std::to_string(ended) + "_3";
    // The parent of the test process is alive during the test, so its id marks a file that may
    // still be in use.
    const std::string live = "persistent/Config/user.txt.tmp" + std::to_string(getppid()) + "_1";
    dir.Write(leftover, "AUTOSETTING=");
    dir.Write(live, "x");
    ProcessResult r = RunClientProcess("--fast --frames 3 " + StorageArgs(dir), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / leftover));
    EXPECT_TRUE(fs::exists(dir.path() / live)) << "a running process's file stays";
    // The count of 1 shows that the living process's file was not counted as removed either.
    EXPECT_NE(GameLog(dir).find("]Removed 1 leftover temporary files from " + dir.str() + "/persistent/Config/\r\n"),
              std::string::npos)
        << GameLog(dir);
}

TEST(ClientPicture, TheDemoIsDrawnAndItsLastFrameWritten) {
    testing_support::TempDir dir;
    const std::string picture = dir.str() + "/last.png";
    ProcessResult r = RunClientProcess(
        "--fast --frames 45 --screen 160x90 --headless --picture " + picture + " " + StorageArgs(dir), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("client: picture of the last frame " + picture), std::string::npos) << r.err;
    const std::string bytes = Slurp(picture);
    engine::Image frame;
    std::string error;
    // Decoding proves that a complete image was written and not just a file of that name; its size
    // must be the one asked for with "--screen".
    ASSERT_TRUE(engine::ImageCodec::Decode(std::vector<uint8_t>(bytes.begin(), bytes.end()), frame, &error)) << error;
    EXPECT_EQ(frame.width, 160);
    EXPECT_EQ(frame.height, 90);
    // The field, its banner and both legions where the simulated clock has put them.
    EXPECT_TRUE(render_test::MatchesGolden(frame, "demo_frame", 6, 40));
}

TEST(ClientPicture, TheNullRendererDrawsNothingAndSaysSoWhenAskedForAPicture) {
    testing_support::TempDir dir;
    const std::string picture = dir.str() + "/last.png";
    // Asking the null renderer for a picture is not an error: the run ends with status 0, explains
    // itself on stderr and leaves no file. An unknown renderer name, by contrast, is refused with
    // status 2.
    ProcessResult r =
        RunClientProcess("--fast --frames 5 --renderer null --picture " + picture + " " + StorageArgs(dir), dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("no picture written to " + picture + ": the null device draws no pixels"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(picture));
    r = RunClientProcess("--renderer vulkan", dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--renderer must be gles or null, not 'vulkan'"), std::string::npos) << r.err;
}
