/*
 * Drives a C++20 coroutine as a stepped enumerator: each MoveNext resumes the body to its next
 * co_yield and hands the yielded wait to the caller.
 */
#include "engine/core/Routine.h"

#include "engine/core/AsyncOperation.h"
#include "engine/core/Debug.h"

namespace engine {

std::suspend_always Routine::promise_type::yield_value(Routine&& nested) {
    current = YieldInstruction(WaitNested{std::make_shared<Routine>(std::move(nested))});
    return {};
}

Routine& Routine::operator=(Routine&& o) noexcept {
    if (this != &o) {
        if (handle_) handle_.destroy();
        handle_ = o.handle_;
        o.handle_ = nullptr;
    }
    return *this;
}

Routine::~Routine() {
    if (handle_) handle_.destroy();
}

bool Routine::MoveNext(YieldInstruction& wait) {
    if (!handle_ || handle_.done()) return false;
    handle_.resume();
    auto& p = handle_.promise();
    // An exception has already ended the body; it is cleared before the rethrow, so a later
    // MoveNext just returns false.
    if (p.error) {
        auto e = p.error;
        p.error = nullptr;
        std::rethrow_exception(e);
    }
    if (handle_.done()) return false;
    wait = std::move(p.current);
    p.current = WaitNextFrame{};
    return true;
}

}  // namespace engine
