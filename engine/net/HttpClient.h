#pragma once
// Blocking HTTP on libcurl, for code that must wait for the answer on the calling thread
// (the web request facility is the asynchronous one). Safe to call from any thread.
#include <string>
#include <vector>

namespace engine {

struct HttpResult {
    // A response arrived (any status); false when the server was never heard from.
    bool responded = false;
    long status = 0;
    std::string body;
    // No response: curl's description. A status of 400 or more: its status line,
    // e.g. "HTTP/1.1 404 Not Found". Empty otherwise.
    std::string error;
};

struct HttpOptions {
    int timeoutSeconds = 60;  // whole transfer; 0: none
    bool followRedirects = true;
    // On: the call starts with no cookies and keeps none (nothing read from or written to disk).
    // Off: cookies live in one in-memory store shared by every such call of the process.
    bool freshCookieStore = true;
};

class HttpClient {
public:
    // Sends `body` byte for byte with a Content-Length (no chunked encoding, no "Expect").
    // `headers` are "Name: value" lines.
    static HttpResult Post(const std::string& url, const std::vector<std::string>& headers,
                           const std::string& body, const HttpOptions& options = {});
    static HttpResult Get(const std::string& url, const std::vector<std::string>& headers = {},
                          const HttpOptions& options = {});
};

}  // namespace engine
