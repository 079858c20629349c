/*
 * Drives routines from one yield to the next. Start runs a routine at once up to its first wait;
 * Resume later checks each wait against the point of the frame and calls Step when it is over.
 * Finish ends a routine and steps those waiting on it straight away. Stepping can start, stop or
 * finish other routines, so finished entries stay in the list until the end of Resume, and loops
 * work on shared pointers or collected copies.
 */
#include "engine/scene/RoutineScheduler.h"

#include <algorithm>

#include "engine/core/AsyncOperation.h"
#include "engine/core/Time.h"
#include "engine/scene/Component.h"
#include "engine/scene/HookGuard.h"

namespace engine {

// While `running` is set the enumerator is executing, so a stop is only noted in `stopRequested`
// and carried out when it yields. `target` is a time on the game clock or the real clock,
// depending on the wait. `waitingOn` is set while another routine has to finish first.
struct RoutineState {
    Ref<Object> owner;
    std::unique_ptr<IEnumerator> enumerator;
    YieldInstruction wait;
    long issueTick = 0;
    int issueFrame = 0;
    double target = 0;
    bool running = false;
    bool finished = false;
    bool stopRequested = false;
    std::shared_ptr<RoutineState> waitingOn;
};

bool Coroutine::finished() const { return !state_ || state_->finished; }

Coroutine RoutineScheduler::Start(MonoBehaviour* owner, std::unique_ptr<IEnumerator> routine) {
    auto state = std::make_shared<RoutineState>();
    state->owner = Ref<Object>(owner);
    state->enumerator = std::move(routine);
    routines_.push_back(state);
    Step(state);
    return Coroutine(state);
}

void RoutineScheduler::Step(const std::shared_ptr<RoutineState>& s) {
    if (s->finished || s->running) return;
    if (!s->owner) {
        Finish(s);
        return;
    }
    s->running = true;
    // Stays false when MoveNext throws, so an exception ends the routine.
    bool more = false;
    Object* owner = s->owner.get();
    GuardedCall(owner, "Coroutine", [&] { more = s->enumerator->MoveNext(s->wait); });
    s->running = false;
    // The routine may have stopped itself or destroyed its owner while it ran; the wait it yielded
    // is then dropped.
    if (!more || s->stopRequested || !s->owner) {
        Finish(s);
        return;
    }
    s->issueTick = ++tick_;
    s->issueFrame = frame_;
    s->waitingOn.reset();
    if (auto* w = std::get_if<WaitForSeconds>(&s->wait)) {
        s->target = Time::timeAsDouble + w->seconds;
    } else if (auto* r = std::get_if<WaitForSecondsRealtime>(&s->wait)) {
        s->target = Time::realtimeSinceStartupAsDouble + r->seconds;
    } else if (auto* n = std::get_if<WaitNested>(&s->wait)) {
        auto* mono = dynamic_cast<MonoBehaviour*>(s->owner.get());
        // With nothing to nest, the routine goes straight on to its next yield.
        if (!mono || !n->routine) {
            Step(s);
            return;
        }
        auto child = std::make_shared<RoutineState>();
        // The child shares the owner, so it stops with it.
        child->owner = s->owner;
        child->enumerator = std::make_unique<Routine>(std::move(*n->routine));
        n->routine.reset();
        routines_.push_back(child);
        // Set before the child's first step, because a child that never waits finishes inside that
        // step and Finish must find its waiter.
        s->waitingOn = child;
        Step(child);
        // Finish normally has stepped this routine already and cleared or replaced `waitingOn`;
        // the comparison prevents a second step.
        if (child->finished && s->waitingOn == child) Step(s);
    } else if (auto* c = std::get_if<WaitCoroutine>(&s->wait)) {
        s->waitingOn = c->routine.state();
        // Waiting on a finished or empty coroutine costs one frame instead of continuing at once.
        if (!s->waitingOn || s->waitingOn->finished) {
            s->waitingOn.reset();
            s->wait = WaitNextFrame{};
        }
    }
}

void RoutineScheduler::Finish(const std::shared_ptr<RoutineState>& s) {
    if (s->finished) return;
    // Marked before any waiter is stepped, so a call that comes back here for the same routine
    // returns at once.
    s->finished = true;
    if (!s->running) s->enumerator.reset();
    // Whoever waited for this routine goes on at once, as a nested call would.
    std::vector<std::shared_ptr<RoutineState>> waiters;
    for (const auto& r : routines_)
        if (r->waitingOn == s && !r->finished) waiters.push_back(r);
    // Waiters were collected first because Step may append to the routine list. Each link is
    // cleared before the step, which may set a new one.
    for (const auto& w : waiters) {
        w->waitingOn.reset();
        Step(w);
    }
}

void RoutineScheduler::Stop(const Coroutine& routine) {
    const auto& s = routine.state();
    if (!s || s->finished) return;
    if (s->running) {
        s->stopRequested = true;
        return;
    }
    Finish(s);
}

void RoutineScheduler::StopAllOf(const MonoBehaviour* owner) {
    std::vector<std::shared_ptr<RoutineState>> mine;
    // Routines whose owner is gone are stopped as well.
    for (const auto& r : routines_)
        if (!r->finished && (r->owner.get() == owner || !r->owner)) mine.push_back(r);
    for (const auto& r : mine) {
        if (r->running)
            r->stopRequested = true;
        else
            Finish(r);
    }
}

size_t RoutineScheduler::count() const {
    size_t n = 0;
    for (const auto& r : routines_)
        if (!r->finished) ++n;
    return n;
}

void RoutineScheduler::Resume(ResumePoint point) {
    // A wait issued during this phase gets a higher tick and is skipped until the next phase. If
    // the phase is 8, a wait with tick 7 may end now and one with tick 9 may not; a routine
    // yielding a fixed-step wait thus advances once per step.
    const long phaseTick = ++tick_;
    const size_t count = routines_.size();
    for (size_t i = 0; i < count && i < routines_.size(); ++i) {
        // The copied pointer keeps the state alive if the step clears the list.
        std::shared_ptr<RoutineState> s = routines_[i];
        if (s->finished || s->running || s->issueTick >= phaseTick) continue;
        if (!s->owner) {
            Finish(s);
            continue;
        }
        bool ready = false;
        std::visit(
            [&](auto& w) {
                using W = std::decay_t<decltype(w)>;
                if constexpr (std::is_same_v<W, WaitForFixedUpdate>) {
                    ready = point == ResumePoint::FixedStep;
                } else if constexpr (std::is_same_v<W, WaitForEndOfFrame>) {
                    ready = point == ResumePoint::EndOfFrame;
                } else {
                    // The remaining waits end only at the Frame point of a later frame: one issued
                    // in frame 12 ends in frame 13 at the earliest. Returning leaves `ready`
                    // false.
                    if (point != ResumePoint::Frame || s->issueFrame >= frame_) return;
                    if constexpr (std::is_same_v<W, WaitNextFrame>) {
                        ready = true;
                    } else if constexpr (std::is_same_v<W, WaitForSeconds>) {
                        ready = Time::timeAsDouble + 1e-6 >= s->target;
                    } else if constexpr (std::is_same_v<W, WaitForSecondsRealtime>) {
                        ready = Time::realtimeSinceStartupAsDouble + 1e-6 >= s->target;
                    } else if constexpr (std::is_same_v<W, WaitUntil>) {
                        // A condition that throws leaves `ready` false and is asked again next
                        // frame. An empty condition counts as met.
                        GuardedCall(s->owner.get(), "WaitUntil", [&] { ready = !w.condition || w.condition(); });
                    } else if constexpr (std::is_same_v<W, WaitWhile>) {
                        GuardedCall(s->owner.get(), "WaitWhile", [&] { ready = !w.condition || !w.condition(); });
                    } else if constexpr (std::is_same_v<W, WaitAsync>) {
                        ready = !w.operation || w.operation->isDone();
                    } else {
                        // Finish usually resumes these waiters itself; this catches one whose link
                        // is empty or already finished.
                        ready = !s->waitingOn || s->waitingOn->finished;
                    }
                }
            },
            s->wait);
        if (ready) Step(s);
    }
    routines_.erase(std::remove_if(routines_.begin(), routines_.end(),
                                   [](const auto& r) {
                                       if (r->finished && !r->running) r->enumerator.reset();
                                       return r->finished && !r->running;
                                   }),
                    routines_.end());
}

}  // namespace engine
