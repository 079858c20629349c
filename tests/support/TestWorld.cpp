/*
 * Points the engine's static paths into a temporary folder, then creates the engine with a fixed
 * simulated frame length.
 */
#include "tests/support/TestWorld.h"

#include <filesystem>

#include "engine/platform/Application.h"

namespace testing_support {

TestWorld::TestWorld(float frameSeconds) {
    engine::Debug::SetEcho(false);
    // The reset precedes the path assignments so that it cannot undo them.
    engine::Application::ResetForTests();
    engine::Application::dataPath = dir_.str() + "/package";
    engine::Application::streamingAssetsPath = dir_.str() + "/package/StreamingAssets";
    engine::Application::persistentDataPath = dir_.str() + "/persistent";
    engine::Application::temporaryCachePath = dir_.str() + "/cache";
    for (const auto& p : {engine::Application::dataPath, engine::Application::streamingAssetsPath,
                          engine::Application::persistentDataPath, engine::Application::temporaryCachePath})
        std::filesystem::create_directories(p);
    engine::EngineOptions options;
    options.clock = engine::ClockMode::Simulated;
    options.simulatedFrameSeconds = frameSeconds;
    engine_ = &engine::Engine::Create(options);
}

// This body runs before the members are destroyed, so the engine shuts down while the console
// capture and the folder still exist.
TestWorld::~TestWorld() { engine::Engine::Shutdown(); }

}  // namespace testing_support
