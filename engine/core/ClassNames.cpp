#include "engine/core/ClassNames.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace engine {
namespace {
size_t g_used = 0;

struct Unregistered {
    std::mutex lock;
    std::map<const std::type_info*, std::string> names;
};
Unregistered& UnregisteredNames() {
    static auto* names = new Unregistered();
    return *names;
}
}  // namespace

void ClassNames::Set(const std::type_info& type, const char* name) {
    // Kept at most half full; the old array is left (a few hundred bytes once at start-up)
    // so no reader can ever see a freed one.
    if (!slots_ || 2 * (g_used + 1) > mask_ + 1) {
        Slot* old = slots_;
        const size_t oldSize = slots_ ? mask_ + 1 : 0;
        const size_t size = oldSize ? 2 * oldSize : 256;
        Slot* fresh = new Slot[size]();
        mask_ = size - 1;
        slots_ = fresh;
        for (size_t i = 0; i < oldSize; ++i)
            if (old[i].type) {
                size_t j = Home(old[i].type);
                while (fresh[j].type) j = (j + 1) & mask_;
                fresh[j] = old[i];
            }
    }
    size_t i = Home(&type);
    while (slots_[i].type && slots_[i].type != &type) i = (i + 1) & mask_;
    if (!slots_[i].type) ++g_used;
    slots_[i] = {&type, name};
}

const char* ClassNames::Find(const std::type_info& type) {
    if (const char* name = Lookup(&type)) return name;
    // A type seen through a second copy of its record compares equal by name.
    for (size_t i = 0; slots_ && i <= mask_; ++i)
        if (slots_[i].type && *slots_[i].type == type) return slots_[i].name;
    return nullptr;
}

const char* ClassNames::OfUnregistered(const std::type_info& type) {
    Unregistered& u = UnregisteredNames();
    std::lock_guard<std::mutex> hold(u.lock);
    auto [it, added] = u.names.try_emplace(&type);
    if (added) {
        if (const char* registered = Find(type)) {
            it->second = registered;
        } else {
            int status = 0;
            std::unique_ptr<char, void (*)(void*)> plain(
                abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
            it->second = status == 0 && plain ? plain.get() : type.name();
        }
    }
    return it->second.c_str();
}

}  // namespace engine
