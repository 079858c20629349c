/*
 * Runs the launcher's startup in one pass: log, storage paths, leftover cleanup, then the switch
 * to the "game" scene. LogUtil::Create comes before the first WriteGame call, and the cleanup
 * comes before the scene load, so it is finished by the time that load is requested.
 */
#include "src/startup/LaunchLoad.h"

#include "engine/core/Debug.h"
#include "engine/loop/Engine.h"
#include "engine/reflect/Registry.h"
#include "src/storage/FileUtil.h"
#include "src/storage/LogUtil.h"
#include "src/storage/PathUtil.h"

namespace game {

void LaunchLoad::Start() {
    LogUtil::Create(PathUtil::LogPath());
    LogUtil::WriteGame("------------------ Launcher Start ------------------");
    engine::Debug::Log("StreamingAssetsPath:" + PathUtil::StreamingAssetsPath());
    engine::Debug::Log("PackagePath:" + PathUtil::PackagePath());
    engine::Debug::Log("LocalPath:" + PathUtil::LocalPath());
    engine::Debug::Log("LogPath:" + PathUtil::LogPath());
    engine::Debug::Log("ConfigPath:" + PathUtil::ConfigPath());
    // The game log gets the same paths as the debug log above, apart from LogPath, which goes to
    // the debug log alone.
    LogUtil::WriteGame("StreamingAssetsPath:" + PathUtil::StreamingAssetsPath());
    LogUtil::WriteGame("PackagePath:" + PathUtil::PackagePath());
    LogUtil::WriteGame("LocalPath:" + PathUtil::LocalPath());
    LogUtil::WriteGame("ConfigPath:" + PathUtil::ConfigPath());
    // Settings writes cut short by an earlier kill leave their temporary files behind.
    for (const auto& [dir, recursive] : {std::pair{PathUtil::ConfigPath(), false}, std::pair{PathUtil::LocalPath(), true}})
        if (const int n = FileUtil::RemoveLeftoverTemporaryFiles(dir, recursive); n > 0)
            LogUtil::WriteGame("Removed {0} leftover temporary files from {1}", n, dir);
    // The launcher bundle and the manifest are opened here once bundles exist.
    if (engine::Engine* e = engine::Engine::Instance()) e->LoadScene("game");
}

namespace {
// The constructor of this namespace-scope object does the registration, so no other code here has
// to call it.
engine::ClassRegistrar<LaunchLoad, engine::MonoBehaviour> reg("LaunchLoad");
}

}  // namespace game
