#pragma once
// TCP on standalone Asio. A TcpService owns one I/O thread; every connect, read and
// write completion of its connections runs there. A TcpConnection is one connect: once
// closed (by either side) it reports nothing more, so a connection that was replaced
// can never act on its successor. Write and Close may be called from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace engine {

enum class AddressFamily { InterNetwork, InterNetworkV6 };

class TcpService {
public:
    TcpService();
    // Stops the I/O thread and joins it; connections still open are dropped silently.
    ~TcpService();
    // Stops the I/O thread and joins it (no completion runs afterwards).
    void Stop();
    TcpService(const TcpService&) = delete;
    TcpService& operator=(const TcpService&) = delete;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

class TcpConnection : public std::enable_shared_from_this<TcpConnection> {
public:
    // What the connection reports, on the I/O thread.
    struct Handlers {
        // The connect finished: an empty text on success, else the failure.
        std::function<void(const std::string& error)> connected;
        // Bytes arrived; a count of 0 means the peer closed the stream.
        std::function<void(const uint8_t* data, size_t count)> received;
        std::function<void(const std::string& error)> readFailed;
        std::function<void(const std::string& error)> writeFailed;
    };
    struct Options {
        AddressFamily family = AddressFamily::InterNetwork;
        int sendTimeoutMs = 60000;
        int receiveTimeoutMs = 60000;
        bool noDelay = true;
        size_t readSize = 8192;  // the most one read takes
    };

    static std::shared_ptr<TcpConnection> Create(TcpService& service, Options options, Handlers handlers);
    ~TcpConnection();

    // Resolves `host` (a name or an address) for the family and connects to the first
    // address that answers. Reading starts once connected, one read at a time.
    void Connect(const std::string& host, uint16_t port);
    // Queues the bytes; one write is in flight at a time, in the order of the calls.
    void Write(std::vector<uint8_t> bytes);
    // Closes the socket; nothing is reported afterwards.
    void Close();
    bool Connected() const { return connected_.load(std::memory_order_acquire); }

    struct Impl;

private:
    TcpConnection() = default;
    void TryNext(std::error_code last);
    void ReadNext();
    void WriteNext();
    void Shut();
    std::unique_ptr<Impl> impl_;
    std::atomic<bool> connected_{false};
    friend struct Impl;
};

}  // namespace engine
