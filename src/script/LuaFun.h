#pragma once
// The cache of the script functions the native side calls most often. Each accessor
// returns the function the name denotes at its first successful use; a name that did
// not resolve is looked up again next time, and a function of a runtime that has
// since closed is dropped and looked up anew. Destroy() forgets everything.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/lua/LuaRuntime.h"
#include "engine/reflect/Value.h"

namespace game {

class LuaFun {
public:
    using Fn = std::shared_ptr<engine::lua::LuaFunction>;

#define GAME_LUAFUN_LIST(X)                                          \
    X(gameStart, "GameControl.Start")                                \
    X(gameLogic, "GameControl.GameLogic")                            \
    X(gamePause, "GameControl.OnApplicationPause")                   \
    X(gameWave, "GameControl.GameWave")                              \
    X(gameManagerLatMessage, "GameControl.LatMessage")               \
    X(allUIClose, "GameControl.AllUIClose")                          \
    X(gameManagerPlayVoice, "GameControl.PlayVoice")                 \
    X(gameManagerStopVoice, "GameControl.StopVoice")                 \
    X(OnSocket, "Network.OnSocket")                                  \
    X(ping, "Network.Ping")                                          \
    X(photoCustomHead, "photoCustomHead")                            \
    X(loadAssetBundleProc, "LoginModOnLoadAssetBundleProc")          \
    X(numFormat, "string.formatnumberthousands")                     \
    X(serverTimeFunction, "GetServerTime")                           \
    X(timeFormat, "GetTimeFomat")                                    \
    X(buildingSetTime, "BuildingSetBuildingTime")                    \
    X(buildingSetTransfrom, "BuildingSetTransform")                  \
    X(buildingSelect, "BuildingSelect")                              \
    X(buildingHeadAction, "BuildingHeadAction")                      \
    X(npcTouch, "LoaclNPCTouch")                                     \
    X(worldMapStart, "WorldMap.Start")                               \
    X(worldMapUpdate, "WorldMap.Update")                             \
    X(worldMapViewChangeSec, "WorldMap.ViewChangeSec")               \
    X(worldMapViewChangeFrame, "WorldMap.ViewChangeFrame")           \
    X(worldMapOnClick, "WorldMap.OnClick")                           \
    X(worldMapOnDrag, "WorldMap.OnDrag")                             \
    X(worldMapThumbStart, "WorldMapThumb.Start")                     \
    X(worldMapThumbOnClick, "WorldMapThumb.OnClick")                 \
    X(worldMapThumbOnDrag, "WorldMapThumb.OnDrag")

#define GAME_LUAFUN_DECLARE(name, script) static Fn name();
    GAME_LUAFUN_LIST(GAME_LUAFUN_DECLARE)
#undef GAME_LUAFUN_DECLARE

    // The int32 result of "GetServerTime" (0 when it cannot be called).
    static int32_t serverTime();
    // Calls `fn` when there is one; nil otherwise.
    static engine::Value Call(const Fn& fn, std::vector<engine::Value> args = {});
    static void Destroy();

private:
    static Fn Resolve(Fn& slot, const char* name);
};

}  // namespace game
