/*
 * Keeps a list of delayed calls and makes the due ones by looking the method up in the class
 * registry. Add appends and Cancel only marks; entries are erased at the end of Run, or all at
 * once by Clear, so a called method may add or cancel calls while Run walks the list.
 */
#include "engine/scene/InvokeScheduler.h"

#include <algorithm>

#include "engine/core/Debug.h"
#include "engine/core/Time.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/Component.h"
#include "engine/scene/HookGuard.h"

namespace engine {

// A period of zero or less means a single call. A cancelled entry stays in the list but is ignored
// until Run erases it.
struct InvokeScheduler::Invocation {
    Ref<Object> owner;
    std::string method;
    double due = 0;
    float period = -1;
    bool cancelled = false;
};

InvokeScheduler::InvokeScheduler() = default;

InvokeScheduler::~InvokeScheduler() = default;

void InvokeScheduler::Clear() { invokes_.clear(); }

void InvokeScheduler::Add(MonoBehaviour* owner, const std::string& method, float delay, float period) {
    auto inv = std::make_unique<Invocation>();
    inv->owner = Ref<Object>(owner);
    inv->method = method;
    // A negative delay counts as zero.
    inv->due = Time::timeAsDouble + std::max(0.0f, delay);
    inv->period = period;
    invokes_.push_back(std::move(inv));
}

void InvokeScheduler::Cancel(const MonoBehaviour* owner, const std::string* method) {
    // Entries whose owner is gone are marked too, whoever's calls are being cancelled.
    for (auto& inv : invokes_)
        if ((inv->owner.get() == owner || !inv->owner) && (!method || inv->method == *method)) inv->cancelled = true;
}

bool InvokeScheduler::Has(const MonoBehaviour* owner, const std::string* method) const {
    for (const auto& inv : invokes_)
        if (!inv->cancelled && inv->owner.get() == owner && (!method || inv->method == *method)) return true;
    return false;
}

void InvokeScheduler::Run() {
    // Calls added during this pass wait for the next one, even with no delay. The second bound in
    // the loop covers a called method that clears the list.
    const size_t count = invokes_.size();
    for (size_t i = 0; i < count && i < invokes_.size(); ++i) {
        Invocation* inv = invokes_[i].get();
        if (inv->cancelled || !inv->owner) {
            inv->cancelled = true;
            continue;
        }
        if (Time::timeAsDouble + 1e-6 < inv->due) continue;
        Object* owner = inv->owner.get();
        // Settled before the call, so the method can cancel its own repetition. The next time
        // counts from the due time, not from now: with due 1.0, period 0.5 and a run at 1.2, the
        // next is due at 1.5. A late call is made once per run until it catches up.
        if (inv->period > 0)
            inv->due += inv->period;
        else
            inv->cancelled = true;
        const ClassInfo* info = Registry::Get().Find(owner->className());
        const MethodInfo* m = info ? info->FindMethod(inv->method, 0) : nullptr;
        if (!m) {
            Debug::LogWarning(std::string("Trying to Invoke method: ") + owner->className() + "." + inv->method +
                              " couldn't be called.");
            inv->cancelled = true;
            continue;
        }
        std::string method = inv->method;  // the call may add invocations and move the list
        GuardedCall(owner, method.c_str(), [&] { m->invoke(owner, {}); });
    }
    invokes_.erase(std::remove_if(invokes_.begin(), invokes_.end(), [](const auto& inv) { return inv->cancelled; }),
                   invokes_.end());
}

}  // namespace engine
