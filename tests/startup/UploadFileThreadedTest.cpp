/*
 * Checks GameManager's upload call against small local servers, down to the exact bytes sent. Each
 * test builds a TestWorld first, adds the manager to a new game object and calls UploadFile, whose
 * callback copies the server's answer into a local or sets a flag. The clock is fixed where the
 * multipart boundary is compared, because the boundary is made from the current time. The last
 * test covers two paths on which the callback must stay silent.
 */
#include <gtest/gtest.h>

#include "engine/core/DateTime.h"
#include "engine/scene/GameObject.h"
#include "src/startup/GameManager.h"
#include "src/storage/LogUtil.h"
#include "src/storage/PathUtil.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/TestWorld.h"

using namespace game;
using testing_support::HttpTestServer;

namespace {
GameManager* AddGameManager() { return engine::GameObject::Create("GameManager")->AddComponent<GameManager>(); }

// 2024-03-05 07:08:09 local time with the zone fixed at UTC.
void FixClock() {
    engine::DateTime::SetZoneOffsetForTests(0);
    const int64_t days = engine::DaysFromCivil(2024, 3, 5);
    // The source counts in microseconds: 07:08:09 is 25689 seconds into the day, added to the
    // whole days and then scaled by a million.
    engine::DateTime::SetSource([days] { return (days * 86400 + 7 * 3600 + 8 * 60 + 9) * 1000000LL; });
}
}  // namespace

TEST(UploadFileThreaded, SendsExactlyTheMultipartBytesAndPassesTheAnswerOn) {
    testing_support::TestWorld world;
    FixClock();
    testing_support::RawHttpServer server(200, "stored");
    // The explicit length of 13 keeps the zero byte and what follows it; without it the string
    // would end after "voice".
    const std::string content("voice\0\r\nbytes", 13);
    const std::string path = world.dir().Write("rec/0001.zip", content);
    std::string answer;
    GameManager* gm = AddGameManager();
    // The answer is checked straight after the call with no waiting, so the callback has to run
    // before UploadFile returns.
    ASSERT_TRUE(gm->UploadFile(server.url("/up"), path, "", [&](const std::string& a) { answer = a; }));
    EXPECT_EQ(answer, "stored");
    ASSERT_EQ(server.requests().size(), 1u);
    const auto req = server.requests()[0];
    EXPECT_EQ(req.head.substr(0, req.head.find("\r\n")), "POST /up HTTP/1.1");
    // Ticks of 2024-03-05 07:08:09 since year 1, in upper-case hex.
    const std::string boundary = "8DC3CE303471280";
    EXPECT_EQ(req.Header("Content-Type"), "multipart/form-data;charset=utf-8;boundary=" + boundary);
    const std::string expected = "\r\n--" + boundary +
                                 "\r\nContent-Disposition:form-data;name=\"thefile\";filename=\"" + path +
                                 "\"\r\nContent-Type:application/octet-stream\r\n\r\n" + content + "\r\n--" +
                                 boundary + "--\r\n";
    EXPECT_EQ(req.body, expected) << "a path with forward slashes only is sent whole as the file name";
}

TEST(UploadFileThreaded, FileNameRulesAndErrorStatusAnswer) {
    testing_support::TestWorld world;
    testing_support::RawHttpServer server(500, "broken");
    // Backslashes are ordinary characters in a POSIX file name, so this is one file, yet the name
    // sent is only what follows the last backslash.
    const std::string path = world.dir().Write("a\\b\\voice.amr", "x");
    std::string answer;
    GameManager* gm = AddGameManager();
    gm->UploadFile(server.url("/up"), path, "", [&](const std::string& a) { answer = a; });
    EXPECT_EQ(answer, "broken") << "an error status is used as a success";
    EXPECT_NE(server.requests()[0].body.find("filename=\"voice.amr\""), std::string::npos);
    // A given name wins over the one taken from the path, and a null callback must not keep the
    // request from going out.
    gm->UploadFile(server.url("/up"), path, "given.amr", nullptr);
    EXPECT_NE(server.requests()[1].body.find("filename=\"given.amr\""), std::string::npos);
}

TEST(UploadFileThreaded, MissingFileAndNoResponse) {
    testing_support::TestWorld world;
    LogUtil::Create(PathUtil::LogPath());
    GameManager* gm = AddGameManager();
    bool called = false;
    HttpTestServer server;
    // A missing file still returns true, so the result alone does not prove that something was
    // sent.
    EXPECT_TRUE(gm->UploadFile(server.url("/up"), world.dir().str() + "/none", "", [&](const std::string&) {
        called = true;
    }));
    EXPECT_FALSE(called);
    EXPECT_EQ(server.requestCount(), 0u);

    testing_support::StallingListener silent;
    // Keeps the wait for the listener that never answers down to one second.
    GameManager::uploadTimeoutSeconds = 1;
    const std::string path = world.dir().Write("f.bin", "data");
    EXPECT_FALSE(gm->UploadFile(silent.url("/up"), path, "", [&](const std::string&) { called = true; }));
    EXPECT_FALSE(called) << "no response at all: the action is not called";
    EXPECT_TRUE(world.console().Contains("UploadFile " + silent.url("/up") + " failed:"));
}
