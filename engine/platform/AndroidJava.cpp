/*
 * Routes boxed calls between the engine and the simulated Java side to C++ functions looked up by
 * name. A class handle takes a shared, immutable definition from one global table when it is built
 * and keeps using it, whatever happens to the table later. Objects and proxies instead hold their
 * own method maps, which can change while in use and so have their own locks. Messages to the
 * scene do not run at once but go through the Dispatcher.
 */
#include "engine/platform/AndroidJava.h"

#include "engine/core/Debug.h"
#include "engine/core/Dispatcher.h"
#include "engine/platform/AndroidStandIns.h"
#include "engine/platform/Application.h"
#include "engine/reflect/Value.h"
#include "engine/scene/GameObject.h"

namespace engine {
namespace {

struct ClassTable {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const JavaClassDefinition>> classes;
    // Classes the package itself ships, named after the running package: suffix -> class.
    std::map<std::string, std::shared_ptr<const JavaClassDefinition>> packageClasses;
};

ClassTable& Table() {
    // A function-local static is built on first use, so the table exists even when the initialiser
    // of some global asks for it during start-up.
    static ClassTable table;
    return table;
}

// The stand-ins are there from the start, as the libraries are in a device's package.
const bool g_standIns = [] {
    AndroidJava::InstallStandIns();
    return true;
}();

// Copies the function under the lock and calls it after the release, so a handler may call back
// into the same object or replace its own entry without a deadlock. An empty function counts as a
// missing method.
JavaValue CallNamed(const std::map<std::string, JavaMethod>& methods, std::mutex& mutex,
                    const std::string& method, const JavaArgs& args, const std::string& where) {
    JavaMethod fn;
    {
        std::lock_guard lock(mutex);
        auto it = methods.find(method);
        if (it != methods.end()) fn = it->second;
    }
    if (!fn)
        throw AndroidJavaException("java.lang.NoSuchMethodError: no method with name='" + method + "' in " +
                                   where);
    return fn(args);
}

void RequireJava(const std::string& what) {
    if (Application::platform != RuntimePlatform::Android)
        throw AndroidJavaException("Java is only available on Android (" + what + ")");
}

}  // namespace

std::string JavaTypeName(const JavaValue& v) {
    // The order must match the alternatives of JavaValue, since the variant's index picks the
    // name; a new alternative needs an entry here too.
    static const char* const names[] = {"null",   "boolean", "int",    "long", "float",
                                        "double", "String",  "Object", "proxy"};
    return names[v.index()];
}

// ------------------------------------------------------------------ objects

AndroidJavaObject::AndroidJavaObject(std::string javaClass, std::map<std::string, JavaMethod> methods)
    : class_(std::move(javaClass)), methods_(std::move(methods)) {}

void AndroidJavaObject::SetMethod(const std::string& name, JavaMethod method) {
    std::lock_guard lock(mutex_);
    methods_[name] = std::move(method);
}

JavaValue AndroidJavaObject::CallWith(const std::string& method, const JavaArgs& args) const {
    RequireJava(class_ + "." + method);
    return CallNamed(methods_, mutex_, method, args, "class L" + class_ + ";");
}

// ------------------------------------------------------------------ classes

AndroidJavaClass::AndroidJavaClass(std::string className) : name_(std::move(className)) {
    // The platform test comes before the lookup, so off Android the error is about the platform
    // whether or not the class is registered.
    RequireJava(name_);
    definition_ = AndroidJava::FindClass(name_);
    if (!definition_) throw AndroidJavaException("java.lang.ClassNotFoundException: " + name_);
}

JavaValue AndroidJavaClass::CallStaticWith(const std::string& method, const JavaArgs& args) const {
    // No lock is needed here: the definition is const, and the constructor has thrown if there was
    // none.
    auto it = definition_->staticMethods.find(method);
    if (it == definition_->staticMethods.end() || !it->second)
        throw AndroidJavaException("java.lang.NoSuchMethodError: no static method with name='" + method +
                                   "' in class L" + name_ + ";");
    return it->second(args);
}

JavaValue AndroidJavaClass::GetStaticValue(const std::string& field) const {
    auto it = definition_->staticFields.find(field);
    if (it == definition_->staticFields.end() || !it->second)
        throw AndroidJavaException("java.lang.NoSuchFieldError: no static field with name='" + field +
                                   "' in class L" + name_ + ";");
    // The stored field is a function, so a read computes the value at that moment instead of
    // returning one saved at registration.
    return it->second();
}

// ------------------------------------------------------------------ proxies

void AndroidJavaProxy::On(const std::string& method, JavaMethod handler) {
    std::lock_guard lock(mutex_);
    handlers_[method] = std::move(handler);
}

JavaValue AndroidJavaProxy::Invoke(const std::string& method, const JavaArgs& args) {
    return CallNamed(handlers_, mutex_, method, args, "interface " + interface_);
}

// ------------------------------------------------------------------ the table

void AndroidJava::RegisterClass(const std::string& name, JavaClassDefinition definition) {
    // Registering a name again swaps in a new definition; class handles built earlier keep the old
    // one.
    auto shared = std::make_shared<const JavaClassDefinition>(std::move(definition));
    std::lock_guard lock(Table().mutex);
    Table().classes[name] = std::move(shared);
}

void AndroidJava::UnregisterClass(const std::string& name) {
    std::lock_guard lock(Table().mutex);
    Table().classes.erase(name);
}

bool AndroidJava::HasClass(const std::string& name) {
    return FindClass(name) != nullptr;
}

std::shared_ptr<const JavaClassDefinition> AndroidJava::FindClass(const std::string& name) {
    const std::string package = Application::identifier;
    std::lock_guard lock(Table().mutex);
    auto& t = Table();
    if (auto it = t.classes.find(name); it != t.classes.end()) return it->second;
    // An exact name has already had its chance, so it wins over a package class. With package
    // "a.b", the name "a.b.SdkFun" leaves the suffix ".SdkFun", dot included, which is the key.
    // The name must be longer than the package, so the suffix is not empty.
    if (!package.empty() && name.size() > package.size() && name.compare(0, package.size(), package) == 0)
        if (auto it = t.packageClasses.find(name.substr(package.size())); it != t.packageClasses.end())
            return it->second;
    return nullptr;
}

void AndroidJava::Clear() {
    std::lock_guard lock(Table().mutex);
    Table().classes.clear();
    Table().packageClasses.clear();
}

void AndroidJava::InstallStandIns() {
    StandInClasses standIns = MakeStandIns();
    std::lock_guard lock(Table().mutex);
    for (auto& [name, def] : standIns.classes)
        Table().classes[name] = std::make_shared<const JavaClassDefinition>(std::move(def));
    for (auto& [suffix, def] : standIns.packageClasses)
        Table().packageClasses[suffix] = std::make_shared<const JavaClassDefinition>(std::move(def));
}

void AndroidJava::SendMessage(const std::string& objectName, const std::string& method,
                              const std::string& text) {
    // The strings are captured by value because the caller's may be gone when this runs. The
    // object is looked up at delivery, so one created after the call can still receive the
    // message.
    Dispatcher::Post([objectName, method, text] {
        GameObject* target = GameObject::Find(objectName);
        if (!target) {
            Debug::LogWarning("Java message " + method + " for " + objectName + ": no such object");
            return;
        }
        target->SendMessage(method, Value(text));
    });
}

}  // namespace engine
