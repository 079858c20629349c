/*
 * Answers questions about the device by calling static Java methods through the engine's bridge.
 * The package name decides which Java helper class is asked, so each helper question first reads
 * that name from the current activity. In the editor and off Android the public questions return
 * fixed answers without touching Java. Bridge failures reach the caller, except in loadInnerApp.
 */
#include "src/device/DeviceHelper.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "engine/platform/AndroidJava.h"
#include "engine/platform/Application.h"
#include "engine/reflect/Registry.h"
#include "src/storage/LogUtil.h"

namespace game {
namespace {
// The lambda takes unsigned char because std::tolower is undefined for negative char values other
// than EOF.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Never returns null: a missing activity becomes an exception, so callers can dereference the
// result directly.
std::shared_ptr<engine::AndroidJavaObject> CurrentActivity() {
    auto activity = engine::AndroidJavaClass(engine::AndroidJava::kPlayerClass)
                        .GetStatic<std::shared_ptr<engine::AndroidJavaObject>>("currentActivity");
    if (!activity) throw engine::AndroidJavaException("java.lang.NullPointerException: currentActivity");
    return activity;
}

// A Java failure goes on to the caller as the bridge raised it.
std::string AskHelper(const char* kind, const char* method) {
    return engine::AndroidJavaClass(DeviceHelper::HelperClass(kind)).CallStatic<std::string>(method);
}
}  // namespace

bool DeviceHelper::UsesEditorAnswers() {
    // The editor test stands on its own because the platform alone does not settle it: an editor
    // that reports Android still gets the development answers.
    return engine::Application::isEditor || engine::Application::platform != engine::RuntimePlatform::Android;
}

std::string DeviceHelper::AndroidPackageName() {
    std::string name;
    // Tests only the platform, not isEditor, so this does not follow UsesEditorAnswers in every
    // case.
    if (engine::Application::platform == engine::RuntimePlatform::Android) {
        auto context =
            CurrentActivity()->Call<std::shared_ptr<engine::AndroidJavaObject>>("getApplicationContext");
        if (!context)
            throw engine::AndroidJavaException("java.lang.NullPointerException: getApplicationContext");
        name = context->Call<std::string>("getPackageName");
    }
    LogUtil::WriteGame("AndroidPackageName:" + name);
    return name;
}

// The order matters: a name holding both "pw" and "orsdk" takes the first branch. With neither,
// "org.demo.app" and kind "SdkFun" give "org.demo.app.SdkFun", after three reads of the name and
// so three log lines.
std::string DeviceHelper::HelperClass(const std::string& kind) {
    // Each test reads the name again, as the libraries' rule is written.
    if (AndroidPackageName().find("pw") != std::string::npos) return "com.pw.lib." + kind;
    if (AndroidPackageName().find("orsdk") != std::string::npos) return "com.ore.orsdklib." + kind;
    return AndroidPackageName() + "." + kind;
}

std::string DeviceHelper::getCountry() {
    if (UsesEditorAnswers()) return "cn";
    return Lower(AskHelper("LocaleHelper", "getCurrentCountry"));
}

std::string DeviceHelper::getLanguage() {
    if (UsesEditorAnswers()) return "zh";
    return Lower(AskHelper("LocaleHelper", "getCurrentLanguage"));
}

std::string DeviceHelper::GetDeviceDesc() {
    if (UsesEditorAnswers()) return kEditorDeviceDesc;
    return AskHelper("SdkFun", "getDeviceDesc");
}

void DeviceHelper::loadInnerApp(const std::string& url) {
    // The try also covers CurrentActivity, so a missing activity is ignored just like a failing
    // Java call.
    try {
        CurrentActivity()->Call("loadInnerApp", url);
    } catch (...) {
    }
}

}  // namespace game

namespace game {
namespace {
engine::ClassRegistrar<engine::StaticClass> reg("DeviceHelper", [](engine::ClassBuilder<engine::StaticClass>& c) {
    // Registered as a property, yet each read runs the getter, with its bridge calls and its log
    // line.
    c.staticProperty<std::string>("AndroidPackageName", [] { return DeviceHelper::AndroidPackageName(); });
    c.staticMethod("loadInnerApp", &DeviceHelper::loadInnerApp);
    c.staticMethod("getCountry", &DeviceHelper::getCountry);
    c.staticMethod("getLanguage", &DeviceHelper::getLanguage);
    c.staticMethod("GetDeviceDesc", &DeviceHelper::GetDeviceDesc);
});
}  // namespace
}  // namespace game
