#pragma once
// The development game server: listens on 127.0.0.1, speaks the client's framing and
// codec, and answers the demo protocol (docs/network.md). Options make it a test peer
// that misbehaves on purpose. One I/O thread serves every connection.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gameserver {

// Message ids of the demo protocol (both directions).
enum MessageId : int16_t {
    kLogin = 1,
    kPing = 2,
    kChat = 3,
    kBattle = 4,
    kPush = 5,
    kBurst = 6,
    kEcho = 7,
    kRaw = 8,
};

struct Options {
    uint16_t port = 0;          // 0: any free port
    int closeAfter = 0;         // close a connection after this many received frames (0: never)
    int resetAfter = 0;         // the same with a reset instead of an orderly close
    bool truncate = false;      // answer the login with a frame cut short, then close
    bool split = false;         // write every outgoing frame one byte at a time
    bool stall = false;         // read everything, answer nothing
    int burst = 0;              // after the login answer, this many pushes in one write
    bool plainReplies = false;  // never encode what the server sends
    int pushIntervalMs = 0;     // a push to every logged-in connection this often (0: never)
    uint32_t sendKey = 0x1234ABCD;  // the keys handed to the client at login (client's view)
    uint32_t recvKey = 0x0BADF00D;
    bool verbose = false;       // one line per connection event and message on stderr
};

// Parses the command line; false with a message in `error` (or the usage on --help).
bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error);
std::string Usage();

class GameServer {
public:
    explicit GameServer(Options options);
    ~GameServer();  // stops and joins
    // Binds and starts the I/O thread; false with `error` when the port cannot be had.
    bool Start(std::string& error);
    uint16_t port() const;
    void Stop();
    // Runs until Stop (from a signal handler's thread, for instance).
    void Wait();
    // Frames received from clients so far, over all connections.
    uint64_t framesReceived() const;
    // Of those, the frames whose id is one of the demo protocol's (the others were garbled or foreign).
    uint64_t messagesUnderstood() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace gameserver
