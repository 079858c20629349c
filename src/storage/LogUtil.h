#pragma once
// The game log and the network log: two files per launch named after the launch time,
// one "[HH:mm:ss]message" line per call, flushed at once. Game-log lines are echoed to
// the engine's debug console. Callable from any thread; one lock serialises everything.
#include <span>
#include <string>
#include <string_view>

#include "engine/core/Format.h"

namespace game {

class LogUtil {
public:
    // Creates `dir` if missing and opens whichever of the two files is not open yet.
    // False (with one error line on the debug console) if the directory or a file
    // cannot be made; the caller goes on without that log.
    static bool Create(const std::string& dir);
    // Closes both files; later writes are dropped until the next Create.
    static void Close();

    static void WriteGame(std::string_view message);
    // Formats with composite placeholders ({0}, {1:D2}, ...) and writes the result.
    template <class A0, class... A>
    static void WriteGame(std::string_view format, const A0& first, const A&... rest) {
        const engine::FormatArg list[] = {engine::FormatArg(first), engine::FormatArg(rest)...};
        WriteGameList(format, list);
    }
    static void WriteGameList(std::string_view format, std::span<const engine::FormatArg> args);

    static void WriteNet(std::string_view message);
    template <class A0, class... A>
    static void WriteNet(std::string_view format, const A0& first, const A&... rest) {
        const engine::FormatArg list[] = {engine::FormatArg(first), engine::FormatArg(rest)...};
        WriteNetList(format, list);
    }
    static void WriteNetList(std::string_view format, std::span<const engine::FormatArg> args);

    // Timing marks: MarkEnd writes "<tag> usetime:<milliseconds>" to the game log. A
    // second MarkStart restarts the tag; MarkEnd of an unknown tag writes nothing.
    static void MarkStart(const std::string& tag);
    static void MarkEnd(const std::string& tag);

    // Names of the open files ("" when closed).
    static std::string GamePath();
    static std::string NetPath();
};

}  // namespace game
