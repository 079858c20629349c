#pragma once
// The Java side of an Android device, played by C++ stand-ins: classes registered by
// name with static methods and fields taking boxed arguments, Java objects (the current
// activity, a context), interface proxies that the Java side calls, and messages
// (object name, method, one text) delivered to named scene objects on the main thread.
// A call to a class or method that is not registered fails with AndroidJavaException,
// as a missing Java class or method does on a device. Outside Android every call fails.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace engine {

class AndroidJavaObject;
class AndroidJavaProxy;

// A Java value as the bridge boxes it; monostate is Java's null.
using JavaValue = std::variant<std::monostate, bool, int32_t, int64_t, float, double, std::string,
                               std::shared_ptr<AndroidJavaObject>, std::shared_ptr<AndroidJavaProxy>>;
using JavaArgs = std::vector<JavaValue>;
using JavaMethod = std::function<JavaValue(const JavaArgs&)>;

// The platform's error for a failed Java call (missing class, method or field, a Java exception).
class AndroidJavaException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "string", "int", ... for messages.
std::string JavaTypeName(const JavaValue& v);

// Boxes a C++ value the way the bridge passes it to Java.
template <class T>
JavaValue BoxJava(T&& v) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, JavaValue>)
        return v;
    else if constexpr (std::is_same_v<U, bool>)
        return JavaValue(v);
    else if constexpr (std::is_convertible_v<U, std::string>)
        return JavaValue(std::string(v));
    else if constexpr (std::is_integral_v<U> && sizeof(U) <= 4)
        return JavaValue(static_cast<int32_t>(v));
    else if constexpr (std::is_integral_v<U>)
        return JavaValue(static_cast<int64_t>(v));
    else if constexpr (std::is_same_v<U, float>)
        return JavaValue(v);
    else if constexpr (std::is_floating_point_v<U>)
        return JavaValue(static_cast<double>(v));
    else if constexpr (std::is_convertible_v<U, std::shared_ptr<AndroidJavaObject>>)
        return JavaValue(std::shared_ptr<AndroidJavaObject>(v));
    else
        return JavaValue(std::shared_ptr<AndroidJavaProxy>(v));
}

// Reads a Java result as R; a value of another type fails as a Java cast would.
// Java's null reads as an empty string or a null object.
template <class R>
R UnboxJava(const JavaValue& v, const std::string& what) {
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_same_v<R, JavaValue>) {
        return v;
    } else if constexpr (std::is_same_v<R, std::string> ||
                         std::is_same_v<R, std::shared_ptr<AndroidJavaObject>>) {
        if (std::holds_alternative<std::monostate>(v)) return R();
        if (auto p = std::get_if<R>(&v)) return *p;
    } else if constexpr (std::is_same_v<R, bool>) {
        if (auto p = std::get_if<bool>(&v)) return *p;
    } else if constexpr (std::is_arithmetic_v<R>) {
        if (auto p = std::get_if<int32_t>(&v)) return static_cast<R>(*p);
        if (auto p = std::get_if<int64_t>(&v)) return static_cast<R>(*p);
        if (auto p = std::get_if<float>(&v)) return static_cast<R>(*p);
        if (auto p = std::get_if<double>(&v)) return static_cast<R>(*p);
    }
    throw AndroidJavaException("java.lang.ClassCastException: " + what + " returned " + JavaTypeName(v));
}

// A Java object: an instance of a named class with methods by name.
class AndroidJavaObject : public std::enable_shared_from_this<AndroidJavaObject> {
public:
    explicit AndroidJavaObject(std::string javaClass, std::map<std::string, JavaMethod> methods = {});
    virtual ~AndroidJavaObject() = default;
    const std::string& javaClass() const { return class_; }
    void SetMethod(const std::string& name, JavaMethod method);

    JavaValue CallWith(const std::string& method, const JavaArgs& args) const;
    template <class R = void, class... A>
    R Call(const std::string& method, A&&... args) const {
        return UnboxJava<R>(CallWith(method, {BoxJava(std::forward<A>(args))...}), class_ + "." + method);
    }

private:
    std::string class_;
    mutable std::mutex mutex_;
    std::map<std::string, JavaMethod> methods_;
};

// What a registered Java class offers.
struct JavaClassDefinition {
    std::map<std::string, JavaMethod> staticMethods;
    std::map<std::string, std::function<JavaValue()>> staticFields;
};

// A Java class found by name. Finding a class that does not exist fails at once.
class AndroidJavaClass {
public:
    explicit AndroidJavaClass(std::string className);
    const std::string& name() const { return name_; }

    JavaValue CallStaticWith(const std::string& method, const JavaArgs& args) const;
    template <class R = void, class... A>
    R CallStatic(const std::string& method, A&&... args) const {
        return UnboxJava<R>(CallStaticWith(method, {BoxJava(std::forward<A>(args))...}),
                            name_ + "." + method);
    }
    JavaValue GetStaticValue(const std::string& field) const;
    template <class R>
    R GetStatic(const std::string& field) const {
        return UnboxJava<R>(GetStaticValue(field), name_ + "." + field);
    }

private:
    std::string name_;
    std::shared_ptr<const JavaClassDefinition> definition_;
};

// A native object implementing a Java interface, handed to Java as a listener. The Java
// side calls Invoke, possibly on one of its own threads: handlers that touch engine
// objects post to the Dispatcher.
class AndroidJavaProxy {
public:
    explicit AndroidJavaProxy(std::string javaInterface) : interface_(std::move(javaInterface)) {}
    virtual ~AndroidJavaProxy() = default;
    const std::string& javaInterface() const { return interface_; }

    // A method the interface declares that this proxy implements.
    void On(const std::string& method, JavaMethod handler);
    // Called by the Java side. A method without a handler fails as an unimplemented interface method does.
    virtual JavaValue Invoke(const std::string& method, const JavaArgs& args);

private:
    std::string interface_;
    mutable std::mutex mutex_;
    std::map<std::string, JavaMethod> handlers_;
};

// The table of Java classes and the Java-to-scene message channel.
class AndroidJava {
public:
    // The class with the current activity in its static field "currentActivity".
    static constexpr const char* kPlayerClass = "com.drovak.engine.PlayerActivity";

    static void RegisterClass(const std::string& name, JavaClassDefinition definition);
    static void UnregisterClass(const std::string& name);
    static bool HasClass(const std::string& name);
    // The class of that name, or null.
    static std::shared_ptr<const JavaClassDefinition> FindClass(const std::string& name);
    // Forgets every class, the stand-ins included (a device whose package lacks the libraries).
    static void Clear();
    // Registers the stand-ins that answer from the host's facts (done at start-up).
    static void InstallStandIns();

    // The Java side's message: from any thread, delivered at the start of the next frame to
    // the components of the first active scene object of that name.
    static void SendMessage(const std::string& objectName, const std::string& method,
                            const std::string& text);
};

}  // namespace engine
