/*
 * Runs the socket client against a server over loopback TCP and checks the ordered list of events
 * it reports. A test usually starts a server with Serve, opens the connection with Connect,
 * exchanges keys with Login, sends messages, then waits with Until or UntilCount before it reads
 * `events` by index. After a successful connect and login, events[0] is -101 and events[1] the
 * login answer, which is why later indices start at 2. Address, port, keys and decoding status
 * live in the shared Const values, so a test that bypasses Connect or Login sets them itself
 * before sending. Settle gives unwanted extra events time to show up before the exact count is
 * checked.
 */
#include <sys/socket.h>

#include <asio.hpp>
#include <cstring>
#include <filesystem>

#include "engine/lua/NetCode.h"
#include "src/net/IPv6SupportMidleware.h"
#include "tests/net/NetFixture.h"

using namespace game;
using net_testing::Event;
using net_testing::NetTest;

namespace {
using CodeList = std::vector<int32_t>;

class SocketClientThreaded : public NetTest {};

// An empty `text` skips the message comparison, for errors whose wording depends on the system;
// the code and the error number are still compared.
void ExpectError(const Event& e, int32_t code, int16_t error, const std::string& text) {
    EXPECT_EQ(e.code, code);
    auto [n, msg] = e.Error();
    EXPECT_EQ(n, error);
    if (!text.empty()) {
        EXPECT_EQ(msg, text);
    }
}

// The descriptor of this process's TCP socket that runs from `local` to `remote`, or -1.
int SocketBetween(const asio::ip::tcp::endpoint& local, const asio::ip::tcp::endpoint& remote) {
    // Fills `out` with the far or the near address of `fd`. It returns false instead of throwing,
    // so the scan can pass over descriptors that are no use.
    auto endpoint = [](int fd, bool far, asio::ip::tcp::endpoint& out) {
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        auto* a = reinterpret_cast<sockaddr*>(&address);
        // Both calls fail on files, pipes and other non-sockets, and getpeername also fails on a
        // listening socket, so only connected sockets get through both lookups.
        if ((far ? ::getpeername(fd, a, &size) : ::getsockname(fd, a, &size)) != 0) return false;
        // Unix domain sockets pass the call above, but their addresses do not belong in a TCP
        // endpoint.
        if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return false;
        // `size` now holds the length the kernel wrote, 16 bytes for IPv4 or 28 for IPv6, and both
        // fit the endpoint's storage.
        std::memcpy(out.data(), &address, size);
        out.resize(size);
        return true;
    };
    // Linux lists the open descriptors here as entries named by number, so stoi can parse each
    // name. The descriptor used for the listing appears too and is dropped because it is not a
    // socket.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        asio::ip::tcp::endpoint near, far;
        // Direction matters because both ends can be in this process. With a client on port 50000
        // and a server on 40000, the client's socket matches (50000, 40000), while the accepted
        // one has the same pair reversed.
        if (endpoint(fd, false, near) && endpoint(fd, true, far) && near == local && far == remote) return fd;
    }
    return -1;
}
}  // namespace

TEST_F(SocketClientThreaded, EveryByteBufferTypeMakesTheRoundTripThroughTheCodedPath) {
    Serve();
    Connect();
    Login();  // the login was the plain first frame; what follows is coded both ways
    // Holds a two-byte and a three-byte character, so it is 10 bytes long for 8 characters. A
    // length counted in characters would fail the size check below.
    const std::string utf8 = "h\xC3\xA9llo \xE2\x9C\x93";
    // The explicit length is needed because the data starts with a zero byte, at which a plain C
    // string would end.
    const std::string bytes("\x00\x01\xFF\x7F", 4);
    Send(gameserver::kEcho, [&](ByteBuffer& b) {
        b.WriteByte(250);
        b.WriteSByte(-5);
        b.WriteShort(-12345);
        b.WriteUShort(54321);
        b.WriteInt(-2000000000);
        b.WriteUInt(4000000000u);
        b.WriteLong(-9000000000000000000LL);
        b.WriteFloat(1.5f);
        b.WriteDouble(-2.25e300);
        b.WriteString(utf8);
        b.WriteStringWithLength("abc");
        // WriteBytes puts a two-byte length before the data, while WriteBytesWithLength adds none.
        // The reads below mirror this: ReadBytes finds its own length, and ReadBytesWithLen has to
        // be told 4.
        b.WriteBytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        b.WriteBytesWithLength(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        b.WriteString("");
    });
    ASSERT_TRUE(Until([&] { return events.size() >= 2 && events.back().code == gameserver::kEcho; }));
    ByteBuffer& r = *events.back().buffer;
    // The two-byte message id has already been read, so the payload starts at offset 2.
    ASSERT_EQ(r.position(), 2u);
    // The fixed-size part is 36 bytes with the id, the UTF-8 string takes 12, "abc" 3, the counted
    // bytes 6, the plain bytes 4 and the empty string 2, which makes 63.
    ASSERT_EQ(r.Len(), 2u + 1 + 1 + 2 + 2 + 4 + 4 + 8 + 4 + 8 + (2 + utf8.size()) + 3 + (2 + 4) + 4 + 2);
    EXPECT_EQ(r.ReadByte(), 250);
    EXPECT_EQ(r.ReadSByte(), -5);
    EXPECT_EQ(r.ReadShort(), -12345);
    EXPECT_EQ(r.ReadUShort(), 54321);
    EXPECT_EQ(r.ReadInt(), -2000000000);
    EXPECT_EQ(r.ReadUInt(), 4000000000u);
    EXPECT_EQ(r.ReadLong(), -9000000000000000000LL);
    // Exact comparison is right here: 1.5 has an exact float form, and the bytes should come back
    // unchanged.
    EXPECT_EQ(r.ReadFloat(), 1.5f);
    EXPECT_EQ(r.ReadDouble(), -2.25e300);
    EXPECT_EQ(r.ReadString(), utf8);
    EXPECT_EQ(r.ReadStringWithLen(3), "abc");
    auto counted = r.ReadBytes();
    EXPECT_EQ(std::string(counted.begin(), counted.end()), bytes);
    auto plain = r.ReadBytesWithLen(4);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), bytes);
    EXPECT_EQ(r.ReadString(), "");
    EXPECT_EQ(r.remaining(), 0u);
}

TEST_F(SocketClientThreaded, WithDecodingOffRepliesAreReadPlainWhileSendsStayCoded) {
    gameserver::Options o;
    o.plainReplies = true;
    Serve(o);
    Connect();
    // Passing false leaves decoding off on the client, to match a server that answers in plain
    // form.
    Login(false);
    for (int i = 1; i <= 3; ++i) Send(gameserver::kPing, [&](ByteBuffer& b) { b.WriteInt(i * 7); });
    // Six events: the connect, the login answer, the battle message and three pings. With i
    // starting at 1, the pings sit at events[3] to events[5].
    ASSERT_TRUE(UntilCount(6));
    EXPECT_EQ(events[2].code, gameserver::kBattle);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(events[2 + i].code, gameserver::kPing);
        EXPECT_EQ(events[2 + i].buffer->ReadInt(), i * 7) << "the server read the coded pings";
    }
}

TEST_F(SocketClientThreaded, TwoHundredMessagesOfOneFrameArriveIntactAndInOrder) {
    Serve();
    Connect();
    Login();
    for (int i = 0; i < 200; ++i) {
        // The lambda captures `i` by reference, so it relies on Send running it before the loop
        // moves on.
        Send(gameserver::kEcho, [&](ByteBuffer& b) {
            // Sizes run from 1 to 4000 and jump about: i = 0 gives 1, i = 10 gives 3971, i = 11
            // wraps to 368. The check below repeats this formula, so change both together.
            const size_t n = 1 + (static_cast<size_t>(i) * 397) % 4000;
            std::vector<uint8_t> body(n);
            // The pattern starts at the message number and wraps at 256, so bytes shifted or taken
            // from a neighbouring message do not match.
            for (size_t k = 0; k < n; ++k) body[k] = static_cast<uint8_t>(i + k);
            b.WriteInt(i);
            b.WriteBytesWithLength(body);
        });
    }
    ASSERT_TRUE(Until([&] { return events.size() >= 203; }));  // −101, login, battle, 200 echoes
    int seen = 0;
    for (const Event& e : events) {
        if (e.code != gameserver::kEcho) continue;
        // Asserting the index first stops the test at the first lost or swapped message, before
        // the body is read with the wrong length.
        ASSERT_EQ(e.buffer->ReadInt(), seen);
        const size_t n = 1 + (static_cast<size_t>(seen) * 397) % 4000;
        auto body = e.buffer->ReadBytesWithLen(static_cast<uint16_t>(n));
        ASSERT_EQ(body.size(), n);
        for (size_t k = 0; k < n; ++k) ASSERT_EQ(body[k], static_cast<uint8_t>(seen + k));
        ++seen;
    }
    EXPECT_EQ(seen, 200);
}

TEST_F(SocketClientThreaded, FramesSplitByteByByteAreEachDeliveredOnce) {
    gameserver::Options o;
    o.split = true;
    Serve(o);
    Connect();
    Login();
    for (int i = 0; i < 20; ++i) Send(gameserver::kChat, [&](ByteBuffer& b) { b.WriteString("line " + std::to_string(i)); });
    // Connect, login answer and battle message make three events, and the 20 chat lines bring the
    // total to 23.
    ASSERT_TRUE(UntilCount(23));
    // The count has already been reached, so the extra wait is there only to let a frame delivered
    // twice appear.
    Settle();
    ASSERT_EQ(events.size(), 23u) << "nothing duplicated";
    EXPECT_EQ(events[2].code, gameserver::kBattle);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(events[3 + i].code, gameserver::kChat);
        EXPECT_EQ(events[3 + i].buffer->ReadString(), "tester: line " + std::to_string(i));
    }
}

TEST_F(SocketClientThreaded, ABurstOfCoalescedFramesIsDeliveredCompleteAndInOrder) {
    Serve();
    Connect();
    Login();
    // The first number is how many messages the server sends back, the second the length of each.
    Send(gameserver::kBurst, [](ByteBuffer& b) {
        b.WriteInt(5000);
        b.WriteInt(64);
    });
    ASSERT_TRUE(Until([&] { return events.size() >= 5003; }));
    int next = 0;
    for (const Event& e : events) {
        if (e.code != gameserver::kBurst) continue;
        // The 64 bytes include the two-byte id and the four-byte index.
        EXPECT_EQ(e.buffer->Len(), 64u);
        ASSERT_EQ(e.buffer->ReadInt(), next++);
    }
    EXPECT_EQ(next, 5000);
}

TEST_F(SocketClientThreaded, ABurstRightAfterTheLoginAnswerIsReadInTheSameReads) {
    gameserver::Options o;
    o.burst = 300;
    o.plainReplies = true;  // a client that never decodes gets its burst at once, plain
    Serve(o);
    Connect();
    // The login is sent by hand because Login() would also switch the client to coded traffic,
    // which this test avoids.
    Send(gameserver::kLogin, [](ByteBuffer& b) { b.WriteString("tester"); });
    ASSERT_TRUE(UntilCount(302));
    EXPECT_EQ(events[1].code, gameserver::kLogin);
    for (size_t i = 2; i < events.size(); ++i) {
        ASSERT_EQ(events[i].code, gameserver::kPush);
        // The server numbers its pushes from 1, so events[2] carries 1 and events[301] carries
        // 300.
        EXPECT_EQ(events[i].buffer->ReadUInt(), i - 1);
    }
}

TEST_F(SocketClientThreaded, ABurstAfterLoginArrivesIntactOnceTheClientCodes) {
    gameserver::Options o;
    o.burst = 300;
    Serve(o);
    Connect();
    Login();  // the keys from the answer, and decoding on, as the scripts do
    Settle();
    ASSERT_EQ(events.size(), 2u) << "nothing follows the login answer before the client codes";
    Send(gameserver::kPing, [](ByteBuffer& b) { b.WriteInt(7); });
    // Connect and login, the battle message, 300 pushes and the ping answer: 304 events. The
    // pushes fill indices 3 to 302, leaving the answer at 303.
    ASSERT_TRUE(UntilCount(2 + 1 + 300 + 1));
    EXPECT_EQ(events[2].code, gameserver::kBattle);
    for (size_t i = 0; i < 300; ++i) {
        ASSERT_EQ(events[3 + i].code, gameserver::kPush) << i;
        EXPECT_EQ(events[3 + i].buffer->ReadUInt(), i + 1);
        EXPECT_EQ(events[3 + i].buffer->ReadString(), "burst");
    }
    EXPECT_EQ(events[303].code, gameserver::kPing);
    EXPECT_EQ(events[303].buffer->ReadInt(), 7);
}

// Odd frames straight from the server: a zero-length body, a body shorter than its id, an
// empty message, and a lone empty frame that waits for more bytes.
TEST_F(SocketClientThreaded, ShortBodiesGiveIdZeroAndALoneEmptyFrameWaits) {
    Serve();
    Connect();
    const std::vector<uint8_t> raw = {0x00, 0x00, 0x01, 0x00, 0x07, 0x02, 0x00, 0x05, 0x00, 0x00, 0x00};
    // The server writes these bytes back as they are, without adding a frame of its own, so the
    // test controls the headers exactly.
    Send(gameserver::kRaw, [&](ByteBuffer& b) { b.WriteBytesWithLength(raw); });
    ASSERT_TRUE(UntilCount(4));
    Settle();
    EXPECT_EQ(Codes(), (CodeList{-101, 0, 0, 5})) << "the trailing empty frame is not yet parsed";
    EXPECT_EQ(events[1].buffer->Len(), 0u);
    // One byte is too short for an id, so the code falls back to 0, but the buffer still keeps the
    // byte.
    EXPECT_EQ(events[2].buffer->Len(), 1u);
    EXPECT_EQ(events[3].buffer->remaining(), 0u);
    // Trying to read an id from a body that is too short leaves this message in the console.
    EXPECT_TRUE(world.console().Contains(ByteBuffer::kEndOfStream));
    // The next frame is coded with the keys the server would have handed out at login.
    Const::SendKey = gameserver::Options{}.sendKey;
    Send(gameserver::kRaw, [&](ByteBuffer& b) { b.WriteBytesWithLength(std::vector<uint8_t>{0x02, 0x00, 0x09, 0x00}); });
    ASSERT_TRUE(UntilCount(6));
    EXPECT_EQ(Codes(), (CodeList{-101, 0, 0, 5, 0, 9})) << "the empty frame, then the next one";
}

TEST_F(SocketClientThreaded, AMessageWhoseIdIsAConnectionCodeArrivesWithThatCode) {
    Serve();
    Connect();
    // The id is a signed 16-bit number with its low byte first: 0xFF9A is 65434, and 65434 - 65536
    // = -102, the same code a failed connect reports.
    Send(gameserver::kRaw, [&](ByteBuffer& b) { b.WriteBytesWithLength(std::vector<uint8_t>{0x02, 0x00, 0x9A, 0xFF}); });
    ASSERT_TRUE(UntilCount(2));
    EXPECT_EQ(events[1].code, -102);
    // The buffer is empty after the id, unlike a real connection error, which carries a number and
    // a text.
    EXPECT_EQ(events[1].buffer->remaining(), 0u);
}

TEST_F(SocketClientThreaded, AConnectToAClosedPortFailsWithTheConnectCompletionError) {
    uint16_t port;
    {
        // This server exists only to find a port that can be used. It is destroyed at the end of
        // the block, so nothing listens there when the client connects.
        gameserver::GameServer probe({});
        std::string error;
        ASSERT_TRUE(probe.Start(error));
        port = probe.port();
    }
    Const::SocketAddress = "127.0.0.1";
    Const::SocketPort = port;
    SocketClient::SendConnect();
    ASSERT_TRUE(UntilCount(2));
    // The client's close is reported before the reason, even though the connection was never
    // established.
    ExpectError(events[0], -104, -2005, "client.Close");
    ExpectError(events[1], -102, -1001, "Connection refused");
    EXPECT_NE(NetLog().find("Connect:127.0.0.1 " + std::to_string(port)), std::string::npos);
    EXPECT_FALSE(world.console().Contains("client.Close")) << "it was never connected";
}

TEST_F(SocketClientThreaded, AHostNameThatDoesNotResolveFailsTheConnect) {
    // The .invalid ending is reserved and does not resolve in public DNS.
    Const::SocketAddress = "no-such-host.invalid";
    Const::SocketPort = 7000;
    SocketClient::SendConnect();
    ASSERT_TRUE(UntilCount(2));
    ExpectError(events[0], -104, -2005, "client.Close");
    ExpectError(events[1], -102, -1001, "");
    // The resolver's wording varies between systems, so the text only has to be present.
    EXPECT_FALSE(events[1].Error().second.empty());
}

TEST_F(SocketClientThreaded, APortOutOfRangeFailsBeforeTheConnectStarts) {
    Const::SocketAddress = "127.0.0.1";
    // Ports end at 65535. The error is -1000 rather than the -1001 of an attempted connect, and no
    // close event comes before it.
    Const::SocketPort = 70000;
    SocketClient::SendConnect();
    ASSERT_TRUE(UntilCount(1));
    Settle(50);
    ASSERT_EQ(events.size(), 1u) << "no client existed yet";
    ExpectError(events[0], -102, -1000, "");
}

TEST_F(SocketClientThreaded, APeerThatClosesGivesClientCloseThenBytesRead) {
    gameserver::Options o;
    // The login and the ping below are the two messages after which the server closes.
    o.closeAfter = 2;
    Serve(o);
    Connect();
    Login();
    Send(gameserver::kPing, [](ByteBuffer& b) { b.WriteInt(1); });
    ASSERT_TRUE(UntilCount(4));
    Settle();
    ASSERT_EQ(events.size(), 4u);
    ExpectError(events[2], -104, -2005, "client.Close");
    // An orderly close by the peer is -104 with -2000; the reset in the next test is -103 with
    // -2001.
    ExpectError(events[3], -104, -2000, "bytesRead < 1");
    EXPECT_TRUE(world.console().Contains("client.Close")) << "the client was connected";
    EXPECT_FALSE(client->IsConnected());
}

TEST_F(SocketClientThreaded, AResetConnectionGivesTheReadFailure) {
    gameserver::Options o;
    o.resetAfter = 1;
    Serve(o);
    Connect();
    Send(gameserver::kLogin, [](ByteBuffer& b) { b.WriteString("tester"); });
    // No login answer is among the three events: the connect is followed directly by the close and
    // the read failure.
    ASSERT_TRUE(UntilCount(3));
    ExpectError(events[1], -104, -2005, "client.Close");
    ExpectError(events[2], -103, -2001, "Connection reset by peer");
}

// The client's own socket has its sending side shut while the connection is live: the next
// write is refused by the stack, and the outstanding read, facing a peer that neither sends
// nor closes, has nothing to notice. So the write is the first failure, every time.
TEST_F(SocketClientThreaded, AFailedWriteGivesClientCloseThenTheWriteFailureAndNothingAfter) {
    asio::io_context io;
    // Port 0 lets the system pick a free port, which is read back below. A bare acceptor replaces
    // the usual server so the test decides when the peer reads, writes and closes.
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    Const::SocketAddress = "127.0.0.1";
    Const::SocketPort = acceptor.local_endpoint().port();
    Connect();
    asio::ip::tcp::socket peer(io);
    acceptor.accept(peer);  // the connect has completed: it waits in the backlog
    // The read below runs inside a polled condition. A blocking read would stall the loop that
    // also lets the client make progress.
    peer.non_blocking(true);

    // A first frame goes through, so the write that fails is one of a working connection.
    auto ping = [](int32_t n) { return Message(gameserver::kPing, [n](ByteBuffer& b) { b.WriteInt(n); }); };
    // BuildFrame gives the plain form, which fits because the first frame on a connection is sent
    // uncoded.
    const std::vector<uint8_t> first = BuildFrame(ping(5)->ToBytes());
    SocketClient::SendMessage(ping(5));
    std::vector<uint8_t> got;
    ASSERT_TRUE(Until([&] {
        uint8_t chunk[64];
        asio::error_code ec;
        const size_t n = peer.read_some(asio::buffer(chunk), ec);
        // A read may return only part of the frame, or nothing with an error set, in which case n
        // is 0 and nothing is added.
        got.insert(got.end(), chunk, chunk + n);
        return got.size() >= first.size();
    }));
    EXPECT_EQ(got, first);

    // The peer's remote end is the client's local end, so the two are passed in swapped order to
    // find the client's socket.
    const int fd = SocketBetween(peer.remote_endpoint(), peer.local_endpoint());
    ASSERT_GE(fd, 0) << "the client's socket";
    ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);
    // Nonzero keys are set so that the zeros checked below prove the failure cleared them.
    Const::SendKey = 77;
    Const::RecvKey = 78;
    SocketClient::SendMessage(ping(6));
    ASSERT_TRUE(UntilCount(2));
    ASSERT_EQ(events.size(), 3u) << "the close and the failure arrive in one frame";
    ExpectError(events[1], -104, -2005, "client.Close");
    ExpectError(events[2], -103, -2002, "Broken pipe");
    EXPECT_FALSE(client->IsConnected());
    EXPECT_EQ(Const::SendKey.load(), 0u);
    EXPECT_EQ(Const::RecvKey.load(), 0u);
    const std::string log = NetLog();
    size_t writes = 0;
    // The line ending right after the name keeps "WriteMessage Fail" lines out of the count, and
    // searching from at + 1 moves past the last match.
    for (size_t at = log.find("]WriteMessage\r\n"); at != std::string::npos;
         at = log.find("]WriteMessage\r\n", at + 1))
        ++writes;
    EXPECT_EQ(writes, 2u) << log;
    EXPECT_EQ(log.find("WriteMessage Fail"), std::string::npos) << "both sends were made";
    EXPECT_FALSE(world.console().Contains("client.Close")) << "the failed write had ended the connection";

    // The peer answers and goes: the closed connection's read reports none of it.
    asio::error_code ignored;
    const std::vector<uint8_t> answer = BuildFrame(ping(6)->ToBytes());
    // The client may already have closed its end, so an error here is expected and does not
    // matter.
    asio::write(peer, asio::buffer(answer), ignored);
    peer.close(ignored);
    Settle();
    EXPECT_EQ(events.size(), 3u);
    // The client is gone: a send now fails alone, with no second close.
    SocketClient::SendMessage(ping(7));
    ASSERT_TRUE(UntilCount(4));
    Settle(50);
    ASSERT_EQ(events.size(), 4u);
    // The number is -2003, a send with no connected client, not the -2002 of a write that the
    // stack refused.
    ExpectError(events[3], -103, -2003, "WriteMessage Fail");
}

TEST_F(SocketClientThreaded, APeerClosingMidFrameDeliversNothingOfThatFrame) {
    gameserver::Options o;
    o.truncate = true;
    Serve(o);
    Connect();
    Send(gameserver::kLogin, [](ByteBuffer& b) { b.WriteString("tester"); });
    ASSERT_TRUE(UntilCount(3));
    Settle();
    // The partial login answer gives no event; the stream's end produces only the close and the
    // read result.
    EXPECT_EQ(Codes(), (CodeList{-101, -104, -104}));
    ExpectError(events[2], -104, -2000, "bytesRead < 1");
}

TEST_F(SocketClientThreaded, AHeaderAnnouncingMoreThanArrivesWaitsWithoutDelivering) {
    Serve();
    Connect();
    // The header announces 65535 bytes and only three follow, so the frame stays incomplete.
    Send(gameserver::kRaw, [&](ByteBuffer& b) { b.WriteBytesWithLength(std::vector<uint8_t>{0xFF, 0xFF, 1, 2, 3}); });
    // Nothing is expected to arrive, so there is no event to wait for and the test has to let time
    // pass.
    Settle(200);
    EXPECT_EQ(Codes(), (CodeList{-101}));
    EXPECT_TRUE(client->IsConnected());
}

TEST_F(SocketClientThreaded, SendingWithoutAClientFailsWithWriteMessageFail) {
    Send(gameserver::kPing);
    ASSERT_TRUE(UntilCount(1));
    ExpectError(events[0], -103, -2003, "WriteMessage Fail");
    const std::string log = NetLog();
    // The attempt is logged before the failure. The line ending makes this search match the
    // attempt alone.
    EXPECT_NE(log.find("WriteMessage\r\n"), std::string::npos);
    EXPECT_NE(log.find("WriteMessage Fail\r\n"), std::string::npos);
}

TEST_F(SocketClientThreaded, ASendInTheFrameOfTheConnectFindsNoConnectedClient) {
    Serve();
    SocketClient::SendConnect();
    // No frame runs between the two calls, so the connect cannot have completed. The failed send
    // also drops the pending client, and no -101 follows.
    Send(gameserver::kPing);
    ASSERT_TRUE(UntilCount(2));
    Settle();
    ASSERT_EQ(events.size(), 2u) << "the connect was abandoned with its client";
    ExpectError(events[0], -104, -2005, "client.Close");
    ExpectError(events[1], -103, -2003, "WriteMessage Fail");
}

TEST_F(SocketClientThreaded, AnOversizedBodyIsRefusedAndNoByteOfItLeaves) {
    auto& server = Serve();
    Connect();
    Login();
    const uint64_t before = server.framesReceived();
    // The length field has two bytes and can announce at most 65535, while this body needs 70002
    // with its id.
    SocketClient::SendMessage(Message(gameserver::kEcho, [](ByteBuffer& b) { b.WriteBytesWithLength(std::vector<uint8_t>(70000, 0x41)); }));
    ASSERT_TRUE(UntilCount(4));
    ExpectError(events[2], -104, -2005, "client.Close");
    ExpectError(events[3], -103, -2003, "WriteMessage Fail");
    Settle();
    // An unchanged frame count shows that not even a shortened frame was sent.
    EXPECT_EQ(server.framesReceived(), before);
    EXPECT_NE(NetLog().find("WriteMessage Fail"), std::string::npos);
}

TEST_F(SocketClientThreaded, LogoutClosesWithOneEventAndLogs) {
    Serve();
    Connect();
    SocketClient::Logout();
    ASSERT_TRUE(UntilCount(2));
    Settle();
    ASSERT_EQ(events.size(), 2u);
    ExpectError(events[1], -104, -2005, "client.Close");
    EXPECT_TRUE(world.console().Contains("client.Close"));
    EXPECT_NE(NetLog().find("Logout\r\n"), std::string::npos);
    // Logging out clears the key, so the next connection does not start with the old one.
    EXPECT_EQ(Const::SendKey.load(), 0u);
    SocketClient::Logout();
    Settle(50);
    EXPECT_EQ(events.size(), 2u) << "a logout without a client reports nothing";
}

TEST_F(SocketClientThreaded, TwoConnectsInOneFrameGiveOneConnectionThatWorks) {
    Serve();
    SocketClient::SendConnect();
    SocketClient::SendConnect();
    ASSERT_TRUE(UntilCount(1));
    Settle();
    // The second connect replaces the first without a close or error event, so a single -101
    // remains.
    EXPECT_EQ(Codes(), (CodeList{-101}));
    Login();
    EXPECT_EQ(Codes(), (CodeList{-101, gameserver::kLogin}));
}

TEST_F(SocketClientThreaded, ReplacingALiveConnectionReportsNothingForTheOldOne) {
    Serve();
    Connect();
    Login();
    Const::NetStatus = 0;  // the new connection's login answer comes plain
    Connect();
    Settle();
    EXPECT_EQ(Codes(), (CodeList{-101, gameserver::kLogin, -101})) << "no −104 or −103 from the first";
    Login();
    Send(gameserver::kPing, [](ByteBuffer& b) { b.WriteInt(42); });
    ASSERT_TRUE(Until([&] { return events.back().code == gameserver::kPing; }));
    EXPECT_EQ(events.back().buffer->ReadInt(), 42);
}

TEST_F(SocketClientThreaded, AReconnectStartsWithAnEmptyAccumulator) {
    gameserver::Options cut;
    cut.truncate = true;  // 3 bytes of a 10-byte frame, then the end
    Serve(cut);
    Connect();
    Send(gameserver::kLogin, [](ByteBuffer& b) { b.WriteString("tester"); });
    ASSERT_TRUE(UntilCount(3));
    Serve();  // a working server on another port
    Connect();
    Login();
    Settle();
    // Had the three leftover bytes been kept, they would be read as the start of the new login
    // answer and its frame would not parse.
    EXPECT_EQ(Codes(), (CodeList{-101, -104, -104, -101, gameserver::kLogin}));
}

TEST_F(SocketClientThreaded, CodedTrafficBothWaysAtOnceStaysInStep) {
    gameserver::Options o;
    // Frequent pushes keep the server coding while the pings are coded the other way, so a state
    // mixed up between directions would garble one of them.
    o.pushIntervalMs = 1;
    Serve(o);
    Connect();
    Login();
    for (int i = 1; i <= 100; ++i) Send(gameserver::kPing, [&](ByteBuffer& b) { b.WriteInt(i); });
    int pongs = 0;
    ASSERT_TRUE(Until([&] {
        // Several answers may arrive between polls, so the scan repeats until none is unread.
        // Position 2 marks an unread answer: ReadInt moves it to 6, so no answer is counted twice.
        for (; pongs < 100;) {
            bool found = false;
            for (const Event& e : events)
                if (e.code == gameserver::kPing && e.buffer->position() == 2) {
                    EXPECT_EQ(e.buffer->ReadInt(), ++pongs);
                    found = true;
                    break;
                }
            if (!found) break;
        }
        return pongs == 100;
    }));
    for (const Event& e : events) {
        // A stream that lost step would decode to arbitrary ids. The check relies on kLogin and
        // kPush being the ends of the server's range of codes.
        EXPECT_TRUE(e.code == -101 || (e.code >= gameserver::kLogin && e.code <= gameserver::kPush)) << e.code;
        if (e.code == gameserver::kPush) {
            // The counter is read only to move on to the string behind it.
            e.buffer->ReadUInt();
            EXPECT_EQ(e.buffer->ReadString(), "server push");
        }
    }
}

TEST_F(SocketClientThreaded, AnIPv6AddressIsReachedOverIPv6) {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io);
    asio::error_code ec;
    acceptor.open(asio::ip::tcp::v6(), ec);
    // Each step runs only if the one before it succeeded, so `ec` keeps the first error and a
    // machine without IPv6 skips the test instead of failing it.
    if (!ec) acceptor.bind({asio::ip::make_address("::1"), 0}, ec);
    if (!ec) acceptor.listen(4, ec);
    if (ec) GTEST_SKIP() << "no IPv6 loopback here: " << ec.message();
    Const::SocketAddress = "::1";
    Const::SocketPort = acceptor.local_endpoint().port();
    SocketClient::SendConnect();
    // Nothing calls accept: the system completes the handshake in the backlog, which is enough for
    // the client to report success.
    ASSERT_TRUE(UntilCount(1));
    EXPECT_EQ(events[0].code, -101);
}

TEST(IPv6SupportMidleware, TheProbeKeepsNamesAndIPv4AndTakesIPv6Literals) {
    struct Case {
        const char* host;
        const char* ip;
        engine::AddressFamily family;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", engine::AddressFamily::InterNetwork},
        {"game.example.com", "game.example.com", engine::AddressFamily::InterNetwork},
        {"::1", "::1", engine::AddressFamily::InterNetworkV6},
        {"", "", engine::AddressFamily::InterNetwork},
    };
    for (const auto& c : cases) {
        // "unset" matches no expected address, so a probe that left the output alone would fail.
        // The family likewise starts at the value that is wrong for three of the four cases.
        std::string ip = "unset";
        engine::AddressFamily family = engine::AddressFamily::InterNetworkV6;
        IPv6SupportMidleware::getIPType(c.host, "7000", ip, family);
        EXPECT_EQ(ip, c.ip) << c.host;
        EXPECT_EQ(family, c.family) << c.host;
    }
    // The result joins the address and its family in one string, separated by "&&".
    EXPECT_EQ(IPv6SupportMidleware::GetIPv6("10.0.0.1", "1"), "10.0.0.1&&ipv4");
}

// The first decoded header (I/O thread) and the first encoded send (main thread) meet while
// the keys go in slowly: the keys go in once and both directions use them.
TEST_F(SocketClientThreaded, KeysGoInOnceWhenTheFirstDecodeAndTheFirstEncodeMeet) {
    // The hook may run on the I/O thread or the main thread, so the counter is atomic.
    std::atomic<int> installs{0};
    SocketClient::SetInstallKeysHook([&] {
        ++installs;
        // The pause keeps the installation open long enough for the other thread to reach it.
        // Without the pause the two would seldom meet.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    const gameserver::Options keys;
    auto& server = Serve();
    Connect();
    // No login takes place here, so the keys and the status that turns decoding on are set by
    // hand.
    Const::SendKey = keys.sendKey;
    Const::RecvKey = keys.recvKey;
    Const::NetStatus = 2;
    // A coded frame the way the server codes for this client, sent back as raw bytes.
    engine::lua::NetCode serverSide;
    // The keys are crossed: the server codes with what the client receives with, and the other way
    // round.
    serverSide.SetKey(keys.recvKey, keys.sendKey);
    ByteBuffer body;
    body.WriteShort(gameserver::kChat);
    body.WriteString("coded");
    std::vector<uint8_t> frame = BuildFrame(body.ToBytes());
    // The whole frame is coded in place, length header included, because the client decodes the
    // header too.
    serverSide.Encode(frame.data(), frame.data(), frame.size());
    Send(gameserver::kRaw, [&](ByteBuffer& b) { b.WriteBytesWithLength(frame); });  // first frame: plain
    world.Frames(1);
    Send(gameserver::kPing, [](ByteBuffer& b) { b.WriteInt(3); });  // second frame: coded
    ASSERT_TRUE(UntilCount(2));
    ASSERT_TRUE(Until([&] { return server.messagesUnderstood() >= 2; }));
    // The hook refers to the local counter, so it has to be removed before the test returns.
    SocketClient::SetInstallKeysHook(nullptr);
    EXPECT_EQ(installs.load(), 1);
    EXPECT_EQ(events[1].code, gameserver::kChat);
    EXPECT_EQ(events[1].buffer->ReadString(), "coded");
    EXPECT_EQ(server.messagesUnderstood(), 2u) << "the server read the coded ping";
}

TEST_F(SocketClientThreaded, DestroyingTheClientClosesItsConnectionWithOneEvent) {
    Serve();
    Connect();
    engine::DestroyImmediate(client->gameObject());
    // The object is gone once DestroyImmediate returns, so the fixture must not keep a pointer to
    // it.
    client = nullptr;
    // Events are collected without a wait: the close has to be reported by the destruction itself,
    // not by a later read.
    Take();
    ASSERT_EQ(events.size(), 2u);
    ExpectError(events[1], -104, -2005, "client.Close");
    EXPECT_TRUE(world.console().Contains("~socket OnDestroy"));
}
