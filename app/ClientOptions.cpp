/*
 * Parses the command line into ClientOptions and supplies the default storage folders and the help
 * text. ParseClientOptions walks the arguments once from left to right, checks each value strictly
 * with the small number parsers and stops at the first error. A value is stored only after its
 * check passes, and a repeated flag overwrites the earlier one. Help and DumpApi end the walk at
 * once, so arguments after them are not examined.
 */
#include "app/ClientOptions.h"

#include <charconv>
#include <cstdlib>
#include <regex>

namespace client {
namespace {
// Accepts a decimal integer only if it fills the whole string and is at least min. "12a" stops
// before the end and fails, an empty string or a number too big for int fails through r.ec, and
// from_chars takes no leading space or plus sign. With min 1, "0" and "-5" are refused. Since out
// may be written even when the result is false, callers pass a temporary.
bool ParseInt(const std::string& s, int& out, int min) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && out >= min;
}

// The end pointer must reach the end of the text, so "2.5s" fails while "2.5" passes. The empty
// string needs its own test because strtod would stop at its end too. Zero, negative numbers and
// NaN fail the comparison with 0.
bool ParseDouble(const std::string& s, double& out) {
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return !s.empty() && end == s.c_str() + s.size() && out > 0;
}

// A variable that is set but empty counts as unset. With XDG_DATA_HOME unset and HOME=/home/u, the
// persistent folder becomes /home/u/.local/share/drovak-client; without a usable HOME the base is
// /tmp. The fallback is appended only to the home folder, not to the XDG value.
std::string HomeDir(const char* xdgVar, const char* fallback) {
    if (const char* v = std::getenv(xdgVar); v && *v) return v;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + fallback;
}
}  // namespace

std::string DefaultPersistentDir() { return HomeDir("XDG_DATA_HOME", "/.local/share") + "/drovak-client"; }
std::string DefaultCacheDir() { return HomeDir("XDG_CACHE_HOME", "/.cache") + "/drovak-client"; }

// The defaults quoted in this text are written by hand and repeat the initial values in
// ClientOptions, so a change to one needs the same change in the other.
std::string ClientUsage() {
    return "usage: client [--package PATH] [--persistent DIR] [--cache DIR]\n"
           "              [--platform android|ios|windows|osx|linux] [--app-version X.Y.Z]\n"
           "              [--screen WxH] [--memory MB] [--frames N | --seconds S] [--fast] [--verbose]\n"
           "              [--server HOST:PORT] [--script-timeout S] [--window | --headless]\n"
           "              [--renderer gles|null] [--picture FILE.png]\n"
           "       client --dump-api [FILE]\n"
           "\n"
           "  --package PATH      the installed game package: a folder, or on android a zip archive\n"
           "                      (default: the demo package of the build tree)\n"
           "  --persistent DIR    storage kept across runs (default: $XDG_DATA_HOME/drovak-client)\n"
           "  --cache DIR         storage the system may clear (default: $XDG_CACHE_HOME/drovak-client)\n"
           "  --platform NAME     the device to play: android, ios, windows, osx or linux (default linux)\n"
           "  --app-version V     the application version, three numbers (default 1.0.0)\n"
           "  --screen WxH        screen size in pixels (default 1280x720)\n"
           "  --memory MB         device memory in megabytes (default 4096)\n"
           "  --frames N          stop after N frames\n"
           "  --seconds S         stop after S seconds of game time\n"
           "  --fast              run on a simulated clock without waiting between frames\n"
           "  --verbose           also print the engine's own trace lines\n"
           "  --server HOST:PORT  the game server the scripts connect to (Const.SocketAddress and\n"
           "                      Const.SocketPort; an IPv6 address goes in brackets: [::1]:7000)\n"
           "  --window            draw in a window (fails without a display)\n"
           "  --headless          draw offscreen, with no window (the default without a display)\n"
           "  --renderer NAME     gles (default) or null: count draw calls, draw nothing, open no window\n"
           "  --picture FILE      write the last frame as a PNG picture when the run ends\n"
           "  --dump-api [FILE]   write the scripts' API reference (Markdown) to FILE or standard output\n"
           "  --script-timeout S  interrupt a call into the scripts that runs longer than S seconds of\n"
           "                      real time with a script error (default 10; 0 turns the limit off)\n"
           "  --help              show this text\n";
}

// Writes into o as it goes, so after Error the fields set by earlier flags remain and the caller
// should not run with them.
ParseResult ParseClientOptions(int argc, const char* const* argv, ClientOptions& o, std::string& error) {
    // Advances the caller's index past the value, which keeps the loop from reading it as a flag.
    // The next argument is taken whatever it looks like, even if it starts with dashes.
    auto need = [&](int& i, const std::string& flag, std::string& value) {
        if (i + 1 >= argc) {
            error = "client: " + flag + " needs a value (see --help)";
            return false;
        }
        value = argv[++i];
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i], v;
        if (a == "--help" || a == "-h") return ParseResult::Help;
        if (a == "--dump-api") {
            // The file name is optional: the next argument is used unless it starts with "--". So
            // "--dump-api api.md" names a file, while "--dump-api --fast" leaves the name empty
            // and selects standard output.
            if (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) o.dumpApiFile = argv[i + 1];
            return ParseResult::DumpApi;
        }
        if (a == "--fast") {
            o.fast = true;
        } else if (a == "--window") {
            o.display = ClientOptions::Display::Window;
        } else if (a == "--headless") {
            o.display = ClientOptions::Display::Headless;
        } else if (a == "--renderer") {
            if (!need(i, a, v)) return ParseResult::Error;
            if (v != "gles" && v != "null") {
                error = "client: --renderer must be gles or null, not '" + v + "'";
                return ParseResult::Error;
            }
            o.nullRenderer = v == "null";
        } else if (a == "--picture") {
            if (!need(i, a, v)) return ParseResult::Error;
            o.pictureFile = v;
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--package") {
            if (!need(i, a, v)) return ParseResult::Error;
            o.package = v;
        } else if (a == "--persistent") {
            if (!need(i, a, v)) return ParseResult::Error;
            o.persistent = v;
        } else if (a == "--cache") {
            if (!need(i, a, v)) return ParseResult::Error;
            o.cache = v;
        } else if (a == "--platform") {
            if (!need(i, a, v)) return ParseResult::Error;
            using P = engine::RuntimePlatform;
            if (v == "android") o.platform = P::Android;
            else if (v == "ios") o.platform = P::IPhonePlayer;
            else if (v == "windows") o.platform = P::WindowsPlayer;
            else if (v == "osx") o.platform = P::OSXPlayer;
            else if (v == "linux") o.platform = P::LinuxPlayer;
            else {
                error = "client: unknown platform '" + v + "' (android, ios, windows, osx or linux)";
                return ParseResult::Error;
            }
        } else if (a == "--app-version") {
            if (!need(i, a, v)) return ParseResult::Error;
            // Static, so the pattern is compiled once. regex_match must cover the whole text,
            // which refuses "1.2" and "1.2.3b". Nine digits at most keep each number within a
            // 32-bit int.
            static const std::regex version(R"(\d{1,9}\.\d{1,9}\.\d{1,9})");
            if (!std::regex_match(v, version)) {
                error = "client: --app-version must be three numbers like 1.2.3, not '" + v + "'";
                return ParseResult::Error;
            }
            o.appVersion = v;
        } else if (a == "--screen") {
            if (!need(i, a, v)) return ParseResult::Error;
            // Splits at the first x: "1280x720" gives "1280" and "720". In "1280x720x2" the second
            // part is "720x2", which ParseInt refuses. Width and height are stored together, after
            // both have passed.
            auto x = v.find('x');
            int w = 0, h = 0;
            if (x == std::string::npos || !ParseInt(v.substr(0, x), w, 1) || !ParseInt(v.substr(x + 1), h, 1)) {
                error = "client: --screen must be WIDTHxHEIGHT in pixels like 1280x720, not '" + v + "'";
                return ParseResult::Error;
            }
            o.screenWidth = w;
            o.screenHeight = h;
        } else if (a == "--memory") {
            if (!need(i, a, v)) return ParseResult::Error;
            int mb = 0;
            if (!ParseInt(v, mb, 1)) {
                error = "client: --memory must be a positive number of megabytes, not '" + v + "'";
                return ParseResult::Error;
            }
            o.memoryMB = mb;
        } else if (a == "--frames") {
            if (!need(i, a, v)) return ParseResult::Error;
            int n = 0;
            if (!ParseInt(v, n, 1)) {
                error = "client: --frames must be a positive whole number, not '" + v + "'";
                return ParseResult::Error;
            }
            o.frames = n;
        } else if (a == "--seconds") {
            if (!need(i, a, v)) return ParseResult::Error;
            double s = 0;
            if (!ParseDouble(v, s)) {
                error = "client: --seconds must be a positive number, not '" + v + "'";
                return ParseResult::Error;
            }
            o.seconds = s;
        } else if (a == "--script-timeout") {
            if (!need(i, a, v)) return ParseResult::Error;
            char* end = nullptr;
            const double s = std::strtod(v.c_str(), &end);
            // Unlike --seconds, zero is allowed here because it turns the limit off. Writing !(s
            // >= 0) also catches NaN, which fails every ordered comparison, and the upper bound
            // shuts out infinity.
            if (v.empty() || end != v.c_str() + v.size() || !(s >= 0) || s > 1e9) {
                error = "client: --script-timeout must be a number of seconds (0 for no limit), not '" + v + "'";
                return ParseResult::Error;
            }
            o.scriptTimeout = s;
        } else if (a == "--server") {
            if (!need(i, a, v)) return ParseResult::Error;
            // The last colon separates the port, since an IPv6 host has colons of its own:
            // "[::1]:7000" splits into "[::1]" and "7000", and the next step strips the brackets
            // to "::1".
            const size_t colon = v.rfind(':');
            std::string host = colon == std::string::npos ? "" : v.substr(0, colon);
            if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
            int port = 0;
            // Without a colon the host is empty, so this test ends before colon + 1 is used. The
            // port must lie between 1 and 65535.
            if (host.empty() || !ParseInt(v.substr(colon + 1), port, 1) || port > 65535) {
                error = "client: --server must be HOST:PORT like 127.0.0.1:7000, not '" + v + "'";
                return ParseResult::Error;
            }
            o.serverHost = host;
            o.serverPort = port;
        } else {
            error = "client: unknown option '" + a + "' (see --help)";
            return ParseResult::Error;
        }
    }
    // Checked after the loop so that the order of the two flags does not matter.
    if (o.frames && o.seconds) {
        error = "client: give --frames or --seconds, not both";
        return ParseResult::Error;
    }
    return ParseResult::Run;
}

}  // namespace client
