/*
 * Stores the host's facts as static variables, with desktop defaults that hold until the host or a
 * test overwrites them. Calls that would act on a real device, such as opening an address or
 * changing the resolution, only record what was asked, so the host and tests can read it back.
 * ReadHostLocale derives the language and country from the environment. The registrations at the
 * end expose part of these facts by address, so scripts and C++ code share the same variables.
 */
#include "engine/platform/Application.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "engine/core/Debug.h"
#include "engine/reflect/Registry.h"

namespace engine {

// These defaults are written a second time in ResetForTests; change both together, or a test that
// runs after a reset starts from other values than a fresh process. The strings are built during
// start-up, so initialisers of globals in other source files must not rely on them.
RuntimePlatform Application::platform = RuntimePlatform::LinuxPlayer;
std::string Application::version = "1.0.0";
std::string Application::identifier = "com.drovak.client";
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

// Only raises a flag, so the code after the call still runs; the flag stays up until ResetQuit or
// ResetForTests lowers it.
void Application::Quit() { quitRequested_ = true; }
bool Application::QuitRequested() { return quitRequested_; }
void Application::ResetQuit() { quitRequested_ = false; }

void Application::OpenURL(const std::string& url) {
    openedUrls_.push_back(url);
    Debug::Trace("OpenURL " + url);
}

// Returns the live list, not a snapshot: later OpenURL calls add to it and ResetForTests empties
// it. Copy it to compare before and after.
const std::vector<std::string>& Application::OpenedURLs() { return openedUrls_; }

// Assigns to the variables in place, so the addresses handed to the registrations stay valid. A
// new fact needs a line here, or its value leaks from one test into the next.
void Application::ResetForTests() {
    platform = RuntimePlatform::LinuxPlayer;
    version = "1.0.0";
    identifier = "com.drovak.client";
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
    // The size is set directly and not through SetResolution, which would add an entry to the list
    // that is cleared just below.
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
    // The language is held twice, as the code "en" here and as the name "English" in Application;
    // the two have to be set as a pair.
    SystemInfo::systemLanguage = "en";
    SystemInfo::systemCountry = "US";
    SystemInfo::carrierName.clear();
    Handheld::vibrations = 0;
}

int Screen::width = 1280;
int Screen::height = 720;
bool Screen::fullScreen = true;
float Screen::dpi = 160.0f;
int Screen::sleepTimeout = SleepTimeout::SystemSetting;
std::vector<Resolution> Screen::appliedResolutions;

// Takes effect at once and adds an entry even when the size has not changed, so the list counts
// calls, not changes. The full-screen choice is kept only as the current state, not in the list.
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
std::string SystemInfo::systemLanguage = "en";
std::string SystemInfo::systemCountry = "US";
std::string SystemInfo::carrierName;

// Works in three steps: pick a variable, cut its text into language and country, then store both
// forms of the language. The early returns come before the first assignment, so an unusable locale
// changes nothing.
void SystemInfo::ReadHostLocale() {
    const char* locale = nullptr;
    // The order is the usual precedence of the locale variables: the first one that is set and not
    // empty decides, and the later ones are not tried even if its value turns out to be unusable.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            locale = v;
            break;
        }
    }
    if (!locale) return;
    // language[_COUNTRY][.codeset][@modifier]
    std::string text(locale);
    // With "pt_BR.UTF-8" this leaves "pt_BR", and the split below gives "pt" and "BR". When
    // neither mark is present the search returns npos, and substr then keeps the whole text.
    text = text.substr(0, text.find_first_of(".@"));
    const size_t sep = text.find_first_of("_-");
    const std::string language = text.substr(0, sep);
    // Language codes have two or three letters, so "C" is too short and "POSIX" too long. The cast
    // to unsigned char in the lambda's parameter matters, since isalpha is undefined for negative
    // values.
    if (language.size() < 2 || language.size() > 3 ||
        !std::all_of(language.begin(), language.end(), [](unsigned char c) { return std::isalpha(c); }))
        return;  // "C", "POSIX"
    systemLanguage = language;
    // A locale without a country, such as "de", keeps the country that was set before.
    if (sep != std::string::npos) systemCountry = text.substr(sep + 1);
    // The application's fact names the language in English, as the device's settings do.
    static const std::map<std::string, std::string> names = {
        {"af", "Afrikaans"}, {"ar", "Arabic"},     {"bg", "Bulgarian"},  {"ca", "Catalan"},    {"cs", "Czech"},
        {"da", "Danish"},    {"de", "German"},     {"el", "Greek"},      {"en", "English"},    {"es", "Spanish"},
        {"et", "Estonian"},  {"fi", "Finnish"},    {"fr", "French"},     {"he", "Hebrew"},     {"hu", "Hungarian"},
        {"id", "Indonesian"}, {"is", "Icelandic"}, {"it", "Italian"},    {"ja", "Japanese"},   {"ko", "Korean"},
        {"lt", "Lithuanian"}, {"lv", "Latvian"},   {"nb", "Norwegian"},  {"nl", "Dutch"},      {"no", "Norwegian"},
        {"pl", "Polish"},    {"pt", "Portuguese"}, {"ro", "Romanian"},   {"ru", "Russian"},    {"sk", "Slovak"},
        {"sl", "Slovenian"}, {"sv", "Swedish"},    {"th", "Thai"},       {"tr", "Turkish"},    {"uk", "Ukrainian"},
        {"vi", "Vietnamese"}, {"zh", "Chinese"}};
    // Lower case is used only for the lookup, as the map's keys are lower case; SystemInfo keeps
    // the spelling of the environment.
    std::string lower = language;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // A valid code that is not in the map, such as "eu", still reaches SystemInfo, while
    // Application gets "Unknown".
    auto it = names.find(lower);
    Application::systemLanguage = it != names.end() ? it->second : "Unknown";
}

int Handheld::vibrations = 0;

}  // namespace engine

namespace engine {
namespace {
// Fields are bound by address, so a script's write changes the variable the C++ code reads.
// isPlaying, isFocused and the quit flag's query are not registered and stay on the C++ side.
ClassRegistrar<StaticClass> regApplication("Application", [](ClassBuilder<StaticClass>& c) {
    c.inNamespace("Engine");
    c.staticField("platform", &Application::platform);
    c.staticField("version", &Application::version);
    c.staticField("identifier", &Application::identifier);
    c.staticField("dataPath", &Application::dataPath);
    c.staticField("streamingAssetsPath", &Application::streamingAssetsPath);
    c.staticField("persistentDataPath", &Application::persistentDataPath);
    c.staticField("temporaryCachePath", &Application::temporaryCachePath);
    c.staticField("internetReachability", &Application::internetReachability);
    c.staticField("isEditor", &Application::isEditor);
    c.staticField("targetFrameRate", &Application::targetFrameRate);
    c.staticField("runInBackground", &Application::runInBackground);
    c.staticField("systemLanguage", &Application::systemLanguage);
    c.staticMethod("Quit", &Application::Quit);
    c.staticMethod("OpenURL", &Application::OpenURL);
    c.staticMethod("isMobilePlatform", &Application::isMobilePlatform);
});
// fullScreen is left out, so scripts reach it only through SetResolution. Writing width or height
// directly changes the size without adding to appliedResolutions.
ClassRegistrar<StaticClass> regScreen("Screen", [](ClassBuilder<StaticClass>& c) {
    c.inNamespace("Engine");
    c.staticField("width", &Screen::width);
    c.staticField("height", &Screen::height);
    c.staticField("dpi", &Screen::dpi);
    c.staticField("sleepTimeout", &Screen::sleepTimeout);
    c.staticMethod("SetResolution", &Screen::SetResolution);
});
ClassRegistrar<StaticClass> regSystemInfo("SystemInfo", [](ClassBuilder<StaticClass>& c) {
    c.inNamespace("Engine");
    c.staticField("systemMemorySize", &SystemInfo::systemMemorySize);
    c.staticField("operatingSystem", &SystemInfo::operatingSystem);
    c.staticField("deviceModel", &SystemInfo::deviceModel);
    c.staticField("deviceUniqueIdentifier", &SystemInfo::deviceUniqueIdentifier);
    c.staticField("systemLanguage", &SystemInfo::systemLanguage);
});
}  // namespace
}  // namespace engine
