#pragma once
// Loopback servers for tests: an HTTP server (cpp-httplib) on 127.0.0.1 with a free port that
// records every request, and a listener that accepts connections and never answers.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct RecordedRequest {
    std::string method;
    std::string path;    // without the query
    std::string target;  // as sent, query included
    httplib::Headers headers;
    httplib::Params params;
    std::string body;  // exact bytes

    bool HasHeader(const std::string& name) const { return headers.find(name) != headers.end(); }
    size_t HeaderCount(const std::string& name) const { return headers.count(name); }
    std::string Header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

class HttpTestServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Starts serving at once; paths without a handler answer 404 "not found". Connections are
    // served one after another (each closed after one answer), so a handler that blocks holds
    // up every other request.
    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "/") const;

    // Handlers may be added at any time, also while requests arrive. `pattern` is a regular
    // expression matched against the whole path; a later handler for the same path wins.
    HttpTestServer& Get(const std::string& pattern, Handler handler);
    HttpTestServer& Post(const std::string& pattern, Handler handler);
    HttpTestServer& Handle(const std::string& method, const std::string& pattern, Handler handler);

    std::vector<RecordedRequest> requests() const;
    size_t requestCount() const;
    // Waits until `count` requests have arrived; false if they did not within `timeout`.
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Stops serving and joins the server thread (the destructor does it too).
    void Stop();

private:
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };
    void Dispatch(const httplib::Request& request, httplib::Response& response);

    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<Route> routes_;
    std::vector<RecordedRequest> requests_;
};

// Accepts TCP connections on 127.0.0.1 and keeps them open without a byte in reply,
// so a client's timeout is what ends the exchange. Closes everything on destruction.
class StallingListener {
public:
    StallingListener();
    ~StallingListener();
    StallingListener(const StallingListener&) = delete;
    StallingListener& operator=(const StallingListener&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const;
    size_t connections() const;
    bool WaitForConnections(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    void Accept();

    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable accepted_;
    std::vector<int> clients_;
};

}  // namespace testing_support
