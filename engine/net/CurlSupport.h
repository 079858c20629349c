#pragma once
// Pieces the web request facility and the blocking HTTP client share on top of libcurl.
#include <curl/curl.h>

#include <string>

namespace engine::curl_support {

// Initialises libcurl once per process; safe to call from any thread.
void EnsureGlobalInit();

// Collects the status line of the last response seen (a redirect chain sends several).
struct StatusLineCollector {
    std::string line;
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
};

// The status line as the error text of a failed status, e.g. "HTTP/1.1 404 Not Found".
// HTTP/2 sends no reason phrase, so a standard one is added when missing.
std::string StatusError(const std::string& statusLine, long status);

// curl's own description of a failed transfer: the detailed buffer when it has one.
std::string TransferError(CURLcode code, const char* errorBuffer);

}  // namespace engine::curl_support
