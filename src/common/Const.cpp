/*
 * Defines the shared settings and session values with their start values, restores them all in one
 * call, and publishes them by name to the scripts. All state is static, so C++ code, scripts and
 * constructed Const objects work on one copy. Plain fields are registered by address, while the
 * resource mode and the three atomics go through getter and setter pairs. A new field needs a
 * definition, a line in Reset() and, if scripts use it, a registration entry.
 */
#include "src/common/Const.h"
#include "engine/reflect/Registry.h"

namespace game {

bool Const::DebugMode = true;
int32_t Const::resourceMode_ = 1;
int32_t Const::TimerInterval = 1;
int32_t Const::GameFrameRate = 30;
std::vector<std::string> Const::luaScripts;
bool Const::LuaStop = false;
std::string Const::AppName = "drovak";
// Built during static initialization, which follows definition order within a source file, so
// AppName has to stay above it. The result is "drovak_", and a later change of AppName does not
// carry over.
std::string Const::AppPrefix = Const::AppName + "_";
std::string Const::AssetDirname = "StreamingAssets";
std::string Const::SelectSocketAddress;
int32_t Const::SocketPort = 0;
std::string Const::SocketAddress;
std::atomic<uint32_t> Const::RecvKey{0};
std::atomic<uint32_t> Const::SendKey{0};
std::atomic<int32_t> Const::NetStatus{0};
bool Const::fcmInit = false;
int32_t Const::platid = 0;
std::string Const::userid;
std::string Const::serverid;
std::string Const::servername;
std::string Const::actorid;
bool Const::trackover = false;
int32_t Const::quality = 0;
bool Const::sdk_isinit = false;
bool Const::sdk_isEnterUserCenter = false;
bool Const::sdk_isEnterBBS = false;
bool Const::sdk_isExitGame = false;
bool Const::sdk_isLogout = false;
bool Const::sdk_isSwitchAccount = false;
bool Const::sdk_isShareSdk = false;
std::string Const::sdk_sysType = "2";
std::string Const::sdk_fbuid;
std::string Const::sdk_gpuid;
std::string Const::sdk_puid;
std::string Const::sdk_uid;
std::string Const::sdk_sign;
std::string Const::sdk_timestamp;
std::string Const::sdk_channelId = "0";
std::string Const::sdk_channelLable;
std::string Const::sdk_isnewuser = "0";
std::string Const::sdk_email;
std::string Const::sdk_token;
std::string Const::sdk_isverify;

// The build ships in asset bundle mode only: whatever was written, a read
// answers 1 and stores it again.
int32_t Const::ResourceMode() {
    resourceMode_ = 1;
    return resourceMode_;
}

// The argument is ignored. The stored 0 lasts only until ResourceMode() or Reset() puts 1 back, so
// a script that writes 0 or 2 still reads 1.
void Const::SetResourceMode(int32_t) { resourceMode_ = 0; }

// Repeats the start values of the definitions above by hand, so a changed default has to be edited
// in both places.
void Const::Reset() {
    DebugMode = true;
    resourceMode_ = 1;
    TimerInterval = 1;
    GameFrameRate = 30;
    luaScripts.clear();
    LuaStop = false;
    AppName = "drovak";
    // Has to follow the AppName line: computed earlier, a name changed to "demo" would leave
    // "demo_" here instead of "drovak_".
    AppPrefix = AppName + "_";
    AssetDirname = "StreamingAssets";
    SelectSocketAddress.clear();
    SocketPort = 0;
    SocketAddress.clear();
    RecvKey = 0;
    SendKey = 0;
    NetStatus = 0;
    fcmInit = false;
    platid = 0;
    userid.clear();
    serverid.clear();
    servername.clear();
    actorid.clear();
    trackover = false;
    quality = 0;
    sdk_isinit = sdk_isEnterUserCenter = sdk_isEnterBBS = sdk_isExitGame = false;
    sdk_isLogout = sdk_isSwitchAccount = sdk_isShareSdk = false;
    // One of three sdk strings, with sdk_channelId and sdk_isnewuser, that start as a digit held
    // as text, so they are assigned rather than cleared.
    sdk_sysType = "2";
    sdk_fbuid.clear();
    sdk_gpuid.clear();
    sdk_puid.clear();
    sdk_uid.clear();
    sdk_sign.clear();
    sdk_timestamp.clear();
    sdk_channelId = "0";
    sdk_channelLable.clear();
    sdk_isnewuser = "0";
    sdk_email.clear();
    sdk_token.clear();
    sdk_isverify.clear();
}

}  // namespace game

namespace game {
namespace {
// The quoted names are what scripts look up, so renaming a C++ member must leave its string as it
// is.
engine::ClassRegistrar<Const, engine::Object> reg("Const", [](engine::ClassBuilder<Const>& c) {
    c.constructible();
    c.staticField("DebugMode", &Const::DebugMode);
    // A property rather than a field, so that script reads pass through ResourceMode() and get 1
    // even after a write.
    c.staticProperty<int32_t>(
        "ResourceMode", [] { return Const::ResourceMode(); }, [](const int32_t& v) { Const::SetResourceMode(v); });
    c.staticField("TimerInterval", &Const::TimerInterval);
    c.staticField("GameFrameRate", &Const::GameFrameRate);
    c.staticField("luaScripts", &Const::luaScripts);
    c.staticField("LuaStop", &Const::LuaStop);
    c.staticField("AppName", &Const::AppName);
    c.staticField("AppPrefix", &Const::AppPrefix);
    c.staticField("AssetDirname", &Const::AssetDirname);
    c.staticField("SelectSocketAddress", &Const::SelectSocketAddress);
    c.staticField("SocketPort", &Const::SocketPort);
    c.staticField("SocketAddress", &Const::SocketAddress);
    // A std::atomic cannot be copied like a plain value, so the three atomics are exposed through
    // lambdas that do one atomic load or store per access.
    c.staticProperty<uint32_t>(
        "RecvKey", [] { return Const::RecvKey.load(); }, [](const uint32_t& v) { Const::RecvKey = v; });
    c.staticProperty<uint32_t>(
        "SendKey", [] { return Const::SendKey.load(); }, [](const uint32_t& v) { Const::SendKey = v; });
    c.staticProperty<int32_t>(
        "NetStatus", [] { return Const::NetStatus.load(); }, [](const int32_t& v) { Const::NetStatus = v; });
    c.staticField("fcmInit", &Const::fcmInit);
    c.staticField("platid", &Const::platid);
    c.staticField("userid", &Const::userid);
    c.staticField("serverid", &Const::serverid);
    c.staticField("servername", &Const::servername);
    c.staticField("actorid", &Const::actorid);
    c.staticField("trackover", &Const::trackover);
    c.staticField("quality", &Const::quality);
    c.staticField("sdk_isinit", &Const::sdk_isinit);
    c.staticField("sdk_isEnterUserCenter", &Const::sdk_isEnterUserCenter);
    c.staticField("sdk_isEnterBBS", &Const::sdk_isEnterBBS);
    c.staticField("sdk_isExitGame", &Const::sdk_isExitGame);
    c.staticField("sdk_isLogout", &Const::sdk_isLogout);
    c.staticField("sdk_isSwitchAccount", &Const::sdk_isSwitchAccount);
    c.staticField("sdk_isShareSdk", &Const::sdk_isShareSdk);
    c.staticField("sdk_sysType", &Const::sdk_sysType);
    c.staticField("sdk_fbuid", &Const::sdk_fbuid);
    c.staticField("sdk_gpuid", &Const::sdk_gpuid);
    c.staticField("sdk_puid", &Const::sdk_puid);
    c.staticField("sdk_uid", &Const::sdk_uid);
    c.staticField("sdk_sign", &Const::sdk_sign);
    c.staticField("sdk_timestamp", &Const::sdk_timestamp);
    c.staticField("sdk_channelId", &Const::sdk_channelId);
    c.staticField("sdk_channelLable", &Const::sdk_channelLable);
    c.staticField("sdk_isnewuser", &Const::sdk_isnewuser);
    c.staticField("sdk_email", &Const::sdk_email);
    c.staticField("sdk_token", &Const::sdk_token);
    c.staticField("sdk_isverify", &Const::sdk_isverify);
});
}  // namespace
}  // namespace game
