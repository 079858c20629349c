#pragma once
// The one TCP connection to the game server. Connect, send and log-out requests are
// queued and carried out once per frame on the main thread; connect, read and write
// completions run on the I/O thread and reach the scripts as network events. Frames are
// a 2-byte little-endian body length and the body; every frame after the first of a
// connection is encoded, and received frames are decoded while Const.NetStatus > 1.
//
// Each connect makes a new connection object with a generation number: completions of
// a connection that has been closed or replaced do nothing, so they can never close or
// report on its successor.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "engine/lua/NetCode.h"
#include "engine/net/TcpClient.h"
#include "src/net/ByteBuffer.h"
#include "src/net/FrameReceiver.h"
#include "src/net/NetworkManager.h"
#include "src/common/Manager.h"

namespace game {

enum class NetActionType { Connect = 0, Message = 1, Logout = 2 };

enum class Protocal : int32_t { Connect = -101, ConnectFail = -102, Exception = -103, Disconnect = -104 };

class SocketClient : public Manager<SocketClient> {
public:
    static constexpr int32_t MAX_READ = 8192;

    SocketClient();
    ~SocketClient() override;

    // Requests for the next frame (main thread).
    static void SendConnect();
    static void SendMessage(std::shared_ptr<ByteBuffer> buffer);
    static void Logout();
    // Drops requests still queued (a fresh process, for tests).
    static void ClearRequests();

    void Update() override;
    // Closes the connection; reports −104/−2005 "client.Close" when there was one.
    void Close();

    void ConnectServer(const std::string& host, int32_t port);
    void WriteMessage(std::span<const uint8_t> body);

    // True while a connection exists and has completed its connect.
    bool IsConnected() const;
    // Called while a connection's keys go in (tests slow it down to make both threads meet there).
    static void SetInstallKeysHook(std::function<void()> hook);

protected:
    void OnDestroyed() override;

private:
    struct Connection;
    struct DecodePolicy;
    void OnConnect(uint64_t generation, const std::string& error);
    void OnRead(uint64_t generation, const uint8_t* data, size_t count);
    // The failure path of a connection's completion: nothing when it is no longer current.
    void OnDisconnected(uint64_t generation, Protocal protocal, int16_t error, const std::string& msg);
    // The failure path on the main thread, for whatever connection is current.
    void OnDisconnected(Protocal protocal, int16_t error, const std::string& msg);
    static void InstallKeys(Connection& c);
    static NetworkManager::Event ErrorEvent(Protocal protocal, int16_t error, const std::string& msg);
    // Takes the current connection if it is `generation` (any when 0); caller holds mutex_.
    std::shared_ptr<Connection> TakeLocked(uint64_t generation);
    // Closes a connection taken out; the −104/−2005 event when there was one.
    std::vector<NetworkManager::Event> CloseTaken(std::shared_ptr<Connection> c);
    std::shared_ptr<Connection> Current() const;

    static std::deque<std::pair<NetActionType, std::shared_ptr<ByteBuffer>>>& _events();

    std::unique_ptr<engine::TcpService> service_;
    mutable std::mutex mutex_;  // guards client and the generation count
    std::shared_ptr<Connection> client;
    uint64_t generation_ = 0;
    // The receive accumulator: touched only by the current connection's read chain.
    FrameReceiver memStream;
    // The messages of the read being cut.
    std::vector<uint8_t> receivedBodies_;
    std::vector<NetworkManager::MessageSpan> received_;
};

}  // namespace game
