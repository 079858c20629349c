/*
 * Device questions are asked of a simulated Android phone whose Java classes can be registered,
 * replaced or removed by each test. The package name decides which helper library is asked, and
 * the console shows how often that name was read. Outside Android, or in the editor, fixed
 * development answers are expected instead. The remaining tests follow Java errors into C++ and
 * Lua, and a Java message back to a script function. Platform, identifier and Java classes are
 * shared static state, so tests set what they need before asking.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>

#include "engine/lua/LuaRuntime.h"
#include "engine/platform/AndroidJava.h"
#include "engine/platform/Application.h"
#include "engine/scene/GameObject.h"
#include "src/device/DeviceHelper.h"
#include "src/device/PhotoManager.h"
#include "src/script/LuaManager.h"
#include "src/storage/LogUtil.h"
#include "src/storage/PathUtil.h"
#include "src/text/Localization.h"
#include "tests/support/TestWorld.h"

using namespace game;
using engine::AndroidJava;
using engine::Application;
using engine::JavaArgs;
using engine::JavaClassDefinition;
using engine::JavaValue;
using engine::RuntimePlatform;
using testing_support::TestWorld;

namespace {

class DeviceFacts : public ::testing::Test {
protected:
    // The log is opened before any device call, and Android is the starting platform; tests about
    // other platforms change it themselves.
    void SetUp() override {
        LogUtil::Create(PathUtil::LogPath());
        Application::platform = RuntimePlatform::Android;
    }
    // Tests clear or replace Java classes in a static registry, so the default set is installed
    // again for whichever test runs next.
    void TearDown() override {
        LogUtil::Close();
        AndroidJava::InstallStandIns();
    }

    // A locale library of our own, answering `country` and `language`.
    static void LocaleLibrary(const std::string& className, std::string country, std::string language) {
        JavaClassDefinition c;
        // The answer is captured by value because the registered function outlives this call and
        // its parameters.
        c.staticMethods["getCurrentCountry"] = [country](const JavaArgs&) { return JavaValue(country); };
        c.staticMethods["getCurrentLanguage"] = [language](const JavaArgs&) { return JavaValue(language); };
        AndroidJava::RegisterClass(className, c);
    }
    // Counts package name reads by their log lines; rfind with position 0 matches only texts that
    // start with the prefix. The count covers everything since the console was last cleared.
    size_t PackageNameReads() {
        auto texts = world.console().Texts();
        return static_cast<size_t>(std::count_if(texts.begin(), texts.end(), [](const std::string& t) {
            return t.rfind("AndroidPackageName:", 0) == 0;
        }));
    }
    // Returns the text of a Java exception, or empty text when nothing was thrown. A search for an
    // error name in empty text finds nothing, so a call that wrongly succeeds fails the test too.
    template <class F>
    static std::string ErrorOf(F&& call) {
        try {
            call();
        } catch (const engine::AndroidJavaException& e) {
            return e.what();
        }
        return "";
    }
    // Creates the script manager on first use, so tests without scripts do without it; later calls
    // return the same one.
    LuaManager* Host() {
        if (!LuaManager::instance) engine::GameObject::Create("host")->AddComponent<LuaManager>();
        return LuaManager::instance;
    }

    TestWorld world;
};

TEST_F(DeviceFacts, TheHelperLibraryIsChosenByThePackageName) {
    struct Case {
        const char* package;
        const char* helper;
        size_t reads;  // the rule reads the package name once per test it makes
    };
    // The rules are tried in order and each reads the name again: "pw" matches at the first read,
    // "orsdk" at the second, and otherwise the package's own name is the prefix, after a third
    // read.
    const Case cases[] = {
        {"com.pw.orsdk.game", "com.pw.lib.LocaleHelper", 1},  // both: the "pw" rule comes first
        {"com.pw.game", "com.pw.lib.LocaleHelper", 1},
        {"com.tribe.orsdk", "com.ore.orsdklib.LocaleHelper", 2},
        {"com.acme.war", "com.acme.war.LocaleHelper", 3},
    };
    for (const auto& c : cases) {
        Application::identifier = c.package;
        // Cleared for each case, otherwise the reads of earlier cases would add to the count.
        world.console().Clear();
        EXPECT_EQ(DeviceHelper::HelperClass("LocaleHelper"), c.helper) << c.package;
        EXPECT_EQ(PackageNameReads(), c.reads) << c.package;
        EXPECT_TRUE(world.console().Contains(std::string("AndroidPackageName:") + c.package));
    }
}

TEST_F(DeviceFacts, CountryAndLanguageAreLowerCasedAnswersOfTheChosenLibrary) {
    Application::identifier = "com.pw.game";
    LocaleLibrary("com.pw.lib.LocaleHelper", "BR", "PT");
    // The other library is given different answers, so asking the wrong one would show up as "xx".
    LocaleLibrary("com.ore.orsdklib.LocaleHelper", "XX", "XX");
    EXPECT_EQ(DeviceHelper::getCountry(), "br");
    EXPECT_EQ(DeviceHelper::getLanguage(), "pt");
    // The localization tables ask the same questions.
    EXPECT_EQ(Localization::deviceCountry(), "br");
    EXPECT_EQ(Localization::deviceLanguage(), "pt");
}

TEST_F(DeviceFacts, OffTheDeviceTheDevelopmentAnswersApply) {
    struct Case {
        RuntimePlatform platform;
        bool editor;
    };
    // The last row pairs Android with the editor flag: the platform alone is not enough to ask the
    // device.
    const Case cases[] = {{RuntimePlatform::LinuxPlayer, false},
                          {RuntimePlatform::WindowsPlayer, false},
                          {RuntimePlatform::OSXEditor, true},
                          {RuntimePlatform::IPhonePlayer, false},
                          {RuntimePlatform::Android, true}};
    AndroidJava::Clear();  // nothing may be asked of Java
    for (const auto& c : cases) {
        Application::platform = c.platform;
        Application::isEditor = c.editor;
        world.console().Clear();
        EXPECT_EQ(DeviceHelper::getCountry(), "cn");
        EXPECT_EQ(DeviceHelper::getLanguage(), "zh");
        EXPECT_EQ(DeviceHelper::GetDeviceDesc(), DeviceHelper::kEditorDeviceDesc);
        EXPECT_EQ(Localization::deviceLanguage(), "zh");
        // The development answers come before the choice of library, so not even the package name
        // is read.
        EXPECT_EQ(PackageNameReads(), 0u);
    }
    Application::platform = RuntimePlatform::LinuxPlayer;
    // Off Android the name is empty, yet the read is still logged.
    EXPECT_EQ(DeviceHelper::AndroidPackageName(), "");
    EXPECT_TRUE(world.console().Contains("AndroidPackageName:"));
}

TEST_F(DeviceFacts, TheStandInsDescribeTheSimulatedPhone) {
    // This name matches neither library rule, so the helper classes under the package's own name
    // answer, and they take country, language and screen size from the simulated system values.
    Application::identifier = "com.acme.war";
    engine::SystemInfo::systemCountry = "DE";
    engine::SystemInfo::systemLanguage = "de";
    engine::Screen::width = 720;
    engine::Screen::height = 1600;
    EXPECT_EQ(DeviceHelper::AndroidPackageName(), "com.acme.war");
    EXPECT_EQ(DeviceHelper::getCountry(), "de");
    EXPECT_EQ(DeviceHelper::getLanguage(), "de");
    const std::string desc = DeviceHelper::GetDeviceDesc();
    // Seven separators mean eight fields; the screen size is one of them, written as width*height.
    EXPECT_EQ(std::count(desc.begin(), desc.end(), '|'), 7) << desc;
    EXPECT_NE(desc.find("|720*1600|"), std::string::npos) << desc;
}

TEST_F(DeviceFacts, AMissingLibraryFailsWithThePlatformErrorAndReachesTheScripts) {
    Application::identifier = "com.pw.game";
    // Only the class behind the device description is removed, which keeps this failure apart from
    // the missing method tested next.
    AndroidJava::UnregisterClass("com.pw.lib.SdkFun");
    EXPECT_NE(
        ErrorOf([] { DeviceHelper::GetDeviceDesc(); }).find("ClassNotFoundException: com.pw.lib.SdkFun"),
        std::string::npos);
    JavaClassDefinition mute;  // the class is there, its method is not
    AndroidJava::RegisterClass("com.pw.lib.LocaleHelper", mute);
    EXPECT_NE(ErrorOf([] { DeviceHelper::getCountry(); }).find("NoSuchMethodError"), std::string::npos);

    // pcall turns each failure into a false result plus a message, so the chunk itself succeeds.
    // AndroidPackageName is read as a field, without a call.
    ASSERT_TRUE(
        Host()->lua->DoString("ok, err = pcall(DeviceHelper.getCountry)\n"
                              "okDesc, errDesc = pcall(DeviceHelper.GetDeviceDesc)\n"
                              "name = DeviceHelper.AndroidPackageName\n",
                              "=test"));
    lua_State* L = Host()->lua->state();
    lua_getglobal(L, "ok");
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_getglobal(L, "err");
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("getCurrentCountry"), std::string::npos);
    lua_getglobal(L, "errDesc");
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("ClassNotFoundException"), std::string::npos);
    lua_getglobal(L, "name");
    EXPECT_STREQ(lua_tostring(L, -1), "com.pw.game");
    // Four globals were pushed and left on the stack by the checks above, so four are popped.
    lua_pop(L, 4);
}

TEST_F(DeviceFacts, PagesInsideTheAppSwallowEveryFailure) {
    DeviceHelper::loadInnerApp("https://example.com/news");
    EXPECT_EQ(Application::OpenedURLs(), std::vector<std::string>{"https://example.com/news"});
    // With no Java classes left the call fails inside and must not throw. The desktop call below
    // opens nothing either, so the list stays at the one address from before.
    AndroidJava::Clear();
    DeviceHelper::loadInnerApp("https://example.com/gone");
    Application::platform = RuntimePlatform::LinuxPlayer;
    DeviceHelper::loadInnerApp("https://example.com/desktop");
    EXPECT_EQ(Application::OpenedURLs().size(), 1u);
}

TEST_F(DeviceFacts, ThePhotoPickerAnswerReachesTheScriptsOnTheNextFrame) {
    ASSERT_TRUE(
        Host()->lua->DoString("heads = {}\nfunction photoCustomHead(s) heads[#heads + 1] = s end", "=test"));
    // The object's name is the address: SendMessage finds its target by the name "PhotoManager",
    // so the two must match.
    engine::GameObject::Create("PhotoManager")->AddComponent<PhotoManager>();
    ASSERT_TRUE(PhotoManager::instance);
    // The method name is matched as text, so "messgae" has to be spelled exactly as the receiver
    // has it.
    AndroidJava::SendMessage("PhotoManager", "messgae", "/sdcard/head.png");
    lua_State* L = Host()->lua->state();
    // Reads the list length through a global and pops it again, leaving the Lua stack as it was
    // between calls.
    auto count = [&] {
        Host()->lua->DoString("n = #heads", "=test");
        lua_getglobal(L, "n");
        const auto n = lua_tointeger(L, -1);
        lua_pop(L, 1);
        return n;
    };
    // Nothing may arrive during SendMessage itself; the message waits until the next frame runs.
    EXPECT_EQ(count(), 0);
    world.Frames(1);
    EXPECT_EQ(count(), 1);
    Host()->lua->DoString("first = heads[1]", "=test");
    lua_getglobal(L, "first");
    EXPECT_STREQ(lua_tostring(L, -1), "/sdcard/head.png");
    lua_pop(L, 1);
}

}  // namespace
