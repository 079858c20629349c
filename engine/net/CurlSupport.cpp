/*
 * Shared libcurl helpers: a one-time library setup, a header callback that remembers the latest
 * status line, and two functions that turn a finished transfer into error text. The collector is
 * filled while the transfer runs; afterwards its line goes to StatusError for a bad status, while
 * a curl failure goes to TransferError.
 */
#include "engine/net/CurlSupport.h"

#include <cstring>
#include <mutex>

namespace engine::curl_support {
namespace {

const char* ReasonPhrase(long status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 413:
            return "Payload Too Large";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "";
    }
}

}  // namespace

void EnsureGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// curl passes one header line at a time, without a terminating null, so only lengths bound the
// data. Each new status line replaces the last.
size_t StatusLineCollector::OnHeader(char* data, size_t size, size_t count, void* self) {
    const size_t n = size * count;
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        std::string line(data, n);
        // The trailing space has to go too: left on "HTTP/2 404 ", it would look like a reason
        // phrase to StatusError.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
            line.pop_back();
        static_cast<StatusLineCollector*>(self)->line = std::move(line);
    }
    // Any other count would make curl abort the transfer.
    return n;
}

std::string StatusError(const std::string& statusLine, long status) {
    std::string text = statusLine.empty() ? "HTTP " + std::to_string(status) : statusLine;
    // "HTTP/2 404" has two words; a reason phrase would make it three.
    const size_t first = text.find(' ');
    const bool hasReason = first != std::string::npos && text.find(' ', first + 1) != std::string::npos;
    const char* reason = ReasonPhrase(status);
    // "HTTP/2 404" has one space, so it becomes "HTTP/2 404 Not Found"; an unlisted status such as
    // 418 stays as it is.
    if (!hasReason && *reason) {
        text += ' ';
        text += reason;
    }
    return text;
}

std::string TransferError(CURLcode code, const char* errorBuffer) {
    if (errorBuffer && *errorBuffer) {
        std::string text(errorBuffer);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }
    return curl_easy_strerror(code);
}

}  // namespace engine::curl_support
