/*
 * Runs two loopback servers for tests, each on a thread of its own. The HTTP server sends its
 * requests through one dispatcher, which records them and then looks for a handler; the stalling
 * listener only accepts connections and holds them. In both, a mutex guards the lists shared with
 * the test thread, and a condition variable wakes tests waiting for a count. Both bind in the
 * constructor, so the port is known before a test asks for a URL, and both join their thread
 * before their members go away.
 */
#include "tests/support/HttpTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace testing_support {

HttpTestServer::HttpTestServer() {
    // Every method and path goes through Dispatch, so requests are recorded and handlers can be
    // added while the server runs (cpp-httplib's own tables are fixed once it listens).
    auto dispatch = [this](const httplib::Request& req, httplib::Response& res) { Dispatch(req, res); };
    server_.Get(".*", dispatch);
    server_.Post(".*", dispatch);
    server_.Put(".*", dispatch);
    server_.Patch(".*", dispatch);
    server_.Delete(".*", dispatch);
    server_.Options(".*", dispatch);

    // One connection at a time, one request per connection: cpp-httplib's worker threads race
    // in ways the thread sanitizer reports (the library is not built for it), and closing after
    // each answer keeps a client that holds its connection open from stalling the others.
    server_.new_task_queue = [] { return new httplib::ThreadPool(1); };
    server_.set_keep_alive_max_count(1);
    // Binding happens here and not on the thread, so port_ is set when the constructor returns. On
    // failure no thread is started, and Stop then has nothing to do.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        ADD_FAILURE() << "HttpTestServer: cannot bind a port on 127.0.0.1";
        return;
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the loop has started would be lost and leave the thread listening forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!server_.is_running()) ADD_FAILURE() << "HttpTestServer: the server did not start";
}

HttpTestServer::~HttpTestServer() {
    Stop();
}

void HttpTestServer::Stop() {
    // Makes a second call harmless: after the join the thread is no longer joinable, so the
    // destructor may follow an explicit Stop.
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
}

std::string HttpTestServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

HttpTestServer& HttpTestServer::Get(const std::string& pattern, Handler handler) {
    return Handle("GET", pattern, std::move(handler));
}

HttpTestServer& HttpTestServer::Post(const std::string& pattern, Handler handler) {
    return Handle("POST", pattern, std::move(handler));
}

HttpTestServer& HttpTestServer::Handle(const std::string& method, const std::string& pattern,
                                       Handler handler) {
    std::lock_guard lock(mutex_);
    routes_.push_back({method, std::regex(pattern), std::move(handler)});
    return *this;
}

void HttpTestServer::Dispatch(const httplib::Request& req, httplib::Response& res) {
    // A copy, so the handler runs after the lock is released. It may then add routes or read the
    // recorded requests without deadlock, and a growing routes_ cannot pull it away.
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the lookup, so requests that end in a 404 count as well.
        requests_.push_back({req.method, req.path, req.target, req.headers, req.params, req.body});
        // HEAD is answered by the GET handlers, but the record above keeps the method as sent.
        const std::string method = req.method == "HEAD" ? "GET" : req.method;
        // Searched from the newest route back, which lets a test override an earlier handler. The
        // pattern must cover the whole path: "/a" does not match "/ab".
        for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
            if (it->method == method && std::regex_match(req.path, it->pattern)) {
                handler = it->handler;
                break;
            }
        }
    }
    // Signalled before the handler runs, so a waiting test can go on while the answer is still
    // being made or is blocked.
    arrived_.notify_all();
    if (handler) {
        // Set first, so a handler may replace it with another status.
        res.status = 200;
        handler(req, res);
    } else {
        res.status = 404;
        res.set_content("not found", "text/plain");
    }
}

std::vector<RecordedRequest> HttpTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t HttpTestServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool HttpTestServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The count is tested under the lock before any waiting, so requests that came earlier are
    // included and no signal is missed.
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

StallingListener::StallingListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    // The steps stop at the first failure. Descriptors opened by then are closed by the
    // destructor, which skips those still at -1. Port 0 lets the system choose a free port, and
    // getsockname reads back which one.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 128) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "StallingListener: cannot listen on 127.0.0.1";
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Accept(); });
}

StallingListener::~StallingListener() {
    if (thread_.joinable()) {
        const char byte = 0;
        // The byte in the pipe is what ends the endless poll in Accept; a write interrupted by a
        // signal is repeated, since without the byte the join would hang.
        while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    // No lock is needed: the accepting thread has been joined and nothing else adds clients.
    for (int fd : clients_) ::close(fd);
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

void StallingListener::Accept() {
    while (true) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Tested before the listener, so shutdown goes ahead even while connections are waiting.
        if (fds[1].revents) return;
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            {
                std::lock_guard lock(mutex_);
                // Keeping the descriptor open is what stalls the client: closing it would end the
                // exchange at once instead of letting the timeout run.
                clients_.push_back(client);
            }
            accepted_.notify_all();
        }
    }
}

std::string StallingListener::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

size_t StallingListener::connections() const {
    std::lock_guard lock(mutex_);
    return clients_.size();
}

bool StallingListener::WaitForConnections(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return accepted_.wait_for(lock, timeout, [&] { return clients_.size() >= count; });
}

}  // namespace testing_support
