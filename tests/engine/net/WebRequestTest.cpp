/*
 * Runs WebRequest end to end against three kinds of address: HTTP on a local server, plain files,
 * and entries of a zip archive named by a jar: address. Many tests go through Fetch, which sends a
 * request and blocks until it is done, and then compare the error, response code, body and
 * progress. The tests about lifetime call Get, SendWebRequest, Abort and WaitForCompletion
 * themselves, some of them against a listener that gives no answer. Fixtures own the server or the
 * temporary folder, so one test never sees the requests or files of another.
 */
#include "engine/net/WebRequest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/support/HttpTestServer.h"
#include "tests/support/TempDir.h"

using engine::WebRequest;
using testing_support::HttpTestServer;
using testing_support::StallingListener;
using testing_support::TempDir;

namespace {

// Returns whether or not the transfer succeeded, so callers must look at error() themselves. The
// timeout is set before the send so that it is in place when the transfer starts.
std::shared_ptr<WebRequest> Fetch(const std::string& url, int timeoutSeconds = 10) {
    auto request = WebRequest::Get(url);
    request->timeoutSeconds = timeoutSeconds;
    request->SendWebRequest();
    request->WaitForCompletion();
    return request;
}

// Copies by iterator range, so zero bytes survive and the result can be compared with kBinary.
std::string Bytes(const std::vector<uint8_t>& data) {
    return std::string(data.begin(), data.end());
}

// A port nobody listens on: bound once to get a free number, then released.
int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so sin_port stays 0, which asks the kernel to pick a free port at bind.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads this as the size of the buffer and writes back the size it used, so it has
    // to be set beforehand.
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The kernel fills in the port in network byte order; callers paste it into an address as a
    // decimal number.
    return ntohs(address.sin_port);
}

// Writes a zip archive with the given entries (name -> bytes).
void MakeZip(const std::string& path, const std::map<std::string, std::string>& entries) {
    int error = 0;
    // ZIP_TRUNCATE drops whatever an existing file at this path held, so the archive contains just
    // the given entries.
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // A fatal assertion returns from the function it stands in, which is why this helper returns
    // void. It ends only the helper: the calling test carries on.
    ASSERT_NE(zip, nullptr) << "zip_open " << error;
    for (const auto& [name, bytes] : entries) {
        // The last argument 0 tells libzip not to free the buffer. It does not copy the bytes
        // either and reads them in zip_close, so entries must stay alive until then.
        zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
        ASSERT_NE(source, nullptr);
        ASSERT_GE(zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0)
            << name << ": " << zip_strerror(zip);
    }
    // The archive is written to disk here, so errors in reading the sources or creating the file
    // show up at this point.
    ASSERT_EQ(zip_close(zip), 0);
}

// The length is given explicitly because the literal starts with a zero byte: without it the
// string would be empty. The ten bytes mix zeros, a line ending and a byte that is not valid
// UTF-8, so text handling along the way would damage them.
const std::string kBinary("\x00\x01\xff\r\n\x00zip\x00", 10);

}  // namespace

// ---- http ----

class HttpWebRequestThreaded : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so requestCount() starts from zero
    // every time.
    HttpTestServer server;
};

TEST_F(HttpWebRequestThreaded, GetReturnsBodyStatusAndFullProgress) {
    const std::string body(300 * 1024, 'x');
    server.Get("/big",
               [&](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/plain"); });

    auto request = Fetch(server.url("/big"));
    ASSERT_TRUE(request->isDone());
    EXPECT_EQ(request->error(), "");
    EXPECT_EQ(request->responseCode(), 200);
    EXPECT_EQ(request->text(), body);
    EXPECT_EQ(request->downloadProgress(), 1.0f);
    // Fatal, because the next lines index the first recorded request.
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].path, "/big");
}

TEST(NetWebRequestThreaded, RequestNeverSentStartsNoThread) {
    // No server here: its own threads would still be starting while we count.
    auto threads = [] {
        size_t n = 0;
        // On Linux this folder has one entry per thread of the process, so counting the entries
        // counts the threads.
        for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
        return n;
    };
    const size_t before = threads();
    {
        std::vector<std::shared_ptr<WebRequest>> unsent;
        // One address of each kind: http, file and archive. None of the targets has to exist,
        // because nothing is sent.
        for (const char* url : {"http://127.0.0.1:1/never", "/tmp", "jar:file:///x.apk!/a"})
            unsent.push_back(WebRequest::Get(url));
        EXPECT_EQ(threads(), before);
        for (const auto& request : unsent) {
            EXPECT_FALSE(request->isDone());
            EXPECT_EQ(request->downloadProgress(), 0.0f);
        }
    }
    // Counted again after the unsent requests are destroyed: dropping them must not start a thread
    // either.
    EXPECT_EQ(threads(), before);
}

TEST_F(HttpWebRequestThreaded, WaitForCompletionSendsTheRequestItself) {
    server.Get("/w", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("waited", "text/plain");
    });
    auto request = WebRequest::Get(server.url("/w"));
    // There is no SendWebRequest before this, so the wait has to start the transfer itself for the
    // body to arrive.
    request->WaitForCompletion();
    ASSERT_TRUE(request->isDone());
    EXPECT_EQ(request->text(), "waited");
    request->SendWebRequest();  // a second send is ignored
    request->WaitForCompletion();
    EXPECT_EQ(server.requestCount(), 1u);
}

// One status the server answers with, and the exact error text expected for it; an empty text
// means the status counts as success.
struct StatusCase {
    int status;
    std::string error;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StatusCase. Without it, a failure would print the parameter as raw bytes.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.status;
}

class HttpStatusWebRequestThreaded : public ::testing::TestWithParam<StatusCase> {};

// An HTTP error is reported through error() but is still a complete answer: the code and the body
// stay readable. The 202 case shows that a success code other than 200 leaves the error empty.
TEST_P(HttpStatusWebRequestThreaded, ErrorStatusKeepsTheBody) {
    HttpTestServer server;
    const StatusCase& c = GetParam();
    server.Get("/s", [&](const httplib::Request&, httplib::Response& res) {
        res.status = c.status;
        res.set_content("body of " + std::to_string(c.status), "text/plain");
    });
    auto request = Fetch(server.url("/s"));
    ASSERT_TRUE(request->isDone());
    EXPECT_EQ(request->error(), c.error);
    EXPECT_EQ(request->responseCode(), c.status);
    EXPECT_EQ(request->text(), "body of " + std::to_string(c.status));
}

// The last argument names the tests, for example Status404. GoogleTest needs these names to be
// unique, so a status may appear just once in the list.
INSTANTIATE_TEST_SUITE_P(Statuses, HttpStatusWebRequestThreaded,
                         ::testing::Values(StatusCase{404, "HTTP/1.1 404 Not Found"},
                                           StatusCase{500, "HTTP/1.1 500 Internal Server Error"},
                                           StatusCase{403, "HTTP/1.1 403 Forbidden"}, StatusCase{202, ""}),
                         [](const auto& info) { return "Status" + std::to_string(info.param.status); });

// Two hops, 301 from /old to /middle and 302 from there to /new. The code and body reported are
// those of the last answer, so the redirect codes do not show.
TEST_F(HttpWebRequestThreaded, FollowsRedirects) {
    server.Get("/old",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/middle", 301); });
    server.Get("/middle",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new", 302); });
    server.Get("/new", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("arrived", "text/plain");
    });
    auto request = Fetch(server.url("/old"));
    EXPECT_EQ(request->error(), "");
    EXPECT_EQ(request->responseCode(), 200);
    EXPECT_EQ(request->text(), "arrived");
}

TEST(NetWebRequestThreaded, RefusedConnectionIsAnError) {
    const int port = ClosedPort();
    auto request = Fetch("http://127.0.0.1:" + std::to_string(port) + "/x");
    ASSERT_TRUE(request->isDone());
    EXPECT_NE(request->error().find("127.0.0.1 port " + std::to_string(port)), std::string::npos)
        << request->error();
    // No HTTP answer was received, so there is no status to report and the code stays 0.
    EXPECT_EQ(request->responseCode(), 0);
    EXPECT_TRUE(request->data().empty());
}

TEST(NetWebRequestThreaded, UnresolvableHostIsAnError) {
    // The .invalid domain is reserved and does not resolve, so the test needs no network. The
    // timeout limits how long a slow resolver can hold it up.
    auto request = Fetch("http://no-such-host.invalid/x", 5);
    ASSERT_TRUE(request->isDone());
    EXPECT_FALSE(request->error().empty());
    EXPECT_EQ(request->responseCode(), 0);
}

TEST(NetWebRequestThreaded, SilentServerTimesOut) {
    StallingListener listener;
    auto request = Fetch(listener.url("/slow"), 1);
    ASSERT_TRUE(request->isDone());
    EXPECT_NE(request->error().find("timed out"), std::string::npos) << request->error();
    EXPECT_EQ(request->responseCode(), 0);
    // Shows that the request got as far as connecting, so the timeout covers waiting for an answer
    // and not just the connection.
    EXPECT_GE(listener.connections(), 1u);
}

TEST(NetWebRequestThreaded, DroppingARequestInFlightStopsAndJoinsItsWorker) {
    StallingListener listener;
    auto request = WebRequest::Get(listener.url("/forever"));
    request->timeoutSeconds = 0;  // only the drop can end it
    request->SendWebRequest();
    // Without this wait the drop could come before the transfer is under way, and the test would
    // not cover a worker that is blocked on the network.
    ASSERT_TRUE(listener.WaitForConnections(1));
    EXPECT_FALSE(request->isDone());
    request.reset();  // returns once the worker has given up and been joined
    // The real check is that reset() returned at all; a worker that missed the drop would hang the
    // test above.
    SUCCEED();
}

TEST(NetWebRequestThreaded, AbortEndsTheTransferWithAnError) {
    StallingListener listener;
    auto request = WebRequest::Get(listener.url("/forever"));
    request->timeoutSeconds = 0;
    request->SendWebRequest();
    ASSERT_TRUE(listener.WaitForConnections(1));
    request->Abort();
    // Unlike a drop, Abort leaves the request object alive. Waiting here makes sure the transfer
    // has ended before its result is read.
    request->WaitForCompletion();
    ASSERT_TRUE(request->isDone());
    EXPECT_EQ(request->error(), "Request aborted");
}

TEST_F(HttpWebRequestThreaded, FiftyConcurrentRequests) {
    server.Get(R"(/item/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        // Skips the six characters of "/item/", so "/item/17" is answered with "item 17".
        res.set_content("item " + req.path.substr(6), "text/plain");
    });
    std::vector<std::shared_ptr<WebRequest>> requests;
    // All fifty are sent before the first wait, so the transfers can overlap. Each body carries
    // its own index, which exposes answers that end up in the wrong request.
    for (int i = 0; i < 50; ++i) {
        requests.push_back(WebRequest::Get(server.url("/item/" + std::to_string(i))));
        requests.back()->timeoutSeconds = 30;
        requests.back()->SendWebRequest();
    }
    for (int i = 0; i < 50; ++i) {
        requests[i]->WaitForCompletion();
        EXPECT_EQ(requests[i]->error(), "") << i;
        EXPECT_EQ(requests[i]->text(), "item " + std::to_string(i));
    }
    EXPECT_EQ(server.requestCount(), 50u);
}

TEST(NetWebRequestThreaded, RequestsDroppedWhileRunningAlongsideOthers) {
    HttpTestServer server;
    server.Get("/a",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("a", "text/plain"); });
    // Some finish, some are dropped mid-way, some never started: no crash, no leak, all joined.
    for (int round = 0; round < 20; ++round) {
        auto kept = WebRequest::Get(server.url("/a"));
        kept->SendWebRequest();
        // The temporary pointer is the sole owner shown here and goes away at the end of this
        // statement, so the request is dropped right after its send while kept is still in use.
        WebRequest::Get(server.url("/a"))->SendWebRequest();
        WebRequest::Get(server.url("/a"));
        kept->WaitForCompletion();
        EXPECT_EQ(kept->text(), "a");
    }
}

// ---- files ----

class FileWebRequestThreaded : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(FileWebRequestThreaded, EveryAddressFormReadsTheWholeFile) {
    const std::string path = dir.Write("data/blob.bin", kBinary);
    for (const std::string& url : {"file://" + path, "file://localhost" + path, path}) {
        SCOPED_TRACE(url);
        auto request = Fetch(url);
        ASSERT_TRUE(request->isDone());
        EXPECT_EQ(request->error(), "");
        EXPECT_EQ(Bytes(request->data()), kBinary);
        EXPECT_EQ(request->downloadProgress(), 1.0f);
    }
}

TEST_F(FileWebRequestThreaded, LargeFileArrivesIntact) {
    // 3145745 bytes: the 17 past 3 MiB leave a short tail, so a reader working in round blocks
    // must handle an incomplete last one.
    std::string content(3 * 1024 * 1024 + 17, '\0');
    // The pattern repeats only after 251 bytes, which does not divide a power-of-two block size,
    // so swapped or repeated blocks would change the content.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 % 251);
    const std::string path = dir.Write("large.bin", content);
    auto request = Fetch("file://" + path);
    EXPECT_EQ(request->error(), "");
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of data.
    EXPECT_TRUE(Bytes(request->data()) == content);
}

// Empty data is a valid result, so callers have to tell failure from success by error() and not by
// the size.
TEST_F(FileWebRequestThreaded, EmptyFileIsSuccess) {
    const std::string path = dir.Write("empty.txt", "");
    auto request = Fetch(path);
    EXPECT_EQ(request->error(), "");
    EXPECT_TRUE(request->data().empty());
}

TEST_F(FileWebRequestThreaded, MissingFileOrFolderIsAnErrorNamingThePath) {
    const std::string missing = dir.str() + "/nothing/here.txt";
    // The folder exists, so this case shows that being able to find a path is not enough: it must
    // be a file.
    std::filesystem::create_directories(dir.path() / "folder");
    const std::string folder = dir.str() + "/folder";
    for (const std::string& url : {"file://" + missing, missing, "file://" + folder}) {
        SCOPED_TRACE(url);
        auto request = Fetch(url);
        ASSERT_TRUE(request->isDone());
        const std::string named = url.rfind("file://", 0) == 0 ? url.substr(7) : url;
        EXPECT_NE(request->error().find(named), std::string::npos) << request->error();
        EXPECT_TRUE(request->data().empty());
    }
}

TEST_F(FileWebRequestThreaded, UnknownSchemeIsRefused) {
    auto request = Fetch("ftp://127.0.0.1/file.txt");
    ASSERT_TRUE(request->isDone());
    EXPECT_NE(request->error().find("ftp://127.0.0.1/file.txt"), std::string::npos) << request->error();
}

// ---- entries of a zip archive ----

class ArchiveWebRequestThreaded : public ::testing::Test {
protected:
    void SetUp() override {
        archive = dir.str() + "/base.apk";
        // The names with ".." and a backslash really are in the archive. A request for them
        // therefore fails because the name is refused, not because the entry is absent.
        MakeZip(archive, {{"assets/config.json", R"({"server":"dev"})"},
                          {"assets/blob.bin", kBinary},
                          {"assets/sub/deep.txt", "deep"},
                          {"assets/empty.txt", ""},
                          {"assets/\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87.txt", "utf8 name"},
                          {"assets/../secret.txt", "must stay hidden"},
                          {"assets\\back.txt", "must stay hidden"},
                          {"res/top.txt", "top"}});
    }
    std::string streamingAssets() const { return "jar:file://" + archive + "!/assets"; }

    TempDir dir;
    std::string archive;
};

TEST_F(ArchiveWebRequestThreaded, ReadsEntriesByName) {
    // Covers binary, nested, empty and non-ASCII entries. The last one lies outside assets/, so
    // the part after "!/" is a full entry name and not tied to that folder.
    const std::map<std::string, std::string> cases = {
        {streamingAssets() + "/config.json", R"({"server":"dev"})"},
        {streamingAssets() + "/blob.bin", kBinary},
        {streamingAssets() + "/sub/deep.txt", "deep"},
        {streamingAssets() + "/empty.txt", ""},
        {streamingAssets() + "/\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87.txt", "utf8 name"},
        {"jar:file://" + archive + "!/res/top.txt", "top"},
    };
    for (const auto& [url, content] : cases) {
        SCOPED_TRACE(url);
        auto request = Fetch(url);
        ASSERT_TRUE(request->isDone());
        EXPECT_EQ(request->error(), "");
        EXPECT_EQ(Bytes(request->data()), content);
        EXPECT_EQ(request->downloadProgress(), 1.0f);
    }
}

TEST_F(ArchiveWebRequestThreaded, LargeCompressedEntryArrivesIntact) {
    std::string content;
    // Adds up to 2288890 bytes of repetitive text, which compresses well, so the unpacked size is
    // far larger than the stored one.
    for (int i = 0; i < 200000; ++i) content += "line " + std::to_string(i) + "\n";
    const std::string big = dir.str() + "/big.zip";
    MakeZip(big, {{"assets/big.txt", content}});
    auto request = Fetch("jar:file://" + big + "!/assets/big.txt");
    EXPECT_EQ(request->error(), "");
    EXPECT_TRUE(Bytes(request->data()) == content);
}

struct ArchiveFailure {
    std::string name;
    std::string url;                    // "@" stands for the archive path
    std::vector<std::string> mentions;  // texts the error must name ("@": the archive path)
};

TEST_F(ArchiveWebRequestThreaded, FailuresNameWhatIsWrong) {
    const std::string notZip = dir.Write("notzip.apk", "this is plain text, not an archive");
    const std::string missing = dir.str() + "/missing.apk";
    // Each case gives an address and the words its error must contain. assets/sub is only a prefix
    // of assets/sub/deep.txt, with no entry of its own, so it counts as missing.
    const std::vector<ArchiveFailure> cases = {
        {"missing entry", "jar:file://@!/assets/nope.txt", {"assets/nope.txt"}},
        {"folder is no entry", "jar:file://@!/assets/sub", {"assets/sub"}},
        {"not a zip", "jar:file://" + notZip + "!/assets/a.txt", {notZip, "Not a zip archive"}},
        {"missing archive", "jar:file://" + missing + "!/assets/a.txt", {missing}},
        {"climbing entry", "jar:file://@!/assets/../secret.txt", {"Refused", "assets/../secret.txt"}},
        {"absolute entry", "jar:file://@!//assets/config.json", {"Refused", "/assets/config.json"}},
        {"backslash entry", "jar:file://@!/assets\\back.txt", {"Refused", "assets\\back.txt"}},
        {"no entry separator", "jar:file://@", {"!/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string url = c.url;
        // The archive path is known only at run time, so it replaces the first "@" in a copy of
        // the address. Cases that name another file have no placeholder and pass through
        // unchanged.
        if (auto at = url.find('@'); at != std::string::npos) url.replace(at, 1, archive);
        auto request = Fetch(url);
        ASSERT_TRUE(request->isDone());
        EXPECT_FALSE(request->error().empty());
        for (const auto& mention : c.mentions)
            EXPECT_NE(request->error().find(mention), std::string::npos)
                << "'" << mention << "' not in: " << request->error();
        EXPECT_TRUE(request->data().empty());
        EXPECT_NE(request->responseCode(), 200);
    }
}

TEST_F(ArchiveWebRequestThreaded, ConcurrentReadsOfOneArchive) {
    std::vector<std::shared_ptr<WebRequest>> requests;
    for (int i = 0; i < 50; ++i) {
        // Odd numbers read blob.bin and even ones deep.txt, so neighbouring requests want
        // different entries of the same archive. The check below uses the same rule.
        requests.push_back(WebRequest::Get(streamingAssets() + (i % 2 ? "/blob.bin" : "/sub/deep.txt")));
        requests.back()->SendWebRequest();
    }
    for (int i = 0; i < 50; ++i) {
        requests[i]->WaitForCompletion();
        EXPECT_EQ(requests[i]->error(), "");
        EXPECT_EQ(Bytes(requests[i]->data()), i % 2 ? kBinary : "deep");
    }
}
