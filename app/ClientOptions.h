#pragma once
// The client's command line.
#include <optional>
#include <string>

#include "engine/platform/Application.h"

namespace client {

struct ClientOptions {
    std::string package;     // folder, or a zip archive standing for the Android package
    std::string persistent;  // writable storage kept across runs
    std::string cache;       // writable storage the system may clear
    engine::RuntimePlatform platform = engine::RuntimePlatform::LinuxPlayer;
    std::string appVersion = "1.0.0";
    int screenWidth = 1280;
    int screenHeight = 720;
    int memoryMB = 4096;
    std::optional<int> frames;
    std::optional<double> seconds;
    bool fast = false;
    // Real seconds a call into the scripts may run before it is interrupted; 0: no limit.
    double scriptTimeout = 10.0;
    bool verbose = false;
    // The game server the scripts connect to (Const.SocketAddress and Const.SocketPort).
    std::string serverHost;
    int serverPort = 0;
    // Where frames are drawn: a window when a display is there (or forced with --window),
    // offscreen otherwise (--headless); --renderer null draws nothing and opens no window.
    enum class Display { Auto, Window, Headless } display = Display::Auto;
    bool nullRenderer = false;
    // --picture FILE: the last frame, written as PNG when the run ends.
    std::string pictureFile;
    // --dump-api [FILE]: where the Lua API reference goes ("" for standard output).
    std::string dumpApiFile;
};

enum class ParseResult { Run, Help, DumpApi, Error };

// Fills `options` from the command line; on Error, `error` holds one line for stderr.
ParseResult ParseClientOptions(int argc, const char* const* argv, ClientOptions& options, std::string& error);
std::string ClientUsage();
// Persistent and cache folders under the user's XDG data and cache homes.
std::string DefaultPersistentDir();
std::string DefaultCacheDir();

}  // namespace client
