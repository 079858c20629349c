#pragma once
// Facts about the running application, the screen and the device. The host sets
// them from its command line (tests set them directly), so any device can be played.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine {

// Values follow the platform enumeration the scripts know.
enum class RuntimePlatform : int {
    OSXEditor = 0,
    OSXPlayer = 1,
    WindowsPlayer = 2,
    WindowsEditor = 7,
    IPhonePlayer = 8,
    Android = 11,
    LinuxPlayer = 13,
    LinuxEditor = 16,
};

enum class NetworkReachability : int {
    NotReachable = 0,
    ReachableViaCarrierDataNetwork = 1,
    ReachableViaLocalAreaNetwork = 2,
};

class Application {
public:
    static RuntimePlatform platform;
    static std::string version;  // "a.b.c"
    static std::string identifier;  // the package name, "com.drovak.client"
    static std::string dataPath;
    static std::string streamingAssetsPath;
    static std::string persistentDataPath;
    static std::string temporaryCachePath;
    static NetworkReachability internetReachability;
    static bool isEditor;
    static int targetFrameRate;  // -1: as fast as possible
    static bool runInBackground;
    static bool isPlaying;
    static bool isFocused;
    static std::string systemLanguage;  // the device's language by its English name ("English")

    static bool isMobilePlatform() {
        return platform == RuntimePlatform::Android || platform == RuntimePlatform::IPhonePlayer;
    }

    // Asks the loop to end after the current frame.
    static void Quit();
    static bool QuitRequested();
    static void ResetQuit();

    // Opens an address in the system browser; the host records it.
    static void OpenURL(const std::string& url);
    static const std::vector<std::string>& OpenedURLs();

    // Restores every fact to the desktop defaults (used by tests between cases).
    static void ResetForTests();

private:
    static bool quitRequested_;
    static std::vector<std::string> openedUrls_;
};

struct Resolution {
    int width = 0;
    int height = 0;
};

class Screen {
public:
    static int width;
    static int height;
    static bool fullScreen;
    static float dpi;
    static int sleepTimeout;  // SleepTimeout values below
    static void SetResolution(int w, int h, bool fullscreen);
    static Resolution currentResolution() { return {width, height}; }
    // Every resolution applied by SetResolution, oldest first (tests read it).
    static std::vector<Resolution> appliedResolutions;
};

struct SleepTimeout {
    static constexpr int NeverSleep = -1;
    static constexpr int SystemSetting = -2;
};

class SystemInfo {
public:
    static int systemMemorySize;  // MB
    static std::string operatingSystem;
    static std::string deviceModel;
    static std::string deviceName;
    static std::string deviceUniqueIdentifier;
    static bool supportsImageEffects;
    // The device's locale: ISO language code ("en") and country code ("US"), as the phone reports them.
    static std::string systemLanguage;
    static std::string systemCountry;
    static std::string carrierName;  // the mobile network's name; empty without a SIM
    // Takes the language and country from the host's locale (LC_ALL, LC_MESSAGES, LANG: "pt_BR.UTF-8");
    // a locale without them ("C", "POSIX", unset) leaves the current values.
    static void ReadHostLocale();
};

class Handheld {
public:
    static void Vibrate() { ++vibrations; }
    static int vibrations;
};

}  // namespace engine
