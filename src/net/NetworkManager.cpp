#include "src/net/NetworkManager.h"

#include <algorithm>

#include <lua.hpp>

#include "engine/core/Debug.h"
#include "engine/net/WebRequest.h"
#include "engine/reflect/Registry.h"
#include "src/net/ScriptByteBuffer.h"
#include "src/net/SocketClient.h"
#include "src/script/LuaFun.h"
#include "src/storage/LogUtil.h"

namespace game {

std::mutex& NetworkManager::Mutex() {
    static std::mutex m;
    return m;
}

NetworkManager::Batch& NetworkManager::sEvents() {
    static Batch events;
    return events;
}

std::atomic<size_t> NetworkManager::sPending = 0;

void NetworkManager::AddEvent(int32_t code, std::shared_ptr<ByteBuffer> data) {
    std::lock_guard lock(Mutex());
    sEvents().push_back({code, std::move(data), {}, {}, 0});
    ++sPending;
}

void NetworkManager::AddEvents(std::vector<Event> events) {
    std::lock_guard lock(Mutex());
    for (auto& e : events) sEvents().push_back({e.first, std::move(e.second), {}, {}, 0});
    sPending += events.size();
}

std::vector<NetworkManager::Queued>& NetworkManager::sSpare() {
    static std::vector<Queued> spare;
    return spare;
}

void NetworkManager::Recycle(Queued&& q) {
    constexpr size_t kMostSpare = 8;
    if (q.messages.empty() || sSpare().size() >= kMostSpare) return;
    q.bodies.clear();
    q.messages.clear();
    q.next = 0;
    sSpare().push_back(std::move(q));
}

void NetworkManager::AddMessages(std::vector<uint8_t>& bodies, std::vector<MessageSpan>& messages) {
    if (messages.empty()) return;
    const size_t n = messages.size();
    std::lock_guard lock(Mutex());
    Queued& q = sEvents().emplace_back();
    q.bodies.swap(bodies);
    q.messages.swap(messages);
    sPending += n;
    if (!sSpare().empty()) {
        bodies.swap(sSpare().back().bodies);
        messages.swap(sSpare().back().messages);
        sSpare().pop_back();
    }
    bodies.clear();
    messages.clear();
}

bool NetworkManager::TakeEvent(Event& out) {
    std::lock_guard lock(Mutex());
    if (sEvents().empty()) return false;
    Queued& q = sEvents().front();
    --sPending;
    if (q.messages.empty()) {
        out = {q.code, std::move(q.buffer)};
        sEvents().pop_front();
        return true;
    }
    const MessageSpan& m = q.messages[q.next++];
    const uint8_t* p = q.bodies.data() + m.offset;
    // Positioned after the id (at the end when the body was too short to hold one).
    out = {m.id, std::make_shared<ByteBuffer>(std::vector<uint8_t>(p, p + m.size), std::min<size_t>(m.size, 2))};
    if (q.next == q.messages.size()) {
        Recycle(std::move(q));
        sEvents().pop_front();
    }
    return true;
}

size_t NetworkManager::PendingEvents() {
    std::lock_guard lock(Mutex());
    return sPending.load();
}

void NetworkManager::ClearEvents() {
    std::lock_guard lock(Mutex());
    sEvents().clear();
    sSpare().clear();
    sPending = 0;
}

void NetworkManager::SendConnect() { SocketClient::SendConnect(); }
void NetworkManager::SendMessage(std::shared_ptr<ByteBuffer> buffer) { SocketClient::SendMessage(std::move(buffer)); }
void NetworkManager::Logout() { SocketClient::Logout(); }
void NetworkManager::SendNetKey(uint32_t, uint32_t) {}

void NetworkManager::Update() {
    // Events queued while delivering (by a script or an I/O thread) go out in this frame too.
    // The queue is taken whole under the lock, which is never held while a script runs.
    if (sPending.load(std::memory_order_acquire) == 0) return;
    // Local: a script may destroy this component while it delivers.
    Batch batch;
    for (;;) {
        {
            std::lock_guard lock(Mutex());
            if (sEvents().empty()) return;
            batch.swap(sEvents());
            sPending = 0;
        }
        LuaFun::Fn fn = LuaFun::OnSocket();
        for (auto e = batch.cbegin(); fn && e != batch.cend();) {
            if (e->messages.empty()) {
                fn->Invoke(static_cast<int>(e->code), e->buffer);
                ++e;
                continue;
            }
            // The messages of reads queued one after another go out in one run.
            auto end = e;
            while (end != batch.cend() && !end->messages.empty()) ++end;
            DeliverMessages(*fn, e, end);
            e = end;
        }
        std::lock_guard lock(Mutex());
        for (Queued& e : batch) Recycle(std::move(e));
        batch.clear();
    }
}

// Each message becomes the scripts' own buffer over its body, positioned after the id (at
// the end when the body was too short to hold one).
void NetworkManager::DeliverMessages(engine::lua::LuaFunction& fn, Batch::const_iterator first,
                                     Batch::const_iterator last) {
    lua_State* L = fn.token()->state;
    if (!L) return;
    size_t count = 0;
    for (auto e = first; e != last; ++e) count += e->messages.size() - e->next;
    // The calls take the messages in order, one each, so a cursor finds them.
    struct {
        Batch::const_iterator entry;
        size_t index;
    } at{first, first->next};
    ScriptByteBuffer::PushMetatable(L);  // found once for the run, at index 1 of its calls
    fn.InvokeEach(
        count,
        [&at](lua_State* L, size_t) {
            while (at.index == at.entry->messages.size()) {
                ++at.entry;
                at.index = at.entry->next;
            }
            const Queued& e = *at.entry;
            const MessageSpan& m = e.messages[at.index++];
            lua_pushinteger(L, m.id);
            ScriptByteBuffer::PushReading(L, {e.bodies.data() + m.offset, m.size}, std::min<size_t>(m.size, 2), 1);
            return 2;
        },
        1);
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
engine::ClassRegistrar<NetworkManager, engine::MonoBehaviour> reg("NetworkManager", [](engine::ClassBuilder<NetworkManager>& c) {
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
