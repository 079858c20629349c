#pragma once
// Stepped routines: work on the main thread spread over frames. A routine is any
// enumerator that yields wait instructions; C++ code writes them as C++20
// coroutines returning `Routine` and `co_yield`s the waits, the script host drives
// its own coroutines through the same enumerator interface.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <variant>

namespace engine {

class AsyncOperation;
class Routine;
struct RoutineState;

// Handle of a started routine; empty when it could not start.
class Coroutine {
public:
    Coroutine() = default;
    explicit Coroutine(std::shared_ptr<RoutineState> s) : state_(std::move(s)) {}
    explicit operator bool() const { return static_cast<bool>(state_); }
    bool finished() const;  // ended, stopped, or never started
    const std::shared_ptr<RoutineState>& state() const { return state_; }
    bool operator==(const Coroutine& o) const { return state_ == o.state_; }

private:
    std::shared_ptr<RoutineState> state_;
};

struct WaitNextFrame {};
struct WaitForSeconds {
    float seconds = 0;
};
struct WaitForSecondsRealtime {
    float seconds = 0;
};
struct WaitForEndOfFrame {};
struct WaitForFixedUpdate {};
struct WaitUntil {
    std::function<bool()> condition;
};
struct WaitWhile {
    std::function<bool()> condition;
};
struct WaitAsync {
    std::shared_ptr<AsyncOperation> operation;
};
struct WaitCoroutine {
    Coroutine routine;
};
// A routine to run to its end before this one goes on (started by the scheduler).
struct WaitNested {
    std::shared_ptr<Routine> routine;
};

using YieldInstruction = std::variant<WaitNextFrame, WaitForSeconds, WaitForSecondsRealtime, WaitForEndOfFrame,
                                      WaitForFixedUpdate, WaitUntil, WaitWhile, WaitAsync, WaitCoroutine,
                                      WaitNested>;

// The enumerator a routine is made of: MoveNext runs one step and tells what to wait for.
class IEnumerator {
public:
    virtual ~IEnumerator() = default;
    // Runs to the next yield. False when the routine has ended.
    virtual bool MoveNext(YieldInstruction& wait) = 0;
};

// Return type of C++ routine coroutines.
class Routine : public IEnumerator {
public:
    struct promise_type {
        YieldInstruction current;
        std::exception_ptr error;
        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        // Note for routine authors: GCC 12 destroys a temporary with a non-trivial destructor
        // inside a co_yield expression twice; name such waits before yielding them.
        template <class W>
        std::suspend_always yield_value(const W& w) {
            current = YieldInstruction(w);
            return {};
        }
        std::suspend_always yield_value(Routine&& nested);
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };

    Routine(Routine&& o) noexcept : handle_(o.handle_) { o.handle_ = nullptr; }
    Routine& operator=(Routine&& o) noexcept;
    Routine(const Routine&) = delete;
    ~Routine() override;

    bool MoveNext(YieldInstruction& wait) override;

private:
    explicit Routine(std::coroutine_handle<promise_type> h) : handle_(h) {}
    std::coroutine_handle<promise_type> handle_;
};

}  // namespace engine
