#pragma once
// The stepped routines of the running behaviours: starts them, resumes each at the wait
// it yielded (next frame, seconds, fixed step, end of frame, a condition, an operation,
// another routine) and stops them with their owners. The frame loop owns one and says
// which point of the frame it is at.
#include <cstddef>
#include <memory>
#include <vector>

#include "engine/core/Routine.h"

namespace engine {

class MonoBehaviour;

class RoutineScheduler {
public:
    enum class ResumePoint { Frame, FixedStep, EndOfFrame };

    // `frame` is the loop's frame counter: a wait issued in a frame ends in a later one.
    explicit RoutineScheduler(const int& frame) : frame_(frame) {}

    Coroutine Start(MonoBehaviour* owner, std::unique_ptr<IEnumerator> routine);
    void Stop(const Coroutine& routine);
    void StopAllOf(const MonoBehaviour* owner);
    // Steps every routine whose wait ends at this point of the frame.
    void Resume(ResumePoint point);
    size_t count() const;
    void Clear() { routines_.clear(); }

private:
    void Step(const std::shared_ptr<RoutineState>& state);
    void Finish(const std::shared_ptr<RoutineState>& state);

    const int& frame_;
    long tick_ = 0;  // counts waits issued and phases begun, to order them
    std::vector<std::shared_ptr<RoutineState>> routines_;
};

}  // namespace engine
