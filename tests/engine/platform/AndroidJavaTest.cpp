#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "engine/platform/AndroidJava.h"
#include "engine/platform/AndroidStandIns.h"
#include "engine/platform/Application.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"
#include "tests/support/TestWorld.h"

using namespace engine;
using testing_support::TestWorld;

namespace {

// Records what the Java side sent and on which thread it arrived.
class JavaAnswerProbe : public MonoBehaviour {
public:
    void onAnswer(const std::string& text) {
        texts.push_back(text);
        threads.push_back(std::this_thread::get_id());
    }
    // Filled together with threads, so the same index in both describes one message.
    std::vector<std::string> texts;
    std::vector<std::thread::id> threads;
};
// A message names its method as text, so onAnswer must be registered under that name to be found.
// The registration runs when this global object is constructed, before the tests start.
ClassRegistrar<JavaAnswerProbe, MonoBehaviour> regProbe("JavaAnswerProbe",
                                         [](ClassBuilder<JavaAnswerProbe>& c) {
                                             c.method("onAnswer", &JavaAnswerProbe::onAnswer);
                                         });

// Stands for the channel component on "SdkAndroidCallbackEntry".
class ChannelProbe : public MonoBehaviour {
public:
    // One entry per message: the method name, a space and the text that came with it.
    std::vector<std::string> answers;
};
// The position in this list is the template argument of RecordAnswer, so the order must match the
// registrations below.
const char* const kChannelAnswers[] = {"onInit", "onLogin", "onLogout", "onSwitchAccount", "onExec"};
// A registered function is not told which name it was called by. Making one function per index
// solves this: RecordAnswer<1> with the text {} stores "onLogin {}".
template <int I>
void RecordAnswer(ChannelProbe* p, const std::string& text) {
    p->answers.push_back(std::string(kChannelAnswers[I]) + " " + text);
}
ClassRegistrar<ChannelProbe, MonoBehaviour> regChannelProbe("ChannelProbe",
                                             [](ClassBuilder<ChannelProbe>& c) {
                                                 c.method(kChannelAnswers[0], &RecordAnswer<0>);
                                                 c.method(kChannelAnswers[1], &RecordAnswer<1>);
                                                 c.method(kChannelAnswers[2], &RecordAnswer<2>);
                                                 c.method(kChannelAnswers[3], &RecordAnswer<3>);
                                                 c.method(kChannelAnswers[4], &RecordAnswer<4>);
                                             });

class AndroidJavaBridge : public ::testing::Test {
protected:
    // Constructing a bridge class on another platform raises an error, so Android has to be
    // selected before a test body runs.
    void SetUp() override { Application::platform = RuntimePlatform::Android; }
    void TearDown() override { AndroidJava::InstallStandIns(); }

    // The message of the error a call raises, or "" when it succeeded.
    template <class F>
    static std::string ErrorOf(F&& call) {
        // Only the bridge's own exception is turned into text; another type passes through and
        // fails the test.
        try {
            call();
        } catch (const AndroidJavaException& e) {
            return e.what();
        }
        return "";
    }

    TestWorld world;
};

TEST_F(AndroidJavaBridge, RegisteredClassTakesBoxedArgumentsAndAnswersTyped) {
    JavaClassDefinition calc;
    JavaArgs seen;
    // Keeps a copy of the arguments so that their types can be checked after the call has
    // returned.
    calc.staticMethods["describe"] = [&](const JavaArgs& args) {
        seen = args;
        return JavaValue(std::string("ok"));
    };
    // std::get throws if the argument was boxed as another type, so this also checks that a plain
    // int arrives as int32_t.
    calc.staticMethods["twice"] = [](const JavaArgs& args) {
        return JavaValue(std::get<int32_t>(args.at(0)) * 2);
    };
    // A static field is a function that yields the value, not a stored value.
    calc.staticFields["VERSION"] = [] { return JavaValue(int64_t{7}); };
    AndroidJava::RegisterClass("com.example.Calc", calc);

    AndroidJavaClass c("com.example.Calc");
    // Each argument must keep its own type: true must not become an int, and 1 << 40 does not fit
    // in 32 bits, so it shows that the wide integer is not cut.
    EXPECT_EQ(c.CallStatic<std::string>("describe", "text", 3, true, 2.5, int64_t{1} << 40), "ok");
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(std::get<std::string>(seen[0]), "text");
    EXPECT_EQ(std::get<int32_t>(seen[1]), 3);
    EXPECT_TRUE(std::get<bool>(seen[2]));
    EXPECT_EQ(std::get<double>(seen[3]), 2.5);
    EXPECT_EQ(std::get<int64_t>(seen[4]), int64_t{1} << 40);
    EXPECT_EQ(c.CallStatic<int>("twice", 21), 42);
    EXPECT_EQ(c.GetStatic<long>("VERSION"), 7);
}

TEST_F(AndroidJavaBridge, MissingClassesMethodsAndWrongTypesFailWithThePlatformError) {
    JavaClassDefinition quiet;
    // A default JavaValue stands for Java's null.
    quiet.staticMethods["nothing"] = [](const JavaArgs&) { return JavaValue(); };
    quiet.staticMethods["number"] = [](const JavaArgs&) { return JavaValue(int32_t{1}); };
    AndroidJava::RegisterClass("com.example.Quiet", quiet);
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* error;
    };
    // The error texts are searched for as parts of the message, so a case may give just its
    // beginning, as the missing field does.
    const Case cases[] = {
        {"missing class", [] { AndroidJavaClass("com.example.Nope"); },
         "java.lang.ClassNotFoundException: com.example.Nope"},
        {"missing static method", [] { AndroidJavaClass("com.example.Quiet").CallStatic("loud"); },
         "java.lang.NoSuchMethodError: no static method with name='loud' in class Lcom.example.Quiet;"},
        {"missing static field", [] { AndroidJavaClass("com.example.Quiet").GetStatic<int>("MAX"); },
         "java.lang.NoSuchFieldError"},
        {"a number read as text",
         [] { AndroidJavaClass("com.example.Quiet").CallStatic<std::string>("number"); },
         "java.lang.ClassCastException: com.example.Quiet.number returned int"},
        {"missing object method", [] { AndroidJavaObject("android.app.Activity").Call("finishAndFly"); },
         "java.lang.NoSuchMethodError: no method with name='finishAndFly'"},
    };
    // When a check fails, the call runs a second time to print its error, so a case has to be
    // repeatable.
    for (const auto& c : cases)
        EXPECT_NE(ErrorOf(c.call).find(c.error), std::string::npos) << c.what << ": " << ErrorOf(c.call);
    // Java's null reads as an empty text.
    EXPECT_EQ(AndroidJavaClass("com.example.Quiet").CallStatic<std::string>("nothing"), "");

    // Left to the end because the bridge refuses calls from here on; SetUp selects Android again
    // for the next test.
    Application::platform = RuntimePlatform::LinuxPlayer;
    EXPECT_NE(ErrorOf([] { AndroidJavaClass("com.example.Quiet"); }).find("only available on Android"),
              std::string::npos)
        << "a desktop has no Java side";
}

TEST_F(AndroidJavaBridge, StandInsAnswerFromTheHostFacts) {
    Application::identifier = "com.acme.war";
    SystemInfo::systemLanguage = "pt";
    SystemInfo::systemCountry = "BR";
    auto activity = AndroidJavaClass(AndroidJava::kPlayerClass)
                        .GetStatic<std::shared_ptr<AndroidJavaObject>>("currentActivity");
    // Fatal, because the pointer is followed in the next lines.
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity->Call<std::shared_ptr<AndroidJavaObject>>("getApplicationContext")
                  ->Call<std::string>("getPackageName"),
              "com.acme.war");
    activity->Call("loadInnerApp", "https://example.com/help");
    // The address opened through the activity is recorded in the application's list, where the
    // test can read it.
    EXPECT_EQ(Application::OpenedURLs().back(), "https://example.com/help");

    // The package's own helper classes follow the package name; the library ones are always there.
    for (const std::string prefix : {"com.acme.war", "com.pw.lib", "com.ore.orsdklib"}) {
        AndroidJavaClass locale(prefix + ".LocaleHelper");
        EXPECT_EQ(locale.CallStatic<std::string>("getCurrentCountry"), "BR") << prefix;
        EXPECT_EQ(locale.CallStatic<std::string>("getCurrentLanguage"), "pt") << prefix;
    }
    EXPECT_FALSE(AndroidJava::HasClass("com.other.app.LocaleHelper"));

    Screen::width = 1080;
    Screen::height = 2340;
    SystemInfo::deviceModel = "Pixel";
    SystemInfo::operatingSystem = "Android OS 13 / API-33";
    SystemInfo::deviceUniqueIdentifier = "abc123";
    Application::internetReachability = NetworkReachability::ReachableViaCarrierDataNetwork;
    SystemInfo::carrierName = "Vivo";
    // The facts are joined with "|": among them the id, the screen as 1080*2340, the model, the
    // system, MOBILE for a carrier network and the carrier's name.
    EXPECT_EQ(AndroidJavaClass("com.acme.war.SdkFun").CallStatic<std::string>("getDeviceDesc"),
              "11|02:00:00:00:00:00|abc123|1080*2340|Pixel|Android OS 13 / API-33|MOBILE|Vivo");

    // Removes the library classes as well, which lets a test play a package that ships without
    // them.
    AndroidJava::Clear();
    EXPECT_FALSE(AndroidJava::HasClass("com.pw.lib.LocaleHelper")) << "a package without the libraries";
    AndroidJava::InstallStandIns();
    EXPECT_TRUE(AndroidJava::HasClass("com.pw.lib.LocaleHelper"));
}

TEST_F(AndroidJavaBridge, ATestClassReplacesTheStandIn) {
    JavaClassDefinition own;
    own.staticMethods["getCurrentCountry"] = [](const JavaArgs&) { return JavaValue(std::string("JP")); };
    // Registering a name that is already taken replaces the definition, so the answer is JP and
    // not the host's country.
    AndroidJava::RegisterClass("com.pw.lib.LocaleHelper", own);
    EXPECT_EQ(AndroidJavaClass("com.pw.lib.LocaleHelper").CallStatic<std::string>("getCurrentCountry"), "JP");
    AndroidJava::UnregisterClass("com.pw.lib.LocaleHelper");
    EXPECT_FALSE(AndroidJava::HasClass("com.pw.lib.LocaleHelper"));
}

TEST_F(AndroidJavaBridge, ProxiesRunTheHandlersOfTheirInterface) {
    auto proxy = std::make_shared<AndroidJavaProxy>("com.example.Listener");
    std::vector<std::string> calls;
    // Handlers are kept by method name. This one reads an int and a text, so the arguments 3 and
    // "no" are recorded as "3:no".
    proxy->On("onFailed", [&](const JavaArgs& args) {
        calls.push_back(std::to_string(std::get<int32_t>(args.at(0))) + ":" +
                        std::get<std::string>(args.at(1)));
        return JavaValue();
    });
    // The Java side holds the proxy as an argument and calls back through it.
    JavaClassDefinition helper;
    helper.staticMethods["doInit"] = [](const JavaArgs& args) {
        std::get<std::shared_ptr<AndroidJavaProxy>>(args.at(0))
            ->Invoke("onFailed", {JavaValue(int32_t{3}), JavaValue(std::string("no"))});
        return JavaValue();
    };
    AndroidJava::RegisterClass("com.example.Helper", helper);
    // The call runs straight through to the handler, so the record is filled when it returns and
    // no frame is needed, unlike with SendMessage.
    AndroidJavaClass("com.example.Helper").CallStatic("doInit", proxy);
    EXPECT_EQ(calls, std::vector<std::string>{"3:no"});
    // A method without a handler raises an error that names the interface, instead of being
    // ignored.
    EXPECT_NE(ErrorOf([&] {
                  proxy->Invoke("onSuccess", {});
              }).find("no method with name='onSuccess' in interface com.example.Listener"),
              std::string::npos);
}

TEST_F(AndroidJavaBridge, MessagesFromJavaThreadsArriveOnTheMainThreadNextFrameThreaded) {
    auto* target = GameObject::Create("NativeInternalObject");
    auto* probe = target->AddComponent<JavaAnswerProbe>();
    std::thread java([] {
        for (int i = 0; i < 3; ++i)
            AndroidJava::SendMessage("NativeInternalObject", "onAnswer", "answer " + std::to_string(i));
    });
    // After the join all three messages have been sent, so the empty list below shows that they
    // wait for a frame and not that the thread was slow.
    java.join();
    EXPECT_TRUE(probe->texts.empty()) << "nothing runs off the frame loop";
    world.Frames(1);
    EXPECT_EQ(probe->texts, (std::vector<std::string>{"answer 0", "answer 1", "answer 2"}));
    // The frame is run by this thread, so the handlers must have run here and not on the sending
    // thread.
    for (auto id : probe->threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(AndroidJavaBridge, MessagesToAbsentOrInactiveObjectsAreDroppedWithAWarning) {
    auto* hidden = GameObject::Create("Hidden");
    auto* probe = hidden->AddComponent<JavaAnswerProbe>();
    // An inactive object is treated like an absent one: its message is dropped, and the warning
    // has the same wording.
    hidden->SetActive(false);
    AndroidJava::SendMessage("Hidden", "onAnswer", "x");
    AndroidJava::SendMessage("Nobody", "onAnswer", "y");
    // The warnings are looked for after a frame, when the queued messages have been handled.
    world.Frames(1);
    EXPECT_TRUE(probe->texts.empty());
    EXPECT_TRUE(world.console().Contains("Java message onAnswer for Nobody: no such object"));
    EXPECT_TRUE(world.console().Contains("Java message onAnswer for Hidden: no such object"));
}

TEST_F(AndroidJavaBridge, TheStandInChannelLibraryAnswersItsCallbackObjectNextFrame) {
    auto* probe = GameObject::Create("SdkAndroidCallbackEntry")->AddComponent<ChannelProbe>();
    // The quote in the id must come out escaped in the JSON of the login answer, or the text would
    // no longer parse.
    SystemInfo::deviceUniqueIdentifier = "dev\"1";
    AndroidJavaClass sdk("com.pw.lib.SdkFun");
    // Six calls, but only init, login and logout are answered; user_center, setExtendData and exit
    // leave no message.
    for (const char* method : {"init", "login", "logout", "user_center", "setExtendData", "exit"})
        sdk.CallStatic(method, "{}");
    // The answer to exec carries the text that was passed in.
    sdk.CallStatic("exec", "{\"a\":1}");
    EXPECT_TRUE(probe->answers.empty());
    world.Frames(1);
    // Answers arrive in the order of the calls.
    EXPECT_EQ(probe->answers, (std::vector<std::string>{
                                  R"(onInit {"result":"1"})",
                                  R"(onLogin {"result":"1","token":"","uid":"dev\"1"})",
                                  R"(onLogout {"result":"3"})",
                                  R"(onExec {"a":1})",
                              }));
    // The argument is required: a call without it raises an error instead of sending an empty
    // answer.
    EXPECT_NE(ErrorOf([&] { sdk.CallStatic("login"); }).find("takes a String"), std::string::npos);
}

TEST(HostLocale, LanguageAndCountryComeFromTheLocaleVariables) {
    struct Case {
        const char* lcAll;
        const char* lang;
        const char* language;
        const char* country;
        const char* languageName;  // the application's fact
    };
    // The language is the part before "_" and the country the part after it, up to "." or "@":
    // de_AT@euro gives de and AT. An empty variable counts as not set, and a language without a
    // known name is reported as Unknown.
    const Case cases[] = {
        {"", "pt_BR.UTF-8", "pt", "BR", "Portuguese"},
        {"de_AT@euro", "pt_BR.UTF-8", "de", "AT", "German"},  // LC_ALL wins
        {"", "fr", "fr", "US", "French"},                     // no country: the country stays
        {"", "C.UTF-8", "en", "US", "English"},               // no language: both stay
        {"", "POSIX", "en", "US", "English"},
        {"", "", "en", "US", "English"},
        {"", "xx_YY", "xx", "YY", "Unknown"},
    };
    for (const auto& c : cases) {
        // Restores en and US before each case. Otherwise a case that sets no country, such as
        // "fr", would show the one left by the case before.
        Application::ResetForTests();
        setenv("LC_ALL", c.lcAll, 1);
        // LC_MESSAGES ranks between LC_ALL and LANG, so a value from the machine running the test
        // could hide LANG.
        unsetenv("LC_MESSAGES");
        setenv("LANG", c.lang, 1);
        // The variables are read by this call, so they have to be set before it.
        SystemInfo::ReadHostLocale();
        EXPECT_EQ(SystemInfo::systemLanguage, c.language) << c.lcAll << " " << c.lang;
        EXPECT_EQ(SystemInfo::systemCountry, c.country) << c.lcAll << " " << c.lang;
        EXPECT_EQ(Application::systemLanguage, c.languageName) << c.lcAll << " " << c.lang;
    }
}

}  // namespace
