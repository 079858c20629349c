/*
 * Runs an event's stored calls by looking up each target's class and method in the registry, then
 * runs the plain listeners. A call that cannot be made is logged and does not stop the ones after
 * it.
 */
#include "engine/scene/EventList.h"

#include "engine/core/Debug.h"

namespace engine {

void EventList::Invoke() const {
    // Copies: a call may change the list it belongs to.
    const auto calls = this->calls;
    for (const auto& c : calls) {
        Object* target = c.target.get();
        if (!target) {
            Debug::LogWarning("Event call " + c.method + ": its target is gone");
            continue;
        }
        const ClassInfo* info = Registry::Get().Find(target->className());
        // A nil argument looks for a method without parameters, any other value for one with a
        // single parameter; there is no fallback between the two.
        const int arity = c.arg.isNil() ? 0 : 1;
        const MethodInfo* m = info ? info->FindMethod(c.method, arity) : nullptr;
        if (!m) {
            Debug::LogWarning(std::string("Event call: ") + target->className() + " has no method " +
                              c.method);
            continue;
        }
        std::vector<Value> args;
        if (arity) args.push_back(c.arg);
        if (!m->invoke(target, args))
            Debug::LogWarning(std::string("Event call ") + target->className() + "." + c.method +
                              ": the argument does not fit");
    }
    // Copied only now, so a listener added by one of the calls above still runs this time, while
    // one added by a listener waits for the next `Invoke`.
    const auto listeners = listeners_;
    for (const auto& l : listeners) l();
}

}  // namespace engine
