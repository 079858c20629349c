#pragma once
// The registered class name of each C++ type. The class registrations fill it at start-up,
// so an object reports the name its class was registered under without repeating it.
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
    static const char* Of(const std::type_info& type);
};

}  // namespace engine
