#pragma once
// The registered class name of each C++ type. The class registrations fill it at start-up,
// so an object reports the name its class was registered under without repeating it.
#include <cstddef>
#include <cstdint>
#include <typeinfo>

namespace engine {

class ClassNames {
public:
    // Called by a class's registration (at start-up, before other threads run); `name` must
    // stay valid for the life of the process.
    static void Set(const std::type_info& type, const char* name);
    // The registered name of the type; nullptr when it has none.
    static const char* Find(const std::type_info& type);
    // The registered name, or for a class nobody registered its C++ name (which no
    // by-name look-up finds, so such a class is never taken for one of its bases).
    static const char* Of(const std::type_info& type) {
        if (const char* name = Lookup(&type)) return name;
        return OfUnregistered(type);
    }

private:
    // Open addressing keyed by the type's record, written only at start-up and read without
    // locks after: the script binding asks for a name with every object it hands out. In a
    // statically linked program each type has one record, so its address finds it.
    struct Slot {
        const std::type_info* type;
        const char* name;
    };
    static inline Slot* slots_ = nullptr;
    static inline size_t mask_ = 0;

    static size_t Home(const std::type_info* t) {
        return static_cast<size_t>(reinterpret_cast<uintptr_t>(t) * 0x9E3779B97F4A7C15ull >> 32) & mask_;
    }
    static const char* Lookup(const std::type_info* t) {
        if (!slots_) return nullptr;
        for (size_t i = Home(t);; i = (i + 1) & mask_) {
            if (slots_[i].type == t) return slots_[i].name;
            if (!slots_[i].type) return nullptr;
        }
    }
    static const char* OfUnregistered(const std::type_info& type);
};

}  // namespace engine
