#pragma once
// Build settings and the login, account and SDK values the scripts fill in.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Object.h"

namespace game {

// The scripts may also construct one (Const.New()); its fields are the shared ones.
class Const : public engine::Object {
public:
    static bool DebugMode;
    // Reading yields 1 (asset bundle mode) and stores it; a write stores 0.
    static int32_t ResourceMode();
    static void SetResourceMode(int32_t value);
    static int32_t TimerInterval;
    static int32_t GameFrameRate;
    static std::vector<std::string> luaScripts;  // text assets handed to the scripts
    static bool LuaStop;
    static std::string AppName;
    static std::string AppPrefix;
    static std::string AssetDirname;
    static std::string SelectSocketAddress;
    static int32_t SocketPort;
    static std::string SocketAddress;
    // Read by the socket client's I/O thread too.
    static std::atomic<uint32_t> RecvKey;
    static std::atomic<uint32_t> SendKey;
    static std::atomic<int32_t> NetStatus;
    static bool fcmInit;
    static int32_t platid;
    static std::string userid;
    static std::string serverid;
    static std::string servername;
    static std::string actorid;
    static bool trackover;
    static int32_t quality;
    static bool sdk_isinit;
    static bool sdk_isEnterUserCenter;
    static bool sdk_isEnterBBS;
    static bool sdk_isExitGame;
    static bool sdk_isLogout;
    static bool sdk_isSwitchAccount;
    static bool sdk_isShareSdk;
    static std::string sdk_sysType;
    static std::string sdk_fbuid;
    static std::string sdk_gpuid;
    static std::string sdk_puid;
    static std::string sdk_uid;
    static std::string sdk_sign;
    static std::string sdk_timestamp;
    static std::string sdk_channelId;
    static std::string sdk_channelLable;
    static std::string sdk_isnewuser;
    static std::string sdk_email;
    static std::string sdk_token;
    static std::string sdk_isverify;

    // Puts every field back to its start value (a new process, for tests).
    static void Reset();

private:
    static int32_t resourceMode_;
};

}  // namespace game
