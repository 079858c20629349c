#pragma once
// A loopback HTTP peer that keeps each request exactly as its bytes arrived (head
// and body), for checks of bodies a full HTTP server would parse away, such as
// multipart forms. Answers every request with one fixed response.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct RawRequest {
    std::string head;  // request line and headers, up to the blank line
    std::string body;
    std::string Header(const std::string& name) const;  // first header of that name (case-insensitive)
};

class RawHttpServer {
public:
    explicit RawHttpServer(int status = 200, std::string body = "ok");
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    std::string url(const std::string& path = "/") const;
    std::vector<RawRequest> requests() const;

private:
    void Serve();

    int status_;
    std::string body_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<RawRequest> requests_;
};

}  // namespace testing_support
