/*
 * Start-up runs in two phases linked by callbacks. Start opens the logs and adds the
 * ResourceManager, whose callback loads the texts, the UI and the update screen; that screen's
 * hand-over hook calls Initialize, and OnInit then adds the remaining managers one frame at a
 * time, runs the scripts and ends in StartGame. After that, frame, pause and timer events are
 * passed to script functions. Delayed and stepped calls run as coroutines on this component, and
 * the function they call is first placed in a public field.
 */
#include "src/startup/GameManager.h"

#include <cstdio>

#include "engine/core/DateTime.h"
#include "engine/input/Input.h"
#include "engine/net/HttpClient.h"
#include "engine/platform/Application.h"
#include "engine/reflect/Registry.h"
#include "src/assets/ResourceManager.h"
#include "src/audio/AudioManager.h"
#include "src/audio/VoiceManager.h"
#include "src/net/NetworkManager.h"
#include "src/net/SocketClient.h"
#include "src/script/LuaFun.h"
#include "src/script/LuaManager.h"
#include "src/common/Const.h"
#include "src/startup/ScenceManager.h"
#include "src/startup/TimerManager.h"
#include "src/storage/FileUtil.h"
#include "src/storage/LogUtil.h"
#include "src/storage/PathUtil.h"
#include "src/utils/Utils.h"
#include "src/text/Localization.h"
#include "src/ui/UIManager.h"
#include "src/update/UpdateManager.h"

namespace game {

GameManager* GameManager::instance = nullptr;
bool GameManager::isPause = false;
bool GameManager::isFocus = false;
bool GameManager::isInBackground = false;
// A width of 0 means that no reduced size has been chosen yet; setDesignContentScale fills in both
// values and reuses them on later calls.
int32_t GameManager::scaleWidth = 0;
int32_t GameManager::scaleHeight = 0;
int GameManager::uploadTimeoutSeconds = 60;

namespace {
// The update screen hands over to the second phase through this hook, so it needs no include of this class.
[[maybe_unused]] const bool updateHandOver = (UpdateManager::handOver = +[] {
    // OnDestroy clears instance, so a hand-over that arrives after this component is gone does
    // nothing.
    if (GameManager::instance) GameManager::instance->Initialize();
}, true);
}  // namespace

void GameManager::Awake() {
    instance = this;
    engine::Application::targetFrameRate = Const::GameFrameRate;
    engine::Application::runInBackground = true;
    engine::Screen::sleepTimeout = engine::SleepTimeout::NeverSleep;
}

void GameManager::Start() { StartPhaseOne(); }

void GameManager::StartPhaseOne() {
    // Creates the log before the first line is written, so the paths below are on record even when
    // a later step stops the start-up.
    LogUtil::Create(PathUtil::LogPath());
    LogUtil::WriteGame("------------------ Game Log Start ------------------");
    LogUtil::WriteNet("------------------ Net Log Start ------------------");
    LogUtil::WriteGame("StreamingAssetsPath:{0}", PathUtil::StreamingAssetsPath());
    LogUtil::WriteGame("PackagePath:{0}", PathUtil::PackagePath());
    LogUtil::WriteGame("LocalPath:{0}", PathUtil::LocalPath());
    LogUtil::WriteGame("ConfigPath:{0}", PathUtil::ConfigPath());
    ResourceManager* registry = AddManager<ResourceManager>("Add ResourceManager");
    engine::Ref<GameManager> self(this);
    // The callback may outlive this component, so it holds a Ref and goes on only if that still
    // yields an object.
    registry->Initialize([self] {
        if (GameManager* gm = self.get()) gm->OnRegistryReady();
    });
}

void GameManager::OnRegistryReady() {
    if (const int32_t code = Localization::init(); code < 0) {
        LogUtil::WriteGame("Localization Init Failed");
        // Which input it was, so a broken package says what to fix.
        static const char* const kMissing[] = {"Data/localization_country.txt", "Data/localization_language.txt",
                                               "a text folder for the language (or for en)", "localize.txt",
                                               "localize_item.txt", "localize_quest.txt"};
        // Codes -1 to -6 select entries 0 to 5: -3 gives index 2, the text folder. Anything lower
        // gets the general wording, which keeps the index inside the table.
        const char* what = code >= -6 ? kMissing[-code - 1] : "a localization table";
        LogUtil::WriteGame(std::string("Start-up stops: ") + what + " is missing or unreadable");
        return;
    }
    UIManager* ui = AddManager<UIManager>("Add UIManager");
    engine::GameObject* tpl = ResourceManager::LoadPrefab("UpdateManager");
    if (!tpl) return;
    engine::GameObject* screen = engine::Instantiate(tpl);
    // Parented first, then reset, so that the scale of one and the zero position are relative to
    // the UI layer.
    screen->transform()->SetParent(ui->GetLayer(0), false);
    screen->transform()->set_localScale(engine::Vector3::one());
    screen->transform()->set_localPosition(engine::Vector3::zero());
    LogUtil::WriteGame("Add UpdateManager");
    // The update screen starts phase 2; without its component nothing would ever go on.
    if (!screen->GetComponent("UpdateManager"))
        LogUtil::WriteGame("Start-up stops: the template UpdateManager has no UpdateManager component");
}

// The line is logged after the component has been added, so a start that breaks off while adding a
// manager leaves that manager's line out of the log.
template <class T>
T* GameManager::AddManager(const char* logLine) {
    T* added = Utils::Add<T>(gameObject());
    LogUtil::WriteGame(logLine);
    return added;
}

// Each call starts its own run of OnInit, which adds the managers, so one call per start is
// expected.
void GameManager::Initialize() { StartCoroutine(OnInit()); }

engine::Routine GameManager::OnInit() {
    // Step 1: effect quality and the application settings.
    LogUtil::WriteGame("<Quality>Start Set Effect Quality!");
    IniUtil user;
    user.OpenFromTXT(PathUtil::ConfigPath() + "user.txt");
    // A missing AUTOSETTING reads as "0", so the automatic choice is made until the key is set to
    // 1 below. After that the stored GAMEEFFECT stands, including a value the player picked.
    if (user.ReadValue("AUTOSETTING", "0") == "0") {
        LogUtil::WriteGame("<Quality>Mem Size:" + std::to_string(engine::SystemInfo::systemMemorySize));
        // A memory size of 1000 or more selects high quality, and an iPhone gets it whatever its
        // memory. A size of 512 on another platform selects low.
        if (engine::SystemInfo::systemMemorySize >= 1000 ||
            engine::Application::platform == engine::RuntimePlatform::IPhonePlayer) {
            LogUtil::WriteGame("<Quality>Auto quality High!");
            user.WriteValue("GAMEEFFECT", 1);
        } else {
            LogUtil::WriteGame("<Quality>Auto quality Low!");
            user.WriteValue("GAMEEFFECT", 0);
        }
        user.WriteValue("AUTOSETTING", 1);
    }
    // The two scales run in opposite directions: GAMEEFFECT "0" (low) becomes quality 2, and any
    // other text, or a missing key, becomes quality 0 (high).
    Const::quality = user.ReadValue("GAMEEFFECT", "1") == "0" ? 2 : 0;
    // The settings become global only when the file could be opened; otherwise the start-up logs
    // it and carries on without them.
    if (m_pLocalAppIni.OpenFromData(m_szAppTxt))
        m_pLocalAppIni.SetGlobal();
    else
        LogUtil::WriteGame("{0} Not Found!!!", m_szAppTxt);
    co_yield engine::WaitNextFrame{};

    // Step 2: the installed resource version.
    if (m_pLocalResverIni.OpenFromTXT(PathUtil::ConfigPath() + m_szResverTxt))
        m_pLocalResverIni.SetGlobal();
    else
        LogUtil::WriteGame("{0}{1} Not Found", PathUtil::ConfigPath(), m_szResverTxt);
    co_yield engine::WaitNextFrame{};

    // Steps 3 to 9: one manager per frame, in this order.
    AddManager<TimerManager>("Add TimerManager");
    co_yield engine::WaitNextFrame{};
    AddManager<SocketClient>("Add SocketClient");
    co_yield engine::WaitNextFrame{};
    AddManager<NetworkManager>("Add NetworkManager");
    co_yield engine::WaitNextFrame{};
    AddManager<AudioManager>("Add AudioManager");
    co_yield engine::WaitNextFrame{};
    // Must come before step 10, which reaches the script runtime through LuaManager::instance and
    // skips its calls while that is null.
    AddManager<LuaManager>("Add LuaManager");
    co_yield engine::WaitNextFrame{};
    AddManager<ScenceManager>("Add ScenceManager");
    co_yield engine::WaitNextFrame{};
    AddManager<VoiceManager>("Add VoiceManager");
    co_yield engine::WaitNextFrame{};

    // Step 10: the scripts.
    if (LuaManager::instance) LuaManager::instance->InitStart();
    LogUtil::WriteGame("LuaManager.instance.InitStart()");
    // InitStart has already run Main.lua and its Main function, so Include.lua can build on what
    // they set up. It must finish before StartGame calls the game's script functions.
    if (LuaManager::instance) LuaManager::instance->DoFile("Include.lua");
    LogUtil::WriteGame("LuaInited");
    co_yield engine::WaitNextFrame{};

    // Step 11.
    StartGame();
    co_yield engine::WaitNextFrame{};
}

void GameManager::StartGame() {
    // From here on OnApplicationPause passes its events to the scripts; before this point they
    // might not have defined the handler.
    m_bLuaInit = true;
    LuaFun::Call(LuaFun::gameStart());
    LuaFun::Call(LuaFun::gameLogic());
    // The first gameLogic call was made just above, and the routine waits before its own first
    // call, so the next one comes a minute later.
    StartCoroutine(GameLogicEvery60Seconds());
}

engine::Routine GameManager::GameLogicEvery60Seconds() {
    for (;;) {
        co_yield engine::WaitForSeconds{60.0f};
        LuaFun::Call(LuaFun::gameLogic());
    }
}

// Looks the function up by name on each call. An unknown name only logs a warning, and the
// script's return value is dropped.
void GameManager::CallScript(const std::string& function, std::vector<engine::Value> args) {
    // Before the script host exists there is nobody to call.
    if (LuaManager::instance) LuaManager::instance->CallFunction(function, std::move(args));
}

void GameManager::Update() {
    if (LuaManager::instance && engine::Input::GetKeyDown(engine::KeyCode::Escape))
        CallScript("GameControl.OnAskQuit");
    const float y = engine::Input::acceleration().y;
    // Detects a shake as a jump in vertical acceleration between two frames. Going from -0.2 to
    // 0.8 gives 1.0, which passes the 0.9 limit; staying at 0.8 gives 0 on the next frame, so one
    // jump fires once. Falling values give a negative difference and never fire.
    m_waveY = y - m_waveOldY;
    m_waveOldY = m_waveNewY = y;
    if (m_waveY > 0.9f && LuaManager::instance) LuaFun::Call(LuaFun::gameWave());
}

// The flag is updated at any time, but the scripts are told only between StartGame and OnDestroy.
// They get both the pause and the return, told apart by the argument.
void GameManager::OnApplicationPause(bool paused) {
    isInBackground = paused;
    if (m_bLuaInit) LuaFun::Call(LuaFun::gamePause(), {engine::Value(paused)});
}

void GameManager::OnDestroy() {
    // The scripts are told first, before LuaFun is torn down. If the script host is already gone,
    // the call is skipped.
    CallScript("GameControl.OnDestroy");
    LuaFun::Destroy();
    m_bLuaInit = false;
    LogUtil::WriteGame("GameControl.OnDestroy");
    LogUtil::WriteGame("------------------ Game Log End ------------------");
    LogUtil::WriteNet("------------------ Net Log End ------------------");
    // Another GameManager may have set instance in its own Awake; clearing it without this check
    // would cut that one off.
    if (instance == this) instance = nullptr;
}

void GameManager::LatMessage(const std::string& outmsg) {
    LuaFun::Call(LuaFun::gameManagerLatMessage(), {engine::Value(outmsg)});
}

// ------------------------------------------------------------ delayed calls

void GameManager::GameInvoke(float delay, engine::Value param, std::string name) {
    if (!delayExecute) return;
    // The function is taken out of delayExecute and the field cleared, so each function set there
    // serves exactly one GameInvoke. A call with nothing set returns above without touching the
    // pending calls.
    LuaExecute fn = std::move(delayExecute);
    delayExecute = nullptr;
    if (!name.empty()) {
        // One pending call per name: a new call under a pending name replaces it.
        if (auto it = _InvokeList.find(name); it != _InvokeList.end()) {
            // Erasing the entry alone would leave the old coroutine running, and its function
            // would still be called.
            StopCoroutine(it->second);
            _InvokeList.erase(it);
        }
    }
    // The routine needs its own handle, which exists only once StartCoroutine returns. It
    // therefore gets a shared slot that is filled here, and reads it only after its wait.
    auto self = std::make_shared<engine::Coroutine>();
    *self = StartCoroutine(InvokeAfter(delay, std::move(param), name, std::move(fn), self));
    // Calls without a name are not recorded, so GameInvoke_Stop cannot reach them.
    if (!name.empty() && *self) _InvokeList[name] = *self;
}

engine::Routine GameManager::InvokeAfter(float delay, engine::Value param, std::string name, LuaExecute fn,
                                         std::shared_ptr<engine::Coroutine> self) {
    co_yield engine::WaitForSeconds{delay};
    if (!name.empty()) {
        // Only our own entry: a newer call of the same name keeps its own.
        auto it = _InvokeList.find(name);
        if (it != _InvokeList.end() && it->second == *self) _InvokeList.erase(it);
    }
    self.reset();
    // Called last, when the entry is already gone: the function may call GameInvoke under the same
    // name, which would otherwise find this coroutine and stop it while it runs.
    fn(param);
}

void GameManager::GameInvoke_Stop(const std::string& name) {
    auto it = _InvokeList.find(name);
    if (it == _InvokeList.end()) return;
    StopCoroutine(it->second);
    _InvokeList.erase(it);
    // Stopping a pending call also drops a function that was set but not yet taken, so set
    // delayExecute after the stop, not before. An unknown name returns earlier and leaves the
    // field alone.
    delayExecute = nullptr;
}

void GameManager::LuaStartCoroutine(int32_t maxStep) {
    if (!luaCoroutineFunc) return;
    // The function is copied, not taken: luaCoroutineFunc stays set for later calls, and changing
    // it does not affect a run already started.
    StartCoroutine(StepCalls(luaCoroutineFunc, maxStep));
}

engine::Routine GameManager::StepCalls(LuaExecute fn, int32_t maxStep) {
    // Steps count from 1, one per frame: a maxStep of 3 calls the function with 1, 2 and 3. Zero
    // or a negative value makes no call.
    for (int32_t step = 1; step <= maxStep; ++step) {
        fn(engine::Value(step));
        co_yield engine::WaitNextFrame{};
    }
}

// ------------------------------------------------------------------ upload

std::string GameManager::MultipartBody(const std::string& boundary, const std::string& fileName,
                                       const std::string& content) {
    std::string body;
    // The extra 256 bytes leave room for the boundary lines and headers around the content.
    body.reserve(content.size() + 256);
    // Each delimiter is the boundary with two leading dashes, and the closing one has two more
    // behind it: boundary 8DC gives --8DC and --8DC--. The request header carries the bare
    // boundary.
    body += "\r\n--" + boundary + "\r\n";
    body += "Content-Disposition:form-data;name=\"thefile\";filename=\"" + fileName +
            "\"\r\nContent-Type:application/octet-stream\r\n\r\n";
    body += content;
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

bool GameManager::UploadFile(const std::string& url, const std::string& path, const std::string& name,
                             std::function<void(const std::string&)> action) {
    // A missing file counts as done, because there is nothing to send. The result is true, but
    // action is not called.
    if (!FileUtil::IsFileExist(path)) return true;
    auto data = FileUtil::GetDataFromFile(path);
    if (!data) return true;  // vanished since the check: same as missing
    // A 64-bit number has at most 16 hex digits, so the buffer has room for them and the
    // terminator.
    char boundary[32];
    std::snprintf(boundary, sizeof boundary, "%llX",
                  static_cast<unsigned long long>(engine::DateTime::Now().Ticks()));
    std::string fileName = name;
    if (fileName.empty()) {
        // Without a given name, the part after the last backslash is used: a\b.txt is sent as
        // b.txt. A path with no backslash is sent whole.
        auto slash = path.rfind('\\');
        fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    std::string body = MultipartBody(boundary, fileName, std::string(data->begin(), data->end()));
    engine::HttpOptions options;
    options.timeoutSeconds = uploadTimeoutSeconds;
    options.followRedirects = true;
    options.freshCookieStore = true;
    engine::HttpResult result = engine::HttpClient::Post(
        url, {std::string("Content-Type: multipart/form-data;charset=utf-8;boundary=") + boundary}, body, options);
    if (!result.responded) {
        LogUtil::WriteGame("UploadFile {0} failed: {1}", url, result.error);
        return false;
    }
    if (action) action(result.body);
    return true;
}

// ------------------------------------------------------- render resolution

void GameManager::setDesignContentScale() {
    if (scaleWidth == 0 && scaleHeight != 0) return;
    // The size is worked out only while no width is stored.
    if (scaleWidth == 0) {
        const int W = engine::Screen::width, H = engine::Screen::height;
        if (W <= 0 || H <= 0) return;
        const float a = static_cast<float>(W) / static_cast<float>(H);
        const float portrait = 2.0f / 3.0f;
        int width, height;
        // Keeps the screen's shape and fixes one side. 1920x1080 is wider than 2:3 and gives
        // 1706x960; 1080x1920 is narrower and gives 640x1137. Fractions are cut off.
        if (a > portrait) {
            width = static_cast<int>(a * 960.0f);
            height = 960;
        } else if (a < portrait) {
            width = 640;
            height = static_cast<int>(640.0f / a);
        } else {
            width = 640;
            height = 960;
        }
        // Only a reduction is stored. A screen 600 wide would need 640, so both values stay 0, the
        // resolution is left as it is and the next call works it out again.
        if (static_cast<float>(width) / static_cast<float>(W) < 1.0f) {
            scaleWidth = width;
            scaleHeight = height;
        }
    }
    // Repeated calls alternate: a computed 640 is applied as 641 first, then as 640, then as 641
    // again. The height does not change.
    if (scaleWidth > 0 && scaleHeight > 0) {
        // Flip between two neighbouring widths so the platform re-applies the size.
        scaleWidth = (scaleWidth % 2 == 1) ? scaleWidth - 1 : scaleWidth + 1;
        engine::Screen::SetResolution(scaleWidth, scaleHeight, true);
    }
}

namespace {
// The strings are the names under which scripts reach these members, so changing one breaks the
// scripts that use it, even if the C++ member keeps its name.
engine::ClassRegistrar<GameManager, engine::MonoBehaviour> reg("GameManager", [](engine::ClassBuilder<GameManager>& c) {
    c.staticField("instance", &GameManager::instance);
    c.callback<void(const engine::Value&)>("LuaExecute");
    c.staticField("isPause", &GameManager::isPause);
    c.staticField("isFocus", &GameManager::isFocus);
    c.staticField("isInBackground", &GameManager::isInBackground);
    c.staticField("scaleWidth", &GameManager::scaleWidth);
    c.staticField("scaleHeight", &GameManager::scaleHeight);
    c.field("m_szAppTxt", &GameManager::m_szAppTxt);
    c.field("m_szResverTxt", &GameManager::m_szResverTxt);
    // Scripts must be able to set this field and luaCoroutineFunc, since GameInvoke and
    // LuaStartCoroutine read their function from there and not from an argument.
    c.field("delayExecute", &GameManager::delayExecute);
    c.field("luaCoroutineFunc", &GameManager::luaCoroutineFunc);
    c.field("m_bLuaInit", &GameManager::m_bLuaInit);
    c.method("Initialize", &GameManager::Initialize);
    c.method("GameInvoke", &GameManager::GameInvoke);
    c.method("UploadFile", &GameManager::UploadFile);
    c.method("GameInvoke_Stop", &GameManager::GameInvoke_Stop);
    c.method("LuaStartCoroutine", &GameManager::LuaStartCoroutine);
    c.method("LatMessage", &GameManager::LatMessage);
    c.staticMethod("setDesignContentScale", &GameManager::setDesignContentScale);
});
}  // namespace

}  // namespace game
