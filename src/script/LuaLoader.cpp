/*
 * Turns a script name into bytes by trying two local paths and then two package paths; the result
 * goes through DescrambleScript, so plain and scrambled files load alike.
 */
#include "src/script/LuaLoader.h"

#include "src/script/ScriptMask.h"
#include "src/storage/FileUtil.h"
#include "src/storage/LogUtil.h"
#include "src/storage/PathUtil.h"

namespace game {

std::optional<std::vector<uint8_t>> LuaLoader::ReadFile(const std::string& name) const {
    std::optional<std::vector<uint8_t>> bytes;
    for (const std::string& local : {PathUtil::LocalLuaPath(name), PathUtil::LocalToLuaPath(name)}) {
        // A file that exists but cannot be read leaves bytes empty, so the search moves on.
        if (FileUtil::IsFileExist(local) && (bytes = FileUtil::GetDataFromFile(local))) break;
    }
    if (!bytes) {
        const std::string first = PathUtil::PackageLuaPath(name);
        const std::string second = PathUtil::PackageToLuaPath(name);
        bytes = FileUtil::GetDataFromWWW(first);
        if (!bytes) bytes = FileUtil::GetDataFromWWW(second);
        if (!bytes) {
            LogUtil::WriteGame("Package-LuaReadFile null:" + second);
            return std::nullopt;
        }
    }
    return DescrambleScript(std::move(*bytes));
}

}  // namespace game
