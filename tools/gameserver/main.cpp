// gameserver: the development game server (see GameServer.h and docs/network.md).
#include <csignal>
#include <iostream>
#include <pthread.h>

#include "tools/gameserver/GameServer.h"

int main(int argc, char** argv) {
    gameserver::Options options;
    std::string error;
    if (!gameserver::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        const bool help = error == gameserver::Usage();
        (help ? std::cout : std::cerr) << error << (help ? "" : "\n");
        return help ? 0 : 2;
    }
    // The signals are taken by this thread only, so the I/O thread never sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    gameserver::GameServer server(options);
    if (!server.Start(error)) {
        std::cerr << error << "\n";
        return 1;
    }
    std::cout << "port " << server.port() << std::endl;
    int sig = 0;
    sigwait(&stop, &sig);
    server.Stop();
    std::cerr << "gameserver: stopped after " << server.framesReceived() << " frames\n";
    return 0;
}
