#pragma once
// The scripts' door to the network: connect, send and log-out requests go to the socket
// client, and every network event queued by it (on any thread) is handed to the script
// function "Network.OnSocket" once per frame, oldest first. Also a fire-and-forget GET.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/lua/LuaRuntime.h"
#include "src/net/ByteBuffer.h"
#include "src/common/Manager.h"
#include "src/net/FrameReceiver.h"

namespace game {

class NetworkManager : public Manager<NetworkManager> {
public:
    using Event = std::pair<int32_t, std::shared_ptr<ByteBuffer>>;

    // Callable from any thread.
    static void AddEvent(int32_t code, std::shared_ptr<ByteBuffer> data);
    // Appends the events together: no delivery can fall between them.
    static void AddEvents(std::vector<Event> events);
    // Messages received in one read: `bodies` holds their bodies side by side (ids included).
    // Their buffers are made on the main thread when they are delivered, straight from the
    // bodies. Takes the content of both vectors and leaves in them empty ones to fill next,
    // with room from an earlier delivery when there is one: blocks go round between the
    // reading thread and the main thread instead of being made for every read.
    using MessageSpan = game::MessageSpan;
    static void AddMessages(std::vector<uint8_t>& bodies, std::vector<MessageSpan>& messages);
    // Queued at the socket client, carried out in its next frame.
    void SendConnect();
    void SendMessage(std::shared_ptr<ByteBuffer> buffer);
    void Logout();
    // The codec keys are Const.SendKey and Const.RecvKey; this leaves them alone.
    void SendNetKey(uint32_t SendKey, uint32_t RecvKey);
    void HttpGet(const std::string& url);

    // The oldest queued event, if any (also what Update delivers).
    static bool TakeEvent(Event& out);
    static size_t PendingEvents();
    // Drops every queued event (a fresh process, for tests).
    static void ClearEvents();

    void Update() override;

protected:
    void OnDestroyed() override;

private:
    engine::Routine GetRoutine(std::string url);
    // A queued entry: one event with its buffer, or the messages of one read, delivered
    // straight from their bodies as the scripts' own buffers.
    struct Queued {
        int32_t code = 0;
        std::shared_ptr<ByteBuffer> buffer;
        std::vector<uint8_t> bodies;
        std::vector<MessageSpan> messages;  // empty for a single event
        size_t next = 0;                    // messages already taken one by one
    };
    using Batch = std::deque<Queued>;
    static std::mutex& Mutex();
    static Batch& sEvents();
    // Events in sEvents, each message counted; changed under the lock, read without it by
    // the frame that finds nothing to deliver.
    static std::atomic<size_t> sPending;
    // Delivered entries whose vectors the reading thread fills again (a few, for bounded memory).
    static std::vector<Queued>& sSpare();
    static void Recycle(Queued&& q);  // with the lock held
    // The messages of the entries [first, last), which all hold messages, in one run of calls.
    static void DeliverMessages(engine::lua::LuaFunction& fn, Batch::const_iterator first, Batch::const_iterator last);
};

}  // namespace game
