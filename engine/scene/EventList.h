#pragma once
// An editor event list: the calls a template sets up for an event (a button's click
// calling a named method on a component), plus listeners added at run time. Template
// documents write it as {"calls": [{"target": "path#Type", "method": "Name", "arg": ...}]}.
#include <functional>
#include <string>
#include <vector>

#include "engine/reflect/Registry.h"

namespace engine {

struct PersistentCall {
    Ref<Object> target;
    std::string method;
    Value arg;  // nil: the method takes no argument
};

class EventList {
public:
    std::vector<PersistentCall> calls;

    void AddListener(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }
    void RemoveAllListeners() { listeners_.clear(); }
    // The template's calls in order (through the class registry), then the run-time listeners.
    // A call whose target is gone or lacks the method is skipped with a warning.
    void Invoke() const;

private:
    std::vector<std::function<void()>> listeners_;
};

// In values an event list is a list of [target, method, arg] lists, so copies of a template
// remap the targets into the copy like any other reference.
template <>
struct ValueTraits<EventList> {
    static constexpr FieldKind kind = FieldKind::List;
    static std::string TypeName() { return "EventList"; }
    static Value To(const EventList& e) {
        ValueList list;
        for (const auto& c : e.calls)
            list.push_back(Value(ValueList{Value(c.target), Value(c.method), c.arg}));
        return Value(std::move(list));
    }
    static bool From(const Value& v, EventList& out) {
        if (v.isNil()) {
            out.calls.clear();
            return true;
        }
        if (!v.isList()) return false;
        std::vector<PersistentCall> calls;
        for (const auto& e : v.asList()) {
            if (!e.isList() || e.asList().size() < 2 || !e.asList()[1].isString()) return false;
            const auto& parts = e.asList();
            PersistentCall c;
            c.target = Ref<Object>(parts[0].asObject());
            c.method = parts[1].asString();
            if (parts.size() > 2) c.arg = parts[2];
            calls.push_back(std::move(c));
        }
        out.calls = std::move(calls);
        return true;
    }
};

}  // namespace engine
