#pragma once
// The scripts' door to the network: connect, send and log-out requests go to the socket
// client, and every network event queued by it (on any thread) is handed to the script
// function "Network.OnSocket" once per frame, oldest first. Also a fire-and-forget GET.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Routine.h"
#include "src/net/ByteBuffer.h"
#include "src/startup/Manager.h"

namespace game {

class NetworkManager : public Manager<NetworkManager> {
public:
    const char* className() const override { return "NetworkManager"; }

    using Event = std::pair<int32_t, std::shared_ptr<ByteBuffer>>;

    // Callable from any thread.
    static void AddEvent(int32_t code, std::shared_ptr<ByteBuffer> data);
    // Appends the events together: no delivery can fall between them.
    static void AddEvents(std::vector<Event> events);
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
    static std::mutex& Mutex();
    static std::deque<Event>& sEvents();
};

}  // namespace game
