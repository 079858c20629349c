#pragma once
// A socket client on the real frame loop against the development game server on
// loopback. Events are taken from the network manager's queue as they arrive.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/scene/GameObject.h"
#include "src/net/ByteBuffer.h"
#include "src/net/NetworkManager.h"
#include "src/net/SocketClient.h"
#include "src/common/Const.h"
#include "src/storage/LogUtil.h"
#include "src/storage/PathUtil.h"
#include "tests/support/TestWorld.h"
#include "tools/gameserver/GameServer.h"

namespace net_testing {

struct Event {
    int32_t code;
    std::shared_ptr<game::ByteBuffer> buffer;
    // An error payload: the number and the text.
    std::pair<int16_t, std::string> Error() const {
        game::ByteBuffer copy(buffer->ToBytes(), 0);
        const int16_t e = copy.ReadShort();
        return {e, copy.ReadString()};
    }
};

class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        game::Const::Reset();
        game::NetworkManager::ClearEvents();
        game::SocketClient::ClearRequests();
        game::LogUtil::Create(game::PathUtil::LogPath());
    }
    void TearDown() override { game::LogUtil::Close(); }

    // Starts a development server and points the shared settings at it.
    gameserver::GameServer& Serve(gameserver::Options o = {}) {
        servers.push_back(std::make_unique<gameserver::GameServer>(o));
        std::string error;
        EXPECT_TRUE(servers.back()->Start(error)) << error;
        game::Const::SocketAddress = "127.0.0.1";
        game::Const::SocketPort = servers.back()->port();
        return *servers.back();
    }

    // Runs frames until `done` holds (checked after each frame), waiting for the I/O thread
    // in between; false after a generous real-time limit so a broken build cannot hang.
    bool Until(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            world.Frames(1);
            Take();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool UntilCount(size_t n) {
        return Until([&] { return events.size() >= n; });
    }
    // Lets the connection settle: frames for a while with nothing expected to change.
    void Settle(int ms = 100) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            world.Frames(1);
            Take();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void Take() {
        if (!takeEvents) return;
        game::NetworkManager::Event e;
        while (game::NetworkManager::TakeEvent(e)) events.push_back({e.first, e.second});
    }
    // Off where a network manager delivers the events itself: the fixture must not take
    // what the I/O thread queues between the manager's update and the check.
    bool takeEvents = true;
    std::vector<int32_t> Codes() const {
        std::vector<int32_t> out;
        for (const auto& e : events) out.push_back(e.code);
        return out;
    }

    static std::shared_ptr<game::ByteBuffer> Message(
        int16_t id, const std::function<void(game::ByteBuffer&)>& fill = {}) {
        auto b = std::make_shared<game::ByteBuffer>();
        b->WriteShort(id);
        if (fill) fill(*b);
        return b;
    }
    void Send(int16_t id, const std::function<void(game::ByteBuffer&)>& fill = {}) {
        game::SocketClient::SendMessage(Message(id, fill));
    }

    // Connects and waits for −101.
    void Connect() {
        const size_t before = events.size();
        game::SocketClient::SendConnect();
        ASSERT_TRUE(Until([&] { return events.size() > before; }));
        ASSERT_EQ(events.back().code, -101);
    }
    // Logs in as the demo scripts do; with `decode`, turns on decoding of received frames.
    void Login(bool decode = true) {
        const size_t before = events.size();
        Send(gameserver::kLogin, [](game::ByteBuffer& b) { b.WriteString("tester"); });
        ASSERT_TRUE(Until([&] { return events.size() > before; }));
        Event& e = events.back();
        ASSERT_EQ(e.code, gameserver::kLogin);
        EXPECT_EQ(e.buffer->ReadInt(), 0);
        game::Const::SendKey = e.buffer->ReadUInt();
        game::Const::RecvKey = e.buffer->ReadUInt();
        EXPECT_EQ(e.buffer->ReadString(), "welcome tester");
        if (decode) game::Const::NetStatus = 2;
    }

    std::string NetLog() const {
        std::ifstream in(game::LogUtil::NetPath(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    testing_support::TestWorld world;
    std::vector<std::unique_ptr<gameserver::GameServer>> servers;
    game::SocketClient* client =
        engine::GameObject::Create("GameManager")->AddComponent<game::SocketClient>();
    std::vector<Event> events;
};

}  // namespace net_testing
