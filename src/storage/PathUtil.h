#pragma once
// Every storage root and derived directory or file path of the game, built from the
// platform's four roots by plain concatenation (separators, doubled slashes included,
// are part of the contract: callers append names and compare the strings).
#include <string>

namespace game {

class PathUtil {
public:
    // The sub-folder of both Lua directories where the binding runtime keeps its scripts.
    static constexpr const char* kRuntimeFolder = "Runtime/";

    static std::string StreamingAssetsPath();
    static std::string PackagePath();
    static std::string LocalPath();
    static std::string platformPathHead();
    static std::string AssetDataPath();
    static std::string LocalDataPath();
    static std::string PackageDataPath();
    static std::string LocalLuaPath();
    static std::string LocalLuaPath(const std::string& name);
    static std::string LocalToLuaPath(const std::string& name);
    static std::string PackageLuaPath();
    static std::string PackageLuaPath(const std::string& name);
    static std::string PackageToLuaPath(const std::string& name);
    static std::string LogPath();
    static std::string PatchDownloadPath();
    static std::string HeadPath();
    static std::string GameCachePath();
    static std::string ImagePath();
    static std::string ConfigPath();
    static std::string RecPath();
    static std::string VoicePath();
    static bool localLuaExists(const std::string& name);
    static bool localDataExists(const std::string& name);
    static std::string updateFileListName();
    static std::string updateFileName();
};

}  // namespace game
