#pragma once
// Runs a hook or callback so that an exception escaping it is logged to the debug
// console and the caller goes on.
#include <exception>
#include <string>

#include "engine/core/Debug.h"
#include "engine/core/Object.h"

namespace engine {

template <class F>
bool GuardedCall(const Object* where, const char* hook, F&& f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        Debug::LogException(std::string(where ? where->className() : "?") + "." + hook, e.what());
    } catch (...) {
        Debug::LogException(std::string(where ? where->className() : "?") + "." + hook, "unknown exception");
    }
    return false;
}

}  // namespace engine
