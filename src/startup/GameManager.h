#pragma once
// The root component of the running game: runs the two-phase start-up, adds every
// manager in a fixed order, hands control to the scripts, forwards a few frame and
// application events to them, and offers delayed and stepped script calls, a
// blocking file upload and a reduced render resolution.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/reflect/Value.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "src/storage/IniUtil.h"

namespace game {

class GameManager : public engine::MonoBehaviour {
public:
    // A script function as native code holds it: one value in, nothing out.
    using LuaExecute = std::function<void(const engine::Value&)>;


    static GameManager* instance;
    std::string m_szAppTxt = "app.txt";
    std::string m_szResverTxt = "resver.txt";
    IniUtil m_pLocalAppIni;
    IniUtil m_pLocalResverIni;
    static bool isPause;
    static bool isFocus;
    bool m_bLuaInit = false;
    float m_waveOldY = 0;
    float m_waveNewY = 0;
    float m_waveY = 0;
    static bool isInBackground;
    LuaExecute delayExecute;
    std::map<std::string, engine::Coroutine> _InvokeList;
    LuaExecute luaCoroutineFunc;
    static int32_t scaleWidth;
    static int32_t scaleHeight;

    // Seconds an upload waits for its response before it gives up.
    static int uploadTimeoutSeconds;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnApplicationPause(bool paused) override;
    void OnDestroy() override;

    // Starts the second phase of start-up.
    void Initialize();
    void GameInvoke(float delay, engine::Value param, std::string name);
    void GameInvoke_Stop(const std::string& name);
    void LuaStartCoroutine(int32_t maxStep);
    // Blocking multipart upload of one file; `action` gets the response text.
    // False when no response came at all (the error is logged; `action` is not called).
    bool UploadFile(const std::string& url, const std::string& path, const std::string& name,
                    std::function<void(const std::string&)> action);
    static void setDesignContentScale();
    void LatMessage(const std::string& outmsg);

    // The upload body for boundary `boundary` and file name `fileName` (exposed for checks).
    static std::string MultipartBody(const std::string& boundary, const std::string& fileName,
                                     const std::string& content);

private:
    void StartPhaseOne();
    void OnRegistryReady();
    engine::Routine OnInit();
    engine::Routine InvokeAfter(float delay, engine::Value param, std::string name, LuaExecute fn,
                                std::shared_ptr<engine::Coroutine> self);
    engine::Routine StepCalls(LuaExecute fn, int32_t maxStep);
    engine::Routine GameLogicEvery60Seconds();
    void StartGame();
    void CallScript(const std::string& function, std::vector<engine::Value> args = {});
    template <class T>
    T* AddManager(const char* logLine);
};

}  // namespace game
