#include "src/net/NetworkManager.h"

#include <algorithm>

#include "engine/core/Debug.h"
#include "engine/net/WebRequest.h"
#include "engine/reflect/Registry.h"
#include "src/net/SocketClient.h"
#include "src/script/LuaFun.h"
#include "src/storage/LogUtil.h"

namespace game {

std::mutex& NetworkManager::Mutex() {
    static std::mutex m;
    return m;
}

std::deque<NetworkManager::Queued>& NetworkManager::sEvents() {
    static std::deque<Queued> events;
    return events;
}

std::shared_ptr<ByteBuffer> NetworkManager::Queued::Buffer() {
    if (!buffer && block) {
        const uint8_t* p = block->data() + offset;
        // Positioned after the id (at the end when the body was too short to hold one).
        buffer = std::make_shared<ByteBuffer>(std::vector<uint8_t>(p, p + size), std::min<size_t>(size, 2));
        block.reset();
    }
    return std::move(buffer);
}

void NetworkManager::AddEvent(int32_t code, std::shared_ptr<ByteBuffer> data) {
    std::lock_guard lock(Mutex());
    sEvents().push_back({code, std::move(data), nullptr});
}

void NetworkManager::AddEvents(std::vector<Event> events) {
    std::lock_guard lock(Mutex());
    for (auto& e : events) sEvents().push_back({e.first, std::move(e.second), nullptr});
}

void NetworkManager::AddMessages(std::vector<uint8_t> bodies, const std::vector<MessageSpan>& messages) {
    auto block = std::make_shared<const std::vector<uint8_t>>(std::move(bodies));
    std::lock_guard lock(Mutex());
    for (const MessageSpan& m : messages) sEvents().push_back({m.id, nullptr, block, m.offset, m.size});
}

bool NetworkManager::TakeEvent(Event& out) {
    Queued q;
    {
        std::lock_guard lock(Mutex());
        if (sEvents().empty()) return false;
        q = std::move(sEvents().front());
        sEvents().pop_front();
    }
    out = {q.code, q.Buffer()};
    return true;
}

size_t NetworkManager::PendingEvents() {
    std::lock_guard lock(Mutex());
    return sEvents().size();
}

void NetworkManager::ClearEvents() {
    std::lock_guard lock(Mutex());
    sEvents().clear();
}

void NetworkManager::SendConnect() { SocketClient::SendConnect(); }
void NetworkManager::SendMessage(std::shared_ptr<ByteBuffer> buffer) { SocketClient::SendMessage(std::move(buffer)); }
void NetworkManager::Logout() { SocketClient::Logout(); }
void NetworkManager::SendNetKey(uint32_t, uint32_t) {}

void NetworkManager::Update() {
    // Events queued while delivering (by a script or an I/O thread) go out in this frame too.
    // The queue is taken whole under the lock, which is never held while a script runs.
    std::deque<Queued> batch;
    for (;;) {
        {
            std::lock_guard lock(Mutex());
            if (sEvents().empty()) return;
            batch.swap(sEvents());
        }
        LuaFun::Fn fn = LuaFun::OnSocket();
        for (Queued& e : batch) {
            if (fn) fn->Invoke(static_cast<int>(e.code), engine::Value(std::static_pointer_cast<engine::Object>(e.Buffer())));
        }
        batch.clear();
    }
}

void NetworkManager::HttpGet(const std::string& url) { StartCoroutine(GetRoutine(url)); }

engine::Routine NetworkManager::GetRoutine(std::string url) {
    auto request = engine::WebRequest::Get(url);
    request->SendWebRequest();
    engine::WaitUntil done{[request] { return request->isDone(); }};
    co_yield done;
    if (!request->error().empty()) engine::Debug::LogError(request->error());
}

void NetworkManager::OnDestroyed() { LogUtil::WriteGame("NetworkManager.OnDestroy"); }

}  // namespace game

namespace game {
namespace {
engine::ClassRegistrar<NetworkManager> reg("NetworkManager", "MonoBehaviour", [](engine::ClassBuilder<NetworkManager>& c) {
    c.staticField("instance", &NetworkManager::instance);
    c.staticMethod("AddEvent", &NetworkManager::AddEvent);
    c.method("SendConnect", &NetworkManager::SendConnect);
    c.method("Logout", &NetworkManager::Logout);
    c.method("SendMessage", &NetworkManager::SendMessage);
    c.method("SendNetKey", &NetworkManager::SendNetKey);
    c.method("HttpGet", &NetworkManager::HttpGet);
});
}  // namespace
}  // namespace game
