#include <gtest/gtest.h>

#include <zip.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "app/ClientOptions.h"
#include "tests/support/TempDir.h"

using namespace client;
namespace fs = std::filesystem;

namespace {
struct ProcessResult {
    int status;
    std::string out;
    std::string err;
};

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

ProcessResult RunClientProcess(const std::string& args, const testing_support::TempDir& dir) {
    const std::string out = dir.str() + "/stdout.txt", err = dir.str() + "/stderr.txt";
    std::string cmd = std::string(CLIENT_BINARY_DIR) + "/app/client " + args + " >" + out + " 2>" + err;
    int rc = std::system(cmd.c_str());
    return {WEXITSTATUS(rc), Slurp(out), Slurp(err)};
}

std::string GameLog(const testing_support::TempDir& dir) {
    for (const auto& e : fs::directory_iterator(dir.path() / "cache/Log"))
        if (e.path().string().ends_with(".game.log")) return Slurp(e.path());
    return "";
}

std::string StorageArgs(const testing_support::TempDir& dir) {
    return "--persistent " + dir.str() + "/persistent --cache " + dir.str() + "/cache";
}
}  // namespace

TEST(ClientOptions, AcceptsEveryOption) {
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
        EXPECT_EQ(error.rfind("client: ", 0), 0u) << error;
    }
}

TEST(Client, RunsTheDemoToTheEndAndTearsDown) {
    testing_support::TempDir dir;
    ProcessResult r = RunClientProcess("--fast --frames 40 " + StorageArgs(dir), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("client: stopped at frame 40"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("GameControl.Start called"), std::string::npos) << r.err;
    std::string log = GameLog(dir);
    EXPECT_NE(log.find("]------------------ Launcher Start ------------------\r\n"), std::string::npos);
    EXPECT_NE(log.find("]LuaInited\r\n"), std::string::npos);
    // After the end marker only the managers' own shutdown lines follow.
    const size_t end = log.rfind("]------------------ Game Log End ------------------\r\n");
    ASSERT_NE(end, std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("]LuaManager.OnDestroy\r\n")) << log;
    EXPECT_NE(log.find("][script] GameControl.Start\r\n"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(dir.path() / "persistent/Config/user.txt"));
}

TEST(Client, BadOptionExitsWithStatusTwo) {
    testing_support::TempDir dir;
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
        if (rel.rfind("StreamingAssets/", 0) == 0) rel = "assets/" + rel.substr(16);
        keep.push_back(Slurp(e.path()));
        zip_source_t* src = zip_source_buffer(z, keep.back().data(), keep.back().size(), 0);
        ASSERT_GE(zip_file_add(z, rel.c_str(), src, ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(zip_close(z), 0);

    ProcessResult r = RunClientProcess("--fast --frames 20 --platform android --package " + apk + " " + StorageArgs(dir), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string log = GameLog(dir);
    EXPECT_NE(log.find("]PackagePath:" + apk + "!assets/\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("app.txt Not Found!!!"), std::string::npos) << "app.txt is read inside the archive";
}

TEST(Client, UncreatableLogFolderIsOneErrorAndTheRunGoesOn) {
    testing_support::TempDir dir;
    dir.Write("blocker", "a file where the cache folder should be");
    ProcessResult r = RunClientProcess("--fast --frames 20 --persistent " + dir.str() + "/persistent --cache " +
                                           dir.str() + "/blocker/cache",
                                       dir);
    ASSERT_EQ(r.status, 0) << r.err;
    size_t errors = 0;
    for (size_t p = r.err.find("error: "); p != std::string::npos; p = r.err.find("error: ", p + 1)) ++errors;
    EXPECT_EQ(errors, 1u) << r.err;
    EXPECT_NE(r.err.find("blocker/cache/Log"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("GameControl.Start called"), std::string::npos) << "start-up went on without logs";
}

TEST(Client, DumpApiWritesTheReferenceToAFileOrStandardOutput) {
    testing_support::TempDir dir;
    const std::string file = dir.str() + "/api.md";
    ProcessResult r = RunClientProcess(StorageArgs(dir) + " --dump-api " + file, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string written = Slurp(file);
    EXPECT_TRUE(written.starts_with("# Lua API reference\n"));
    EXPECT_NE(written.find("### GameManager"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "cache")) << "no engine is started, nothing is stored";
    r = RunClientProcess("--dump-api", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, written) << "the same text on standard output, byte for byte";
    r = RunClientProcess("--dump-api " + dir.str() + "/no/such/folder/api.md", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write the API reference"), std::string::npos) << r.err;
}
