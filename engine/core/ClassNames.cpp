#include "engine/core/ClassNames.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace engine {
namespace {
// Keyed by the type's record: one per type in a statically linked program, so a pointer
// compare finds it; types seen only through a second copy of the record fall back to ==.
std::unordered_map<const std::type_info*, const char*>& Registered() {
    static auto* names = new std::unordered_map<const std::type_info*, const char*>();
    return *names;
}

struct Unregistered {
    std::mutex lock;
    std::map<const std::type_info*, std::string> names;
};
Unregistered& UnregisteredNames() {
    static auto* names = new Unregistered();
    return *names;
}
}  // namespace

void ClassNames::Set(const std::type_info& type, const char* name) { Registered()[&type] = name; }

const char* ClassNames::Find(const std::type_info& type) {
    const auto& names = Registered();
    auto it = names.find(&type);
    if (it != names.end()) return it->second;
    for (const auto& [t, name] : names)
        if (*t == type) return name;
    return nullptr;
}

const char* ClassNames::Of(const std::type_info& type) {
    if (const char* name = Find(type)) return name;
    Unregistered& u = UnregisteredNames();
    std::lock_guard<std::mutex> hold(u.lock);
    auto [it, added] = u.names.try_emplace(&type);
    if (added) {
        int status = 0;
        std::unique_ptr<char, void (*)(void*)> plain(
            abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
        it->second = status == 0 && plain ? plain.get() : type.name();
    }
    return it->second.c_str();
}

}  // namespace engine
