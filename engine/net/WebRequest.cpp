/*
 * Fetches a whole resource into memory on a worker thread. SendWebRequest starts the worker, Run
 * wraps Transfer, and Transfer picks the HTTP, file or archive reader from the address. The
 * readers fill the plain members for data, error and response code without a lock; the release
 * store to done_ publishes them, so other threads must see isDone() true before reading them.
 * Cancelling only sets a flag, which the readers poll.
 */
#include "engine/net/WebRequest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <thread>

#include "engine/archive/ZipArchive.h"
#include "engine/net/CurlSupport.h"

namespace engine {
namespace {

// Bytes asked for per read of a local file; cancellation is checked between chunks.
constexpr size_t kChunk = 64 * 1024;
// Sizes come from file headers; reserve no more than this up front, grow past it as data arrives.
constexpr size_t kMaxReserve = 64 * 1024 * 1024;
// Progress stays below 1 until the request is done, so "progress is 1" means the data is ready.
const float kAlmostOne = std::nextafter(1.0f, 0.0f);

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// "file://localhost/x" and "file:///x" both name "/x"; anything else after the scheme is the path.
std::string LocalPath(std::string rest) {
    // Keeps the slash, so "localhost/x" becomes "/x".
    if (StartsWithNoCase(rest, "localhost/")) rest.erase(0, std::strlen("localhost"));
    return rest;
}

// 50 of 200 gives 0.25, while 200 of 200 gives the value just below 1. An unknown total (0) gives
// 0 instead of dividing by zero.
float Ratio(double done, double total) {
    if (total <= 0) return 0.0f;
    return std::min(static_cast<float>(done / total), kAlmostOne);
}

// Closes the descriptor on every return path; a negative one from a failed open is skipped.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
    return std::shared_ptr<WebRequest>(new WebRequest(std::move(url)));
}

void WebRequest::SendWebRequest() {
    // The exchange lets just one caller through, so repeated or simultaneous calls start a single
    // worker.
    if (started_.exchange(true)) return;
    // Copied here so the worker never reads the public field, which the caller may still change.
    const int timeout = timeoutSeconds;
    std::lock_guard lock(threadMutex_);
    try {
        // The worker gets the raw pointer: the destructor joins it, so it cannot outlive the request.
        worker_ = std::make_shared<std::thread>([this, timeout] { Run(timeout); });
    } catch (const std::exception& e) {
        // No worker will run, so the request is finished here in the same order as in Run;
        // otherwise anyone polling isDone() would wait forever.
        error_ = std::string("Cannot start the request's worker thread: ") + e.what();
        progress_.store(1.0f);
        done_.store(true, std::memory_order_release);
    }
}

void WebRequest::WaitForCompletion() {
    SendWebRequest();
    std::lock_guard lock(threadMutex_);
    auto thread = std::static_pointer_cast<std::thread>(worker_);
    // There is no thread if starting it failed, and it is no longer joinable after an earlier
    // wait; both return at once. A call from the worker itself must not join.
    if (thread && thread->joinable() && thread->get_id() != std::this_thread::get_id()) thread->join();
}

WebRequest::~WebRequest() {
    // Set before joining, so the worker stops at its next check instead of finishing the transfer
    // first.
    cancel_.store(true, std::memory_order_relaxed);
    std::lock_guard lock(threadMutex_);
    auto thread = std::static_pointer_cast<std::thread>(worker_);
    if (!thread || !thread->joinable()) return;
    // Joining itself would deadlock; the worker is on its way out anyway.
    if (thread->get_id() == std::this_thread::get_id())
        thread->detach();
    else
        thread->join();
}

// An exception leaving a thread function would end the process, so failures such as running out of
// memory become error text here.
void WebRequest::Run(int timeout) {
    try {
        Transfer(timeout);
    } catch (const std::exception& e) {
        error_ = std::string("Request failed: ") + e.what();
    } catch (...) {
        error_ = "Request failed";
    }
    progress_.store(1.0f);
    // Must stay the last store: once it is visible, other threads may read the results.
    done_.store(true, std::memory_order_release);
}

void WebRequest::Transfer(int timeout) {
    if (url_.empty()) {
        error_ = "Empty address";
    } else if (StartsWithNoCase(url_, "http://") || StartsWithNoCase(url_, "https://")) {
        ReadHttp(timeout);
    } else if (StartsWithNoCase(url_, "jar:file://")) {
        ReadArchiveEntry(url_.substr(std::strlen("jar:file://")));
    } else if (StartsWithNoCase(url_, "file://")) {
        ReadFile(LocalPath(url_.substr(std::strlen("file://"))));
    } else if (url_.find("://") != std::string::npos) {
        error_ = "Unsupported protocol: " + url_;
    } else {
        ReadFile(url_);
    }
}

void WebRequest::ReadHttp(int timeout) {
    curl_support::EnsureGlobalInit();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        error_ = "Cannot create an HTTP transfer";
        return;
    }
    CURL* h = curl.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_support::StatusLineCollector status;

    curl_write_callback onData = [](char* data, size_t size, size_t count, void* self) -> size_t {
        auto* request = static_cast<WebRequest*>(self);
        // Returning fewer bytes than were offered makes curl fail the transfer, which is how a
        // cancel stops it.
        if (request->Cancelled()) return 0;
        request->data_.insert(request->data_.end(), data, data + size * count);
        return size * count;
    };
    curl_xferinfo_callback onProgress = [](void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t,
                                           curl_off_t) -> int {
        auto* request = static_cast<WebRequest*>(self);
        // A nonzero result aborts the transfer. curl also calls this while no data arrives, so a
        // stalled request can be cancelled too.
        if (request->Cancelled()) return 1;
        // The total is 0 while the length is unknown; progress then keeps its last value.
        if (dlTotal > 0)
            request->progress_.store(Ratio(static_cast<double>(dlNow), static_cast<double>(dlTotal)));
        return 0;
    };

    curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
    // Signals cannot be used for timeouts off the main thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // 0 means no limit to curl, and negative values are treated the same way.
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(std::max(timeout, 0)));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &curl_support::StatusLineCollector::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &status);
    // curl leaves the progress callback off by default; without this, onProgress would never run.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);

    const CURLcode rc = curl_easy_perform(h);
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    responseCode_ = code;
    if (rc != CURLE_OK) {
        // A cancel reaches this point as an ordinary curl error, so the flag is checked first to
        // give the fixed text.
        error_ = Cancelled() ? "Request aborted" : curl_support::TransferError(rc, errorBuffer);
    } else if (code >= 400) {
        error_ = curl_support::StatusError(status.line, code);
    }
}

void WebRequest::ReadFile(const std::string& path) {
    FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        error_ = "Cannot open file: " + path + " (" + std::strerror(errno) + ")";
        return;
    }
    struct stat info {};
    // Opening a directory read-only succeeds, so it has to be caught here. `info` starts zeroed,
    // so after a failed fstat the directory test is false and errno is reported.
    if (::fstat(file.fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        error_ =
            "Cannot read file: " + path + " (" + std::strerror(S_ISDIR(info.st_mode) ? EISDIR : errno) + ")";
        return;
    }
    // The size only guides the reservation and the progress; the loop reads to the end of the file
    // even if the size is 0 or changes meanwhile.
    const size_t size = info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0;
    data_.reserve(std::min(size, kMaxReserve));
    std::vector<uint8_t> chunk(kChunk);
    while (true) {
        if (Cancelled()) {
            error_ = "Request aborted";
            return;
        }
        const ssize_t n = ::read(file.fd, chunk.data(), chunk.size());
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the read before any data came, so it is simply tried again.
            if (errno == EINTR) continue;
            error_ = "Cannot read file: " + path + " (" + std::strerror(errno) + ")";
            return;
        }
        data_.insert(data_.end(), chunk.begin(), chunk.begin() + n);
        progress_.store(Ratio(static_cast<double>(data_.size()), static_cast<double>(size)));
    }
    // Gives a local read the code of a successful HTTP answer; on failure it stays 0.
    responseCode_ = 200;
}

void WebRequest::ReadArchiveEntry(const std::string& rest) {
    // "/data/a.zip!/img/b.png" splits at the first "!/" into the archive "/data/a.zip" and the
    // entry "img/b.png", which has no leading slash.
    const size_t bang = rest.find("!/");
    if (bang == std::string::npos) {
        error_ = "Not an archive address (no \"!/\"): " + url_;
        return;
    }
    const std::string archive = LocalPath(rest.substr(0, bang));
    const std::string entry = rest.substr(bang + 2);
    if (entry.empty()) {
        error_ = "No archive entry named in: " + url_;
        return;
    }
    auto zip = ZipArchive::Open(archive, &error_);
    if (!zip) return;
    auto bytes = zip->Read(entry, &error_, [this](size_t done, size_t total) {
        progress_.store(Ratio(static_cast<double>(done), static_cast<double>(total)));
        return !Cancelled();
    });
    if (!bytes) {
        // Replaces whatever error the read left, so a cancelled request ends with the same text
        // for each kind of address.
        if (Cancelled()) error_ = "Request aborted";
        return;
    }
    data_ = std::move(*bytes);
    responseCode_ = 200;
}

}  // namespace engine
