#pragma once
// Questions about the device (package name, country, language, a device description) and
// pages shown inside the app, answered by the helper libraries of the Android package
// through the Java bridge. Other platforms give the development answers.
#include <string>

namespace game {

class DeviceHelper {
public:
    // The description given where there is no device to describe.
    static constexpr const char* kEditorDeviceDesc =
        "0|02:00:00:00:00:00|editor|1280*720|Editor|Editor|WIFI|Editor";

    // On Android the running package's name (from the current activity's application
    // context), elsewhere empty; every read writes "AndroidPackageName:" + name to the game log.
    static std::string AndroidPackageName();
    // Country and language codes in lower case ("cn" and "zh" off the device).
    static std::string getCountry();
    static std::string getLanguage();
    static std::string GetDeviceDesc();
    // Asks the current activity to show `url` inside the app; every failure is swallowed.
    static void loadInnerApp(const std::string& url);

    // The helper library class for `kind` ("LocaleHelper", "SdkFun"), chosen by the package name.
    static std::string HelperClass(const std::string& kind);
    // True where the development answers apply (no Java side to ask).
    static bool UsesEditorAnswers();
};

}  // namespace game
