/*
 * Sends real requests through HttpClient to a local server that records what it receives, so a
 * test can check both the HttpResult and the request as it arrived. HttpResult keeps "responded"
 * apart from the status: a 500 is still a response, while a timeout, a refused connection or an
 * unknown host is not, and leaves a text in error. Each redirect hop is recorded as a request of
 * its own. The cookie tests compare calls that start with a fresh store with calls that share one.
 */
#include "engine/net/HttpClient.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/HttpTestServer.h"

using engine::HttpClient;
using engine::HttpOptions;
using engine::HttpResult;
using testing_support::HttpTestServer;
using testing_support::StallingListener;

namespace {

// The timeout turns a hanging call into a failed test. The other options keep their defaults, and
// the tests rely on two of them: redirects are followed and each call gets a fresh cookie store.
HttpOptions Quick() {
    HttpOptions options;
    options.timeoutSeconds = 10;
    return options;
}

void Echo(const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.body, "application/octet-stream");
}

// Starts with bytes that break careless handling: NULs, which end a C string, and a blank line,
// which ends an HTTP header block. The explicit length 10 is needed because the literal itself
// begins with a NUL. The rest follows the position: index 10 gets 70, index 37 gets 259 % 256 = 3.
// The final resize matters for sizes below 10, where it cuts the prefix.
std::string BinaryBody(size_t size) {
    std::string body("\x00\r\n\xff\xfe\r\n\r\n\x00", 10);
    while (body.size() < size) body += static_cast<char>(body.size() * 7 % 256);
    body.resize(size);
    return body;
}

}  // namespace

class HttpClientThreaded : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one starts with its own server and an
    // empty request list.
    HttpTestServer server;
};

struct BodyCase {
    std::string name;
    std::string body;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// body, which can be over 3 MB.
void PrintTo(const BodyCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpClientBodyThreaded : public ::testing::TestWithParam<BodyCase> {};

TEST_P(HttpClientBodyThreaded, PostSendsTheBodyByteForByteWithItsLength) {
    HttpTestServer server;
    server.Post("/upload", Echo);
    const std::string& body = GetParam().body;
    HttpResult result = HttpClient::Post(
        server.url("/upload"), {"Content-Type: application/octet-stream", "X-Session: s-42"}, body, Quick());
    ASSERT_TRUE(result.responded) << result.error;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.error, "");
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both bodies on a mismatch.
    EXPECT_TRUE(result.body == body);

    // An assertion, not an expectation, since the next line indexes the first request.
    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_TRUE(request.body == body)
        << "received " << request.body.size() << " of " << body.size() << " bytes";
    // Holds for the empty body too, which must arrive with a length of "0"; the largest case gives
    // 3145733.
    EXPECT_EQ(request.Header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(request.Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(request.Header("X-Session"), "s-42");
    EXPECT_FALSE(request.HasHeader("Transfer-Encoding"));
    EXPECT_FALSE(request.HasHeader("Expect"));
}

// The large body is past the size at which curl would otherwise ask for "100 continue".
INSTANTIATE_TEST_SUITE_P(Bodies, HttpClientBodyThreaded,
                         ::testing::Values(BodyCase{"Empty", ""}, BodyCase{"Text", "name=a&b=c d"},
                                           BodyCase{"SmallBinary", BinaryBody(600)},
                                           BodyCase{"LargeBinary", BinaryBody(3 * 1024 * 1024 + 5)}),
                         [](const auto& info) { return info.param.name; });

// Both headers would change how the body travels: chunked coding replaces Content-Length, and
// Expect makes the sender wait for a go-ahead. The caller's values must not reach the server,
// which should see a plain body of 2048 bytes.
TEST_F(HttpClientThreaded, ContradictingHeadersCannotChangeHowTheBodyIsSent) {
    server.Post("/upload", Echo);
    const std::string body = BinaryBody(2048);
    HttpResult result = HttpClient::Post(
        server.url("/upload"), {"Transfer-Encoding: chunked", "Expect: 100-continue"}, body, Quick());
    ASSERT_TRUE(result.responded) << result.error;
    const auto request = server.requests().at(0);
    EXPECT_TRUE(request.body == body);
    EXPECT_EQ(request.Header("Content-Length"), "2048");
    EXPECT_FALSE(request.HasHeader("Transfer-Encoding"));
    EXPECT_FALSE(request.HasHeader("Expect"));
}

TEST_F(HttpClientThreaded, GetSendsHeadersAndReturnsTheBody) {
    server.Get("/info", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("hello " + req.get_header_value("X-Player"), "text/plain");
    });
    HttpResult result = HttpClient::Get(server.url("/info?x=1"), {"X-Player: p1"}, Quick());
    ASSERT_TRUE(result.responded) << result.error;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "hello p1");
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    // The target keeps the query string, although the route is registered as "/info" alone.
    EXPECT_EQ(request.target, "/info?x=1");
    EXPECT_TRUE(request.body.empty());
}

TEST_F(HttpClientThreaded, RedirectsAreFollowedUnlessTurnedOff) {
    server.Get("/old",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new", 302); });
    server.Get("/new", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("new place", "text/plain");
    });

    HttpResult followed = HttpClient::Get(server.url("/old"), {}, Quick());
    ASSERT_TRUE(followed.responded) << followed.error;
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "new place");

    HttpOptions stay = Quick();
    stay.followRedirects = false;
    HttpResult notFollowed = HttpClient::Get(server.url("/old"), {}, stay);
    ASSERT_TRUE(notFollowed.responded) << notFollowed.error;
    // With redirects off, the 302 itself is the result and error stays empty, unlike the 500 case,
    // where error carries the status line.
    EXPECT_EQ(notFollowed.status, 302);
    EXPECT_EQ(notFollowed.error, "");
    // Two requests for the followed call, /old and /new, and one for the call that stopped at
    // /old.
    EXPECT_EQ(server.requestCount(), 3u);
}

// Status 307 obliges the client to repeat the same method and body, whereas clients commonly turn
// a POST into a GET after a 302. "/real" is registered for POST only, so a changed method would
// not get the echo.
TEST_F(HttpClientThreaded, PostFollowsAKeepMethodRedirectWithItsBody) {
    server.Post("/submit",
                [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/real", 307); });
    server.Post("/real", Echo);
    const std::string body = BinaryBody(100);
    HttpResult result = HttpClient::Post(server.url("/submit"), {}, body, Quick());
    ASSERT_TRUE(result.responded) << result.error;
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(result.body == body);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/real");
    EXPECT_TRUE(requests[1].body == body);
}

TEST_F(HttpClientThreaded, ErrorStatusIsAResponseWithItsBody) {
    server.Post("/fail", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("{\"reason\":\"db down\"}", "application/json");
    });
    HttpResult result = HttpClient::Post(server.url("/fail"), {}, "x", Quick());
    EXPECT_TRUE(result.responded);
    EXPECT_EQ(result.status, 500);
    EXPECT_EQ(result.body, "{\"reason\":\"db down\"}");
    // For an error status, error holds the status line while body still holds what the server
    // sent.
    EXPECT_EQ(result.error, "HTTP/1.1 500 Internal Server Error");
}

TEST(HttpClientNoAnswerThreaded, SilentServerGivesNoResponseAfterTheTimeout) {
    StallingListener listener;
    HttpOptions options;
    // Each pass waits for the whole timeout, so one second keeps the test at about two.
    options.timeoutSeconds = 1;
    for (bool post : {true, false}) {
        SCOPED_TRACE(post ? "POST" : "GET");
        HttpResult result = post ? HttpClient::Post(listener.url("/slow"), {}, "payload", options)
                                 : HttpClient::Get(listener.url("/slow"), {}, options);
        EXPECT_FALSE(result.responded);
        EXPECT_NE(result.error.find("timed out"), std::string::npos) << result.error;
        EXPECT_TRUE(result.body.empty());
    }
    // One connection per call: a call that timed out is not tried again.
    EXPECT_EQ(listener.connections(), 2u);
}

TEST(HttpClientNoAnswerThreaded, RefusedOrUnresolvableGivesNoResponse) {
    int port = 0;
    {
        // The server lives only in this block, so that its port was in use a moment ago but has no
        // listener when the call is made.
        HttpTestServer gone;
        port = gone.port();
    }
    HttpOptions options;
    options.timeoutSeconds = 5;
    // The first address is refused at connect; the second fails at name lookup, since the .invalid
    // domain is reserved and never resolves.
    for (const std::string& url :
         {"http://127.0.0.1:" + std::to_string(port) + "/x", std::string("http://no-such-host.invalid/")}) {
        SCOPED_TRACE(url);
        HttpResult result = HttpClient::Post(url, {}, "payload", options);
        EXPECT_FALSE(result.responded);
        EXPECT_FALSE(result.error.empty());
        EXPECT_EQ(result.status, 0);
    }
}

// Adds routes to the inherited server: two set the same cookie, one of them while redirecting, and
// "/home" returns the Cookie header it received. A body of "cookie=" therefore means that the
// client sent none.
class HttpClientCookiesThreaded : public HttpClientThreaded {
protected:
    void SetUp() override {
        server.Get("/login", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "session=abc123; Path=/");
            res.set_content("logged in", "text/plain");
        });
        server.Get("/login-and-go", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "session=abc123; Path=/");
            res.set_redirect("/home", 302);
        });
        server.Get("/home", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("cookie=" + req.get_header_value("Cookie"), "text/plain");
        });
    }
};

TEST_F(HttpClientCookiesThreaded, FreshStoreSendsNoCookieFromAnEarlierCall) {
    ASSERT_TRUE(HttpClient::Get(server.url("/login"), {}, Quick()).responded);
    HttpResult next = HttpClient::Get(server.url("/home"), {}, Quick());
    ASSERT_TRUE(next.responded);
    EXPECT_EQ(next.body, "cookie=");
    // The body alone cannot tell a missing header from an empty one, so the recorded request is
    // checked as well.
    EXPECT_FALSE(server.requests().at(1).HasHeader("Cookie"));
}

TEST_F(HttpClientCookiesThreaded, SharedStoreCarriesCookiesBetweenCalls) {
    HttpOptions shared = Quick();
    // The options carry only this flag and no store, so the shared cookies live in the client
    // between calls.
    shared.freshCookieStore = false;
    ASSERT_TRUE(HttpClient::Get(server.url("/login"), {}, shared).responded);
    HttpResult next = HttpClient::Get(server.url("/home"), {}, shared);
    EXPECT_EQ(next.body, "cookie=session=abc123");
    // A fresh-store call in between neither sees nor disturbs the shared cookies.
    EXPECT_EQ(HttpClient::Get(server.url("/home"), {}, Quick()).body, "cookie=");
    EXPECT_EQ(HttpClient::Get(server.url("/home"), {}, shared).body, "cookie=session=abc123");
}

// The cookie arrives with the 302 and has to be sent on the next hop of the same call. The
// separate call afterwards shows that it was dropped when the first one ended.
TEST_F(HttpClientCookiesThreaded, CookiesStillWorkAlongOneCallsRedirects) {
    HttpResult result = HttpClient::Get(server.url("/login-and-go"), {}, Quick());
    ASSERT_TRUE(result.responded) << result.error;
    EXPECT_EQ(result.body, "cookie=session=abc123");
    EXPECT_EQ(HttpClient::Get(server.url("/home"), {}, Quick()).body, "cookie=");
}

TEST_F(HttpClientThreaded, CallsFromManyThreadsAtOnce) {
    server.Post("/echo", Echo);
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector never reallocates and each thread writes only
    // its own element. The index is captured by value because the loop goes on changing i.
    std::vector<HttpResult> results(16);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            results[i] = HttpClient::Post(server.url("/echo"), {}, "call " + std::to_string(i), Quick());
        });
    // Joining first makes the results safe to read here, with all expectations checked on the main
    // thread.
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_TRUE(results[i].responded) << results[i].error;
        // Every call sends a different text, such as "call 7", so an answer delivered to the wrong
        // caller would show.
        EXPECT_EQ(results[i].body, "call " + std::to_string(i));
    }
    EXPECT_EQ(server.requestCount(), results.size());
}
