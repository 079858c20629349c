/*
 * Builds the class definitions that AndroidJava::InstallStandIns puts in its table. Their
 * functions read Application, Screen and SystemInfo when called, not when built, so a later change
 * of those facts shows in the next answer. Channel calls return null to the caller and send their
 * results separately, as JSON text in a message to a fixed scene object. That object therefore has
 * to exist, under exactly that name, by the time the message is delivered.
 */
#include "engine/platform/AndroidStandIns.h"

#include <nlohmann/json.hpp>

#include "engine/core/Debug.h"
#include "engine/platform/Application.h"

namespace engine {
namespace {

// The channel library answers to this scene object, by method name.
constexpr const char* kChannelCallbackObject = "SdkAndroidCallbackEntry";
// What Android has reported to apps as the Wi-Fi hardware address since version 6.
constexpr const char* kHiddenMacAddress = "02:00:00:00:00:00";

// The text is returned by reference into args, so it is valid only as long as they are. A missing
// argument and one of another type, null included, fail alike, as Java finds no method with a
// matching signature.
const std::string& TextArg(const JavaArgs& args, size_t i, const std::string& where) {
    if (i >= args.size() || !std::holds_alternative<std::string>(args[i]))
        throw AndroidJavaException("java.lang.NoSuchMethodError: " + where + " takes a String");
    return std::get<std::string>(args[i]);
}

// Adapts a function without parameters to the JavaMethod shape; arguments passed by the caller are
// ignored, not rejected.
JavaMethod Returns(std::function<JavaValue()> fn) {
    return [fn = std::move(fn)](const JavaArgs&) { return fn(); };
}

std::shared_ptr<AndroidJavaObject> CurrentActivity() {
    // Built on the first read of the player class's field and then shared, so callers get the same
    // activity, and a method set on it stays for later ones.
    static const auto activity = [] {
        auto context = std::make_shared<AndroidJavaObject>("android.content.Context");
        context->SetMethod("getPackageName", Returns([] { return JavaValue(Application::identifier); }));
        auto a = std::make_shared<AndroidJavaObject>("android.app.Activity");
        a->SetMethod("getApplicationContext", Returns([context] { return JavaValue(context); }));
        a->SetMethod("getPackageName", Returns([] { return JavaValue(Application::identifier); }));
        // The in-app browser is the host's: the page is recorded like any opened address.
        a->SetMethod("loadInnerApp", [](const JavaArgs& args) {
            Application::OpenURL(TextArg(args, 0, "loadInnerApp"));
            return JavaValue();
        });
        return a;
    }();
    return activity;
}

JavaClassDefinition LocaleHelper() {
    JavaClassDefinition c;
    c.staticMethods["getCurrentCountry"] = Returns([] { return JavaValue(SystemInfo::systemCountry); });
    c.staticMethods["getCurrentLanguage"] = Returns([] { return JavaValue(SystemInfo::systemLanguage); });
    return c;
}

// The channel library of a package without an account system: every player is a guest of
// this device, signed in at once. Answers arrive as messages, a frame later, as on a device.
JavaClassDefinition SdkFun() {
    JavaClassDefinition c;
    // Makes a method with a fixed reply: the argument must be a String, but its content is not
    // used. The name is kept as a bare pointer, so it has to be a string literal or otherwise
    // outlive the definition.
    auto answer = [](const char* method, std::string text) {
        return [method, text = std::move(text)](const JavaArgs& args) {
            TextArg(args, 0, method);
            AndroidJava::SendMessage(kChannelCallbackObject, method, text);
            return JavaValue();
        };
    };
    c.staticMethods["init"] = answer("onInit", R"({"result":"1"})");
    c.staticMethods["logout"] = answer("onLogout", R"({"result":"3"})");
    c.staticMethods["login"] = [](const JavaArgs& args) {
        TextArg(args, 0, "login");
        // A list of pairs that each start with a string becomes a JSON object here, not an array.
        // The user id is the device id, so the same device signs in as the same guest each time.
        const nlohmann::json result = {
            {"result", "1"}, {"uid", SystemInfo::deviceUniqueIdentifier}, {"token", ""}};
        AndroidJava::SendMessage(kChannelCallbackObject, "onLogin", result.dump());
        return JavaValue();
    };
    // Echoes the request: the text passed in comes back unchanged as the onExec message.
    c.staticMethods["exec"] = [](const JavaArgs& args) {
        AndroidJava::SendMessage(kChannelCallbackObject, "onExec", TextArg(args, 0, "exec"));
        return JavaValue();
    };
    // These accept a String and do nothing more; no message follows, so a script must not wait for
    // one.
    for (const char* quiet : {"user_center", "setExtendData", "exit"})
        c.staticMethods[quiet] = [quiet](const JavaArgs& args) {
            TextArg(args, 0, quiet);
            return JavaValue();
        };
    c.staticMethods["getDeviceDesc"] = Returns([] { return JavaValue(StandInDeviceDescription()); });
    return c;
}

const char* NetworkType() {
    // NotReachable leaves the switch and shares the final return, which also covers a number
    // outside the enumeration.
    switch (Application::internetReachability) {
        case NetworkReachability::ReachableViaLocalAreaNetwork:
            return "WIFI";
        case NetworkReachability::ReachableViaCarrierDataNetwork:
            return "MOBILE";
        case NetworkReachability::NotReachable:
            break;
    }
    return "NONE";
}

}  // namespace

std::string StandInDeviceDescription() {
    // The platform goes out as its enumeration number, so Android gives 11, and a 1280 by 720
    // screen gives "1280*720". An empty carrier name still leaves its separator, so the text then
    // ends in "|" and the positions of the other parts hold.
    return std::to_string(static_cast<int>(Application::platform)) + "|" + kHiddenMacAddress + "|" +
           SystemInfo::deviceUniqueIdentifier + "|" + std::to_string(Screen::width) + "*" +
           std::to_string(Screen::height) + "|" + SystemInfo::deviceModel + "|" +
           SystemInfo::operatingSystem + "|" + NetworkType() + "|" + SystemInfo::carrierName;
}

// Returns fresh definitions on each call, which the caller may move from. Only the activity is
// shared between them.
StandInClasses MakeStandIns() {
    StandInClasses s;
    JavaClassDefinition player;
    player.staticFields["currentActivity"] = [] { return JavaValue(CurrentActivity()); };
    s.classes[AndroidJava::kPlayerClass] = std::move(player);
    for (const std::string prefix : {"com.pw.lib", "com.ore.orsdklib"}) {
        s.classes[prefix + ".LocaleHelper"] = LocaleHelper();
        s.classes[prefix + ".SdkFun"] = SdkFun();
    }
    // The keys keep their leading dot, because the lookup strips just the package name from the
    // front of the class name.
    s.packageClasses[".LocaleHelper"] = LocaleHelper();
    s.packageClasses[".SdkFun"] = SdkFun();
    JavaClassDefinition voice;
    // Leaves only a trace line and returns null, so the call can be seen in the log.
    voice.staticMethods["initApp"] = Returns([] {
        Debug::Trace("VtPlus.initApp");
        return JavaValue();
    });
    s.classes["com.vtgame.vtpluslib.VtPlus"] = std::move(voice);
    return s;
}

}  // namespace engine
