#pragma once
// Runs the client: sets the platform facts from the command line, loads the scene
// "launcher" and runs the frame loop until the frame count or time is reached or
// the application quits, then tears the scene down so every destroy hook runs.
#include <string>

#include "app/ClientOptions.h"

namespace client {

// Points the engine's platform facts at the package and storage folders.
// False with `error` set when the package cannot be used.
bool ApplyPlatformFacts(const ClientOptions& options, std::string& error);

int RunClient(int argc, char** argv);

}  // namespace client
