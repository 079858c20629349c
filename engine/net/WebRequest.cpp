// Stand-in for the web request facility so this branch links: it reads plain paths
// and "file://" addresses synchronously and fails on everything else.
#include "engine/net/WebRequest.h"

#include <fstream>
#include <iterator>

namespace engine {

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
    return std::shared_ptr<WebRequest>(new WebRequest(std::move(url)));
}

WebRequest::~WebRequest() = default;

void WebRequest::SendWebRequest() {
    if (started_.exchange(true)) return;
    Run();
}

void WebRequest::WaitForCompletion() { SendWebRequest(); }

void WebRequest::Run() {
    std::string path = url_;
    if (path.rfind("file://", 0) == 0) path = path.substr(7);
    if (path.find("://") != std::string::npos || path.rfind("jar:", 0) == 0) {
        error_ = "unsupported address";
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error_ = "file not found";
            responseCode_ = 404;
        } else {
            data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            responseCode_ = 200;
        }
    }
    progress_ = 1.0f;
    done_.store(true, std::memory_order_release);
}

}  // namespace engine
