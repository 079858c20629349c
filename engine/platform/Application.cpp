#include "engine/platform/Application.h"

#include "engine/core/Debug.h"
#include "engine/reflect/Registry.h"

namespace engine {

RuntimePlatform Application::platform = RuntimePlatform::LinuxPlayer;
std::string Application::version = "1.0.0";
std::string Application::dataPath;
std::string Application::streamingAssetsPath;
std::string Application::persistentDataPath;
std::string Application::temporaryCachePath;
NetworkReachability Application::internetReachability = NetworkReachability::ReachableViaLocalAreaNetwork;
bool Application::isEditor = false;
int Application::targetFrameRate = -1;
bool Application::runInBackground = false;
bool Application::isPlaying = true;
bool Application::isFocused = true;
std::string Application::systemLanguage = "English";
bool Application::quitRequested_ = false;
std::vector<std::string> Application::openedUrls_;

void Application::Quit() { quitRequested_ = true; }
bool Application::QuitRequested() { return quitRequested_; }
void Application::ResetQuit() { quitRequested_ = false; }

void Application::OpenURL(const std::string& url) {
    openedUrls_.push_back(url);
    Debug::Trace("OpenURL " + url);
}

const std::vector<std::string>& Application::OpenedURLs() { return openedUrls_; }

void Application::ResetForTests() {
    platform = RuntimePlatform::LinuxPlayer;
    version = "1.0.0";
    dataPath.clear();
    streamingAssetsPath.clear();
    persistentDataPath.clear();
    temporaryCachePath.clear();
    internetReachability = NetworkReachability::ReachableViaLocalAreaNetwork;
    isEditor = false;
    targetFrameRate = -1;
    runInBackground = false;
    isPlaying = true;
    isFocused = true;
    systemLanguage = "English";
    quitRequested_ = false;
    openedUrls_.clear();
    Screen::width = 1280;
    Screen::height = 720;
    Screen::fullScreen = true;
    Screen::dpi = 160.0f;
    Screen::sleepTimeout = SleepTimeout::SystemSetting;
    Screen::appliedResolutions.clear();
    SystemInfo::systemMemorySize = 4096;
    SystemInfo::operatingSystem = "Linux";
    SystemInfo::deviceModel = "Desktop";
    SystemInfo::deviceName = "desktop";
    SystemInfo::deviceUniqueIdentifier = "0000000000000000";
    SystemInfo::supportsImageEffects = true;
    Handheld::vibrations = 0;
}

int Screen::width = 1280;
int Screen::height = 720;
bool Screen::fullScreen = true;
float Screen::dpi = 160.0f;
int Screen::sleepTimeout = SleepTimeout::SystemSetting;
std::vector<Resolution> Screen::appliedResolutions;

void Screen::SetResolution(int w, int h, bool fullscreen) {
    width = w;
    height = h;
    fullScreen = fullscreen;
    appliedResolutions.push_back({w, h});
}

int SystemInfo::systemMemorySize = 4096;
std::string SystemInfo::operatingSystem = "Linux";
std::string SystemInfo::deviceModel = "Desktop";
std::string SystemInfo::deviceName = "desktop";
std::string SystemInfo::deviceUniqueIdentifier = "0000000000000000";
bool SystemInfo::supportsImageEffects = true;

int Handheld::vibrations = 0;

}  // namespace engine

namespace engine {
namespace {
ClassRegistrar<Object> regApplication("Application", "", [](ClassBuilder<Object>& c) {
    c.inNamespace("Engine").staticClass();
    c.staticField("platform", &Application::platform);
    c.staticField("version", &Application::version);
    c.staticField("dataPath", &Application::dataPath);
    c.staticField("streamingAssetsPath", &Application::streamingAssetsPath);
    c.staticField("persistentDataPath", &Application::persistentDataPath);
    c.staticField("temporaryCachePath", &Application::temporaryCachePath);
    c.staticField("internetReachability", &Application::internetReachability);
    c.staticField("isEditor", &Application::isEditor);
    c.staticField("targetFrameRate", &Application::targetFrameRate);
    c.staticField("runInBackground", &Application::runInBackground);
    c.staticField("systemLanguage", &Application::systemLanguage);
    c.staticMethod("Quit", +[] { Application::Quit(); });
    c.staticMethod("OpenURL", +[](const std::string& url) { Application::OpenURL(url); });
    c.staticMethod("isMobilePlatform", +[] { return Application::isMobilePlatform(); });
});
ClassRegistrar<Object> regScreen("Screen", "", [](ClassBuilder<Object>& c) {
    c.inNamespace("Engine").staticClass();
    c.staticField("width", &Screen::width);
    c.staticField("height", &Screen::height);
    c.staticField("dpi", &Screen::dpi);
    c.staticField("sleepTimeout", &Screen::sleepTimeout);
    c.staticMethod("SetResolution", +[](int w, int h, bool full) { Screen::SetResolution(w, h, full); });
});
ClassRegistrar<Object> regSystemInfo("SystemInfo", "", [](ClassBuilder<Object>& c) {
    c.inNamespace("Engine").staticClass();
    c.staticField("systemMemorySize", &SystemInfo::systemMemorySize);
    c.staticField("operatingSystem", &SystemInfo::operatingSystem);
    c.staticField("deviceModel", &SystemInfo::deviceModel);
    c.staticField("deviceUniqueIdentifier", &SystemInfo::deviceUniqueIdentifier);
});
}  // namespace
}  // namespace engine
