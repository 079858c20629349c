/*
 * Runs TCP connections on the single I/O thread of their service. Connect resolves the host and
 * TryNext walks the addresses until one accepts; then ReadNext keeps re-arming itself while Write
 * feeds a queue that WriteNext drains. Public calls post their work to the I/O thread, so the
 * socket, queue and closed flag need no lock. Each pending operation holds a shared pointer to its
 * connection, which keeps it alive until the completion has run.
 */
#include "engine/net/TcpClient.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <asio.hpp>
#include <deque>
#include <thread>

namespace engine {

struct TcpService::Impl {
    asio::io_context io;
    // Without this guard run() would return as soon as nothing was pending, and the thread would
    // end before the first connection.
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::thread thread;
};

TcpService::TcpService() : impl_(std::make_unique<Impl>()) {
    impl_->thread = std::thread([io = &impl_->io] { io->run(); });
}

TcpService::~TcpService() { Stop(); }

// stop() makes run() return without working off what is still queued. The joinable check lets the
// destructor call this again after an explicit Stop.
void TcpService::Stop() {
    impl_->work.reset();
    impl_->io.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

// The socket and resolver are bound to the service's io_context, so the service must outlive the
// connection.
struct TcpConnection::Impl {
    Impl(asio::io_context& io, Options o, Handlers h)
        : socket(io), resolver(io), options(o), handlers(std::move(h)), readBuffer(o.readSize) {}

    asio::ip::tcp::socket socket;
    asio::ip::tcp::resolver resolver;
    Options options;
    Handlers handlers;
    std::vector<uint8_t> readBuffer;
    std::deque<std::vector<uint8_t>> writes;  // the front one is in flight
    bool closed = false;                      // I/O thread only
    asio::ip::tcp::resolver::results_type endpoints;
    // Next address to try; kept here because the walk spans several asynchronous attempts.
    asio::ip::tcp::resolver::results_type::const_iterator next;
};

namespace {
void SetTimeout(asio::ip::tcp::socket& s, int option, int ms) {
    timeval tv{};
    // 1500 ms becomes 1 s and 500000 us; the microsecond part must stay below one second.
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    ::setsockopt(s.native_handle(), SOL_SOCKET, option, &tv, sizeof tv);
}
}  // namespace

std::shared_ptr<TcpConnection> TcpConnection::Create(TcpService& service, Options options, Handlers handlers) {
    std::shared_ptr<TcpConnection> c(new TcpConnection());
    c->impl_ = std::make_unique<Impl>(service.impl().io, options, std::move(handlers));
    return c;
}

TcpConnection::~TcpConnection() = default;

void TcpConnection::Connect(const std::string& host, uint16_t port) {
    auto self = shared_from_this();
    asio::post(impl_->socket.get_executor(), [self, host, port] {
        Impl& m = *self->impl_;
        // Close may have been posted before this ran or while the name was being resolved, hence
        // the same check in each completion.
        if (m.closed) return;
        const auto protocol =
            m.options.family == AddressFamily::InterNetworkV6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4();
        m.resolver.async_resolve(protocol, host, std::to_string(port),
                                 [self](const asio::error_code& ec, asio::ip::tcp::resolver::results_type results) {
                                     Impl& m = *self->impl_;
                                     if (m.closed) return;
                                     if (ec) {
                                         m.closed = true;
                                         m.handlers.connected(ec.message());
                                         return;
                                     }
                                     m.endpoints = std::move(results);
                                     m.next = m.endpoints.begin();
                                     // The starting error is reported only if the result list is
                                     // empty; otherwise a real attempt replaces it.
                                     self->TryNext(asio::error::host_not_found);
                                 });
    });
}

// Tries one address per call and passes the latest error along, so when the list runs out the
// caller hears why the last address failed.
void TcpConnection::TryNext(std::error_code last) {
    Impl& m = *impl_;
    if (m.next == m.endpoints.end()) {
        m.closed = true;
        asio::error_code ignored;
        m.socket.close(ignored);
        m.handlers.connected(last.message());
        return;
    }
    const asio::ip::tcp::endpoint endpoint = *m.next++;
    asio::error_code ec;
    // A failed attempt leaves the socket open, and open() refuses a socket that is already open.
    // Reopening also discards its options, so they are set again for each address.
    m.socket.close(ec);
    m.socket.open(endpoint.protocol(), ec);
    if (ec) return TryNext(ec);
    // Blocking calls would time out after these; small writes leave at once.
    SetTimeout(m.socket, SO_SNDTIMEO, m.options.sendTimeoutMs);
    SetTimeout(m.socket, SO_RCVTIMEO, m.options.receiveTimeoutMs);
    m.socket.set_option(asio::ip::tcp::no_delay(m.options.noDelay), ec);
    auto self = shared_from_this();
    m.socket.async_connect(endpoint, [self](const asio::error_code& ec) {
        Impl& m = *self->impl_;
        if (m.closed) return;
        if (ec) return self->TryNext(ec);
        self->connected_.store(true, std::memory_order_release);
        m.handlers.connected("");
        if (!m.closed) self->ReadNext();
    });
}

void TcpConnection::ReadNext() {
    auto self = shared_from_this();
    Impl& m = *impl_;
    m.socket.async_read_some(asio::buffer(m.readBuffer), [self](const asio::error_code& ec, size_t n) {
        Impl& m = *self->impl_;
        // Closing the socket completes a pending read with an error; this check keeps that from
        // being reported as a failure.
        if (m.closed) return;
        if (ec == asio::error::eof || (!ec && n == 0)) {
            // An orderly end is no failure of the socket: it still counts as connected until closed.
            m.handlers.received(m.readBuffer.data(), 0);
            self->Shut();
            return;
        }
        if (ec) {
            self->Shut();
            m.handlers.readFailed(ec.message());
            return;
        }
        m.handlers.received(m.readBuffer.data(), n);
        if (!m.closed) self->ReadNext();
    });
}

void TcpConnection::Write(std::vector<uint8_t> bytes) {
    auto self = shared_from_this();
    asio::post(impl_->socket.get_executor(), [self, bytes = std::move(bytes)]() mutable {
        Impl& m = *self->impl_;
        if (m.closed) return;
        m.writes.push_back(std::move(bytes));
        // A size of 1 means the queue was empty, so no write is in flight. Otherwise the running
        // write's completion picks this one up.
        if (m.writes.size() == 1) self->WriteNext();
    });
}

void TcpConnection::WriteNext() {
    auto self = shared_from_this();
    Impl& m = *impl_;
    // async_write completes only when the whole front buffer is sent or an error occurs. The
    // buffer is not copied, so it stays in the deque until then; push_back on a deque does not
    // move existing elements.
    asio::async_write(m.socket, asio::buffer(m.writes.front()), [self](const asio::error_code& ec, size_t) {
        Impl& m = *self->impl_;
        if (m.closed) return;
        if (ec) {
            self->Shut();
            m.handlers.writeFailed(ec.message());
            return;
        }
        m.writes.pop_front();
        if (!m.writes.empty()) self->WriteNext();
    });
}

void TcpConnection::Shut() {
    Impl& m = *impl_;
    // Set before the socket is closed, so that the completions this cancels find it and return
    // silently.
    m.closed = true;
    connected_.store(false, std::memory_order_release);
    m.writes.clear();
    asio::error_code ignored;
    m.resolver.cancel();
    m.socket.close(ignored);
}

void TcpConnection::Close() {
    // Cleared at once so the caller sees Connected() false straight away; the socket itself is
    // closed later, on the I/O thread.
    connected_.store(false, std::memory_order_release);
    auto self = shared_from_this();
    asio::post(impl_->socket.get_executor(), [self] { self->Shut(); });
}

}  // namespace engine
