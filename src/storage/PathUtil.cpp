/*
 * Turns the engine's current path settings into directory and file name strings. Nothing is
 * cached: each call reads the settings afresh and builds a new string. The data, Lua and writable
 * directories first ask Development(), which redirects them to folders inside or beside the
 * project. Package, update and URL names depend on the running platform instead. The Lua file
 * methods add a script name to their directory through LuaFile, and the block at the end publishes
 * the methods to scripts.
 */
#include "src/storage/PathUtil.h"

#include <string_view>

#include "engine/platform/Application.h"
#include "src/common/Const.h"
#include "src/storage/FileUtil.h"
#include "engine/reflect/Registry.h"

namespace game {
namespace {

using engine::Application;
using engine::RuntimePlatform;

// Project folders are used only inside the editor when not in asset bundle mode.
bool Development() {
    // Both conditions are needed: a device build never takes the project folders, whatever the
    // resource mode, and the editor in mode 1 resolves paths as a device does.
    return Application::isEditor && Const::ResourceMode() != 1;
}

// Adds no separator of its own, so each caller supplies its slashes. Unused parts default to empty
// views, and the summed size is reserved up front so that the appends need no regrowth.
std::string Join(std::string_view a, std::string_view b, std::string_view c = {}, std::string_view d = {}) {
    std::string out;
    out.reserve(a.size() + b.size() + c.size() + d.size());
    out.append(a).append(b).append(c).append(d);
    return out;
}

// Ignores case for ASCII letters only and does not depend on the locale: "Main.LUA" and ".lua"
// match, while "lua" is too short.
bool EndsWithLua(std::string_view name) {
    if (name.size() < 4) return false;
    std::string_view tail = name.substr(name.size() - 4);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return tail[0] == '.' && lower(tail[1]) == 'l' && lower(tail[2]) == 'u' && lower(tail[3]) == 'a';
}

// Callers may pass a script name with or without its extension: "ui/Main" becomes "ui/Main.lua",
// and "ui/Main.LUA" stays as it is. Any other dot counts as part of the name, so "a.txt" becomes
// "a.txt.lua".
std::string LuaFile(const std::string& dir, std::string_view sub, const std::string& name) {
    return Join(dir, sub, name, EndsWithLua(name) ? "" : ".lua");
}

// A writable directory: under a device root, or beside the project folder in development.
std::string Writable(const std::string& root, std::string_view folder) {
    // In development `root` is ignored, so folders from the cache root and from the persistent
    // root end up side by side: "Log" gives dataPath + "/../Log/". Folder names must therefore
    // differ across both roots.
    if (Development()) return Join(Application::dataPath, "/../", folder, "/");
    return Join(root, "/", folder, "/");
}

// Player and editor are separate platform values, so both have to be tested.
bool IsWindows() {
    return Application::platform == RuntimePlatform::WindowsPlayer ||
           Application::platform == RuntimePlatform::WindowsEditor;
}

bool IsOsx() {
    return Application::platform == RuntimePlatform::OSXPlayer ||
           Application::platform == RuntimePlatform::OSXEditor;
}

}  // namespace

std::string PathUtil::StreamingAssetsPath() {
    return Join(Application::streamingAssetsPath, "/");
}

// The Android suffix starts with "!" and goes straight onto dataPath with no slash before it. The
// editor and desktop players share the default branch.
std::string PathUtil::PackagePath() {
    switch (Application::platform) {
        case RuntimePlatform::Android:
            return Join(Application::dataPath, "!assets/");
        case RuntimePlatform::IPhonePlayer:
            return Join(Application::dataPath, "/Raw/");
        default:
            return Join(Application::dataPath, "/StreamingAssets/");
    }
}

// Has no development branch, unlike LocalDataPath() and LocalLuaPath(): it points into persistent
// storage even in the editor.
std::string PathUtil::LocalPath() {
    return Join(Application::persistentDataPath, "/LocalResources/");
}

std::string PathUtil::platformPathHead() {
    return IsWindows() ? "file:///" : "file://";
}

// A project-relative path, the same on every platform and in every mode.
std::string PathUtil::AssetDataPath() {
    return "Assets/PackAssets/Data/";
}

// On a device the result holds "LocalResources//Data/", with the doubled slash kept. In
// development it equals PackageDataPath(), so a lookup that tries local first and package second
// reaches the same folder twice.
std::string PathUtil::LocalDataPath() {
    if (Development()) return Join(Application::dataPath, "/PackAssets/Data/");
    return Join(Application::persistentDataPath, "/LocalResources/", "/Data/");
}

std::string PathUtil::PackageDataPath() {
    if (Development()) return Join(Application::dataPath, "/PackAssets/Data/");
    return Join(Application::streamingAssetsPath, "/Data/");
}

// Follows LocalDataPath(): a doubled slash before "Lua/" on a device, and the project's own Lua
// folder, shared with PackageLuaPath(), in development.
std::string PathUtil::LocalLuaPath() {
    if (Development()) return Join(Application::dataPath, "/Lua/");
    return Join(Application::persistentDataPath, "/LocalResources/", "/Lua/");
}

std::string PathUtil::LocalLuaPath(const std::string& name) {
    return LuaFile(LocalLuaPath(), "", name);
}

// Puts the runtime folder between directory and name: "x" gives LocalLuaPath() + "Runtime/x.lua".
std::string PathUtil::LocalToLuaPath(const std::string& name) {
    return LuaFile(LocalLuaPath(), kRuntimeFolder, name);
}

std::string PathUtil::PackageLuaPath() {
    if (Development()) return Join(Application::dataPath, "/Lua/");
    return Join(Application::streamingAssetsPath, "/", "Lua/");
}

std::string PathUtil::PackageLuaPath(const std::string& name) {
    return LuaFile(PackageLuaPath(), "", name);
}

std::string PathUtil::PackageToLuaPath(const std::string& name) {
    return LuaFile(PackageLuaPath(), kRuntimeFolder, name);
}

// This and the next three use the temporary cache root, which the system may empty, so their
// content has to be replaceable. The folders from ImagePath() on use the persistent root. None of
// these methods creates its directory.
std::string PathUtil::LogPath() {
    return Writable(Application::temporaryCachePath, "Log");
}
std::string PathUtil::PatchDownloadPath() {
    return Writable(Application::temporaryCachePath, "Patch");
}
std::string PathUtil::HeadPath() {
    return Writable(Application::temporaryCachePath, "Head");
}
std::string PathUtil::GameCachePath() {
    return Writable(Application::temporaryCachePath, "GameCache");
}
std::string PathUtil::ImagePath() {
    return Writable(Application::persistentDataPath, "Image");
}
std::string PathUtil::ConfigPath() {
    return Writable(Application::persistentDataPath, "Config");
}
std::string PathUtil::RecPath() {
    return Writable(Application::persistentDataPath, "Recode");
}
std::string PathUtil::VoicePath() {
    return Writable(Application::persistentDataPath, "Voice");
}

// Scripts are always loaded from the package and bundles, never from loose local files.
bool PathUtil::localLuaExists(const std::string&) {
    return false;
}

// `name` is taken relative to LocalPath(), not to LocalDataPath(), so the check looks in
// persistent storage in development too.
bool PathUtil::localDataExists(const std::string& name) {
    return FileUtil::IsFileExist(LocalPath() + name);
}

// Any platform that is not Android, iPhone or OSX gets the Windows name. updateFileName() makes
// the same choice, so a new platform needs a case in both.
std::string PathUtil::updateFileListName() {
    switch (Application::platform) {
        case RuntimePlatform::Android:
            return "android_files.txt";
        case RuntimePlatform::IPhonePlayer:
            return "ios_files.txt";
        default:
            return IsOsx() ? "osx_files.txt" : "windows_files.txt";
    }
}

std::string PathUtil::updateFileName() {
    switch (Application::platform) {
        case RuntimePlatform::Android:
            return "update_android";
        case RuntimePlatform::IPhonePlayer:
            return "update_ios";
        default:
            return IsOsx() ? "update_osx" : "update_windows";
    }
}

}  // namespace game

// The class as the scripts see it.
namespace game {
namespace {
// The quoted names are what scripts call, so renaming a C++ method must leave its string alone.
engine::ClassRegistrar<engine::StaticClass> reg("PathUtil", [](engine::ClassBuilder<engine::StaticClass>& c) {
    c.staticMethod("StreamingAssetsPath", &PathUtil::StreamingAssetsPath);
    c.staticMethod("PackagePath", &PathUtil::PackagePath);
    c.staticMethod("LocalPath", &PathUtil::LocalPath);
    c.staticMethod("platformPathHead", &PathUtil::platformPathHead);
    c.staticMethod("AssetDataPath", &PathUtil::AssetDataPath);
    c.staticMethod("LocalDataPath", &PathUtil::LocalDataPath);
    c.staticMethod("PackageDataPath", &PathUtil::PackageDataPath);
    // LocalLuaPath and PackageLuaPath are overloaded, so the signature is spelled out to select
    // one; a bare method pointer would be ambiguous.
    c.staticMethod<std::string()>("LocalLuaPath", &PathUtil::LocalLuaPath);
    c.staticMethod<std::string(const std::string&)>("LocalLuaPath", &PathUtil::LocalLuaPath);
    c.staticMethod("LocalToLuaPath", &PathUtil::LocalToLuaPath);
    c.staticMethod<std::string()>("PackageLuaPath", &PathUtil::PackageLuaPath);
    c.staticMethod<std::string(const std::string&)>("PackageLuaPath", &PathUtil::PackageLuaPath);
    c.staticMethod("PackageToLuaPath", &PathUtil::PackageToLuaPath);
    c.staticMethod("LogPath", &PathUtil::LogPath);
    c.staticMethod("PatchDownloadPath", &PathUtil::PatchDownloadPath);
    c.staticMethod("HeadPath", &PathUtil::HeadPath);
    c.staticMethod("GameCachePath", &PathUtil::GameCachePath);
    c.staticMethod("ImagePath", &PathUtil::ImagePath);
    c.staticMethod("ConfigPath", &PathUtil::ConfigPath);
    c.staticMethod("RecPath", &PathUtil::RecPath);
    c.staticMethod("VoicePath", &PathUtil::VoicePath);
    c.staticMethod("localLuaExists", &PathUtil::localLuaExists);
    c.staticMethod("localDataExists", &PathUtil::localDataExists);
    c.staticMethod("updateFileListName", &PathUtil::updateFileListName);
    c.staticMethod("updateFileName", &PathUtil::updateFileName);
});
}  // namespace
}  // namespace game
