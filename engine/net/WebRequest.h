#pragma once
// The engine's web request facility: a GET of an http(s) address, a file address
// ("file://..."), a plain path, or an entry inside a zip archive standing for the
// installed Android package ("jar:file://<archive>!/<entry>"). The transfer runs on
// a worker thread; the result is read on the main thread once isDone() is true.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace engine {

class WebRequest : public std::enable_shared_from_this<WebRequest> {
public:
    static std::shared_ptr<WebRequest> Get(std::string url);

    // Starts the transfer on a worker thread (once).
    void SendWebRequest();
    // Starts the transfer if needed and waits until it has finished.
    void WaitForCompletion();
    // Stops a transfer in flight; the request then finishes with the error "Request aborted".
    void Abort() { cancel_.store(true, std::memory_order_relaxed); }

    const std::string& url() const { return url_; }
    bool isDone() const { return done_.load(std::memory_order_acquire); }
    // Empty on success; otherwise the failure as text (read once isDone()).
    const std::string& error() const { return error_; }
    long responseCode() const { return responseCode_; }
    const std::vector<uint8_t>& data() const { return data_; }
    std::string text() const { return std::string(data_.begin(), data_.end()); }
    float downloadProgress() const { return progress_.load(); }

    // Timeout of an http transfer in seconds (0: none); read when the request is sent.
    int timeoutSeconds = 60;

    // Stops a transfer still in flight and joins the worker.
    ~WebRequest();

private:
    explicit WebRequest(std::string url) : url_(std::move(url)) {}
    void Run(int timeoutSeconds);
    void Transfer(int timeoutSeconds);
    void ReadHttp(int timeoutSeconds);
    void ReadFile(const std::string& path);
    void ReadArchiveEntry(const std::string& rest);
    bool Cancelled() const { return cancel_.load(std::memory_order_relaxed); }

    std::string url_;
    std::atomic<bool> started_{false};
    std::atomic<bool> done_{false};
    std::atomic<bool> cancel_{false};
    std::atomic<float> progress_{0.0f};
    std::string error_;
    long responseCode_ = 0;
    std::vector<uint8_t> data_;
    std::mutex threadMutex_;
    std::shared_ptr<void> worker_;  // the worker thread, joined on destruction
};

}  // namespace engine
