/*
 * Turns the command line into one whole client run and an exit code. RunClient parses the options,
 * publishes the platform facts as engine-wide statics, then creates the engine and display and
 * ticks until a signal, a quit request or a limit ends the loop. Facts must be set before the
 * engine and display exist, since the display may replace the screen size with the window's.
 * Teardown gathers its report while the scene is alive, then quits, detaches, shuts down and
 * closes the log.
 */
#include "app/ClientHost.h"

#include "app/ClientDisplay.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include <unistd.h>

#include "engine/core/Debug.h"
#include "engine/loop/Engine.h"
#include "engine/core/Time.h"
#include "engine/lua/LuaApiReference.h"
#include "engine/lua/ScriptWatchdog.h"
#include "engine/platform/Application.h"
#include "src/common/Const.h"
#include "src/startup/GameManager.h"
#include "src/storage/LogUtil.h"

#ifndef CLIENT_DEFAULT_PACKAGE
#define CLIENT_DEFAULT_PACKAGE "demo"
#endif

namespace client {
namespace {
// SIGINT and SIGTERM: the first interrupts a running script and ends the run after the
// frame (the logs get their end markers); a second ends the process at once. Only
// lock-free atomics and _exit here: the handler may run in the middle of anything.
std::atomic<int> g_signals{0};
static_assert(std::atomic<int>::is_always_lock_free);
void OnSignal(int sig) {
    // fetch_add returns the count before this signal: the first sees 0 and falls through, the
    // second sees 1 and exits. The status follows the shell custom of 128 plus the signal, so
    // SIGINT (2) gives 130 and SIGTERM (15) gives 143.
    if (g_signals.fetch_add(1) > 0) _exit(128 + sig);
    engine::lua::ScriptWatchdog::Interrupt(sig);
}

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets interrupted system calls such as reads resume, so the first signal does not
    // surface as stray I/O errors.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The reference of every class the scripts see, from the registry; no engine is started.
int DumpApi(const std::string& file) {
    const std::string text = engine::lua::LuaApiReference();
    if (file.empty()) {
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    std::FILE* out = std::fopen(file.c_str(), "wb");
    bool ok = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // fclose stands on the left so the file is closed even after a short write. Its result counts
    // too, because buffered bytes may fail to reach the disk only at this point.
    if (out) ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "client: cannot write the API reference to %s\n", file.c_str());
        return 1;
    }
    return 0;
}

const char* OperatingSystem(engine::RuntimePlatform p) {
    using P = engine::RuntimePlatform;
    switch (p) {
        case P::Android: return "Android OS 13 / API-33";
        case P::IPhonePlayer: return "iOS 17.0";
        case P::WindowsPlayer:
        case P::WindowsEditor: return "Windows 11 (10.0.22621) 64bit";
        case P::OSXPlayer:
        case P::OSXEditor: return "Mac OS X 14.0";
        default: return "Linux";
    }
}
}  // namespace

// Checks the package before touching any static, so a false return leaves the platform facts as
// they were. File system errors go into ec instead of being thrown, and a path that cannot be
// examined counts as neither folder nor file.
bool ApplyPlatformFacts(const ClientOptions& o, std::string& error) {
    namespace fs = std::filesystem;
    using engine::Application;
    std::error_code ec;
    fs::path package = o.package.empty() ? fs::path(CLIENT_DEFAULT_PACKAGE) : fs::path(o.package);
    package = fs::absolute(package, ec);
    const bool isDir = fs::is_directory(package, ec);
    const bool isFile = fs::is_regular_file(package, ec);
    // A folder is accepted on every platform, a regular file only on Android. With a file on
    // another platform the message explains that rule, otherwise it says nothing was found.
    if (!isDir && !(isFile && o.platform == engine::RuntimePlatform::Android)) {
        error = isFile ? "client: --package must be a folder (a zip archive only with --platform android): " +
                             package.string()
                       : "client: no game package at " + package.string();
        return false;
    }
    Application::platform = o.platform;
    Application::version = o.appVersion;
    Application::isEditor = false;
    Application::dataPath = package.lexically_normal().string();
    // Normalizing keeps a trailing slash, so "/games/demo/" would give
    // "/games/demo//StreamingAssets" below without this step.
    if (!Application::dataPath.empty() && Application::dataPath.back() == '/') Application::dataPath.pop_back();
    // The installed Android package is an archive; its streaming assets are an address inside it.
    Application::streamingAssetsPath = isFile ? "jar:file://" + Application::dataPath + "!/assets"
                                              : Application::dataPath + "/StreamingAssets";
    Application::persistentDataPath = o.persistent.empty() ? DefaultPersistentDir() : o.persistent;
    Application::temporaryCachePath = o.cache.empty() ? DefaultCacheDir() : o.cache;
    // A folder that cannot be made is reported by whatever needs it first (the logs, the
    // settings); the run goes on without it.
    for (const auto& dir : {Application::persistentDataPath, Application::temporaryCachePath})
        fs::create_directories(dir, ec);
    // This is the requested size. With an open window, ClientDisplay later overwrites it with the
    // real pixel size.
    engine::Screen::width = o.screenWidth;
    engine::Screen::height = o.screenHeight;
    engine::SystemInfo::systemMemorySize = o.memoryMB;
    engine::SystemInfo::operatingSystem = OperatingSystem(o.platform);
    engine::SystemInfo::deviceModel = o.platform == engine::RuntimePlatform::Android ? "Simulated Android phone"
                                                                                   : "Desktop";
    // The device's language and country are the host's (LANG=pt_BR.UTF-8 plays a Brazilian phone).
    engine::SystemInfo::ReadHostLocale();
    return true;
}

// Returns 0 for a finished run or help, 1 when the API reference cannot be written or the launcher
// scene is absent, and 2 for bad options or an unusable package.
int RunClient(int argc, char** argv) {
    ClientOptions options;
    std::string error;
    switch (ParseClientOptions(argc, argv, options, error)) {
        case ParseResult::Help: std::fputs(ClientUsage().c_str(), stdout); return 0;
        case ParseResult::DumpApi: return DumpApi(options.dumpApiFile);
        case ParseResult::Error: std::fprintf(stderr, "%s\n", error.c_str()); return 2;
        case ParseResult::Run: break;
    }
    if (!ApplyPlatformFacts(options, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    engine::Debug::SetVerbose(options.verbose);
    // Without --server the address and port already in Const stay in force.
    if (!options.serverHost.empty()) {
        game::Const::SocketAddress = options.serverHost;
        game::Const::SocketPort = options.serverPort;
    }
    engine::lua::ScriptWatchdog::SetLimit(options.scriptTimeout);
    InstallSignalHandlers();

    engine::EngineOptions engineOptions;
    engineOptions.clock = options.fast ? engine::ClockMode::Simulated : engine::ClockMode::Real;
    engine::Engine& eng = engine::Engine::Create(engineOptions);
    ClientDisplay display(options);
    display.Attach(eng);
    if (!eng.LoadSceneNow("launcher")) {
        std::fprintf(stderr, "client: the package at %s has no scene \"launcher\"\n",
                     engine::Application::dataPath.c_str());
        engine::Engine::Shutdown();
        return 1;
    }
    // Tested before each frame, so a signal during a tick lets that tick finish first. A frame
    // limit and a time limit cannot both be set, as the parser refuses the pair.
    auto done = [&] {
        if (g_signals.load() > 0 || engine::Application::QuitRequested()) return true;
        if (options.frames) return eng.frame() >= *options.frames;
        // The small allowance absorbs rounding in summed frame times: with a limit of 1 second, a
        // clock at 0.9999999 stops here instead of running one frame more.
        if (options.seconds) return engine::Time::unscaledTimeAsDouble + 1e-6 >= *options.seconds;
        return false;
    };
    while (!done()) {
        // Events go first so that the tick which follows sees this frame's input, focus and pause
        // changes.
        display.PumpEvents(eng);
        eng.Tick();
    }
    // Must come before Detach and Shutdown, while the renderer still holds the last frame. A
    // failed picture is reported by WritePicture and does not change the exit code.
    const bool pictured = !options.pictureFile.empty() && display.WritePicture(options.pictureFile);

    // Scene name, frame count and start-up state are copied into the summary now because Shutdown
    // tears down what they are read from. A text too long for the buffer is cut, not overrun.
    const std::string scene = eng.activeScene() ? eng.activeScene()->name() : "";
    const bool started = game::GameManager::instance && game::GameManager::instance->m_bLuaInit;
    char summary[512];
    std::snprintf(summary, sizeof summary, "client: stopped at frame %d after %.2f s in scene '%s'; %s", eng.frame(),
                  engine::Time::unscaledTimeAsDouble, scene.c_str(),
                  started ? "the game was started (GameControl.Start called)"
                          : "start-up had not reached GameControl.Start");
    eng.SendApplicationQuit();
    display.Detach(eng);
    engine::Engine::Shutdown();
    const std::string gameLog = game::LogUtil::GamePath();
    game::LogUtil::Close();
    // Printed after teardown, so these lines follow whatever the destroy hooks write.
    std::fprintf(stderr, "%s\n", summary);
    if (!gameLog.empty()) std::fprintf(stderr, "client: game log %s\n", gameLog.c_str());
    if (pictured) std::fprintf(stderr, "client: picture of the last frame %s\n", options.pictureFile.c_str());
    return 0;
}

}  // namespace client
