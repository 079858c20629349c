/*
 * Answers each connection with the same fixed status and body and keeps the request head and body
 * as raw bytes, so tests can check exactly what a client sent. One thread accepts, reads, records,
 * replies and closes, one connection after another. The recorded requests are shared with the test
 * thread under a mutex, and a byte in a pipe ends the loop on destruction.
 */
#include "tests/support/RawHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace testing_support {
namespace {
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
}  // namespace

std::string RawRequest::Header(const std::string& name) const {
    const std::string want = Lower(name) + ":";
    // Starting at the first line break skips the request line.
    size_t pos = head.find("\r\n");
    while (pos != std::string::npos && pos + 2 < head.size()) {
        size_t end = head.find("\r\n", pos + 2);
        std::string line = head.substr(pos + 2, end == std::string::npos ? std::string::npos : end - pos - 2);
        // Both sides are in lower case and the colon is part of the prefix, so "content-length: 5"
        // is found under "Content-Length" and longer names do not match. The first matching line
        // wins.
        if (Lower(line).rfind(want, 0) == 0) {
            std::string v = line.substr(want.size());
            v.erase(0, v.find_first_not_of(' '));
            return v;
        }
        pos = end;
    }
    return "";
}

RawHttpServer::RawHttpServer(int status, std::string body) : status_(status), body_(std::move(body)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system for a free port; getsockname below tells which one it chose.
    addr.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { Serve(); });
}

RawHttpServer::~RawHttpServer() {
    // Must come before the join, as Serve otherwise waits in poll without a time limit.
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
    thread_.join();
    ::close(listener_);
    if (wake_[0] >= 0) ::close(wake_[0]);
    if (wake_[1] >= 0) ::close(wake_[1]);
}

std::string RawHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RawRequest> RawHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void RawHttpServer::Serve() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) return;
        if (fds[1].revents) return;
        int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        std::string data;
        char buf[4096];
        size_t headEnd = std::string::npos;
        size_t wanted = 0;
        for (;;) {
            pollfd p{client, POLLIN, 0};
            // Gives up on a client that stays silent for five seconds; what has arrived by then is
            // still handled below.
            if (::poll(&p, 1, 5000) <= 0) break;
            ssize_t n = ::read(client, buf, sizeof buf);
            if (n <= 0) break;
            data.append(buf, static_cast<size_t>(n));
            if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
                RawRequest probe{data.substr(0, headEnd), ""};
                // A missing header gives an empty string, which converts to 0, so the request ends
                // with its head.
                wanted = static_cast<size_t>(std::strtoull(probe.Header("Content-Length").c_str(), nullptr, 10));
            }
            // With a head of 50 bytes and a Content-Length of 5, reading stops at 50 + 4 + 5 = 59
            // bytes; the 4 are the blank-line separator.
            if (headEnd != std::string::npos && data.size() >= headEnd + 4 + wanted) break;
        }
        // Stored before the reply is sent, so a client that has its answer finds the request
        // already listed. Without a complete head nothing is recorded, but the reply still goes
        // out.
        if (headEnd != std::string::npos) {
            std::lock_guard lock(mutex_);
            requests_.push_back({data.substr(0, headEnd), data.substr(headEnd + 4, wanted)});
        }
        std::string reply = "HTTP/1.1 " + std::to_string(status_) + " Status\r\nContent-Type: text/plain\r\n" +
                            "Content-Length: " + std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" +
                            body_;
        (void)!::write(client, reply.data(), reply.size());
        ::close(client);
    }
}

}  // namespace testing_support
