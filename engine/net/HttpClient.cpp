#include "engine/net/HttpClient.h"

#include <array>
#include <memory>
#include <mutex>

#include "engine/net/CurlSupport.h"

namespace engine {
namespace {

// The store behind freshCookieStore = false. Deliberately never freed: a call on another
// thread may still use it while the process exits.
CURLSH* SharedCookies() {
    static CURLSH* share = [] {
        static std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
        CURLSH* s = curl_share_init();
        if (!s) return s;
        curl_share_setopt(
            s, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void*) {
                locks[static_cast<size_t>(data)].lock();
            });
        curl_share_setopt(
            s, CURLSHOPT_UNLOCKFUNC,
            +[](CURL*, curl_lock_data data, void*) { locks[static_cast<size_t>(data)].unlock(); });
        curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        return s;
    }();
    return share;
}

bool HasName(const std::string& header, std::string_view name) {
    if (header.size() <= name.size() || header[name.size()] != ':') return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = header[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i]) return false;
    }
    return true;
}

size_t AppendBody(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

HttpResult Perform(const std::string& url, const std::vector<std::string>& headers, const std::string* body,
                   const HttpOptions& options) {
    curl_support::EnsureGlobalInit();
    HttpResult result;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        result.error = "Cannot create an HTTP transfer";
        return result;
    }
    CURL* h = curl.get();

    curl_slist* list = nullptr;
    for (const auto& header : headers) {
        // The body always goes out whole with its length, so these two would only contradict it.
        if (body && (HasName(header, "expect") || HasName(header, "transfer-encoding"))) continue;
        list = curl_slist_append(list, header.c_str());
    }
    // curl asks for "100 continue" before large bodies unless told not to.
    if (body) list = curl_slist_append(list, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(list, &curl_slist_free_all);

    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_support::StatusLineCollector status;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(std::max(options.timeoutSeconds, 0)));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &curl_support::StatusLineCollector::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &status);
    // An empty cookie file turns the in-memory cookie engine on without reading anything, so
    // cookies still work along one call's redirects; no jar is set, so nothing is written.
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    if (!options.freshCookieStore) {
        if (CURLSH* share = SharedCookies()) curl_easy_setopt(h, CURLOPT_SHARE, share);
    }
    if (body) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode rc = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    if (rc != CURLE_OK) {
        // A response cut off halfway is no answer either: its body cannot be trusted.
        result.error = curl_support::TransferError(rc, errorBuffer);
    } else {
        result.responded = true;
        if (result.status >= 400) result.error = curl_support::StatusError(status.line, result.status);
    }
    return result;
}

}  // namespace

HttpResult HttpClient::Post(const std::string& url, const std::vector<std::string>& headers,
                            const std::string& body, const HttpOptions& options) {
    return Perform(url, headers, &body, options);
}

HttpResult HttpClient::Get(const std::string& url, const std::vector<std::string>& headers,
                           const HttpOptions& options) {
    return Perform(url, headers, nullptr, options);
}

}  // namespace engine
