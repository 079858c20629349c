#pragma once
// An operation that completes later (bundle reads, asset loads, web requests).
// Routines, native or script, can wait for it; `completed` callbacks run on the main thread.
// An engine object, so scripts hold it as a handle and read isDone and progress.
#include <atomic>
#include <functional>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

class AsyncOperation : public Object {
public:
    bool isDone() const { return done_.load(std::memory_order_acquire); }
    float progress() const { return done_ ? 1.0f : progress_.load(); }
    // Called once on completion (at once when already done).
    void OnCompleted(std::function<void(AsyncOperation&)> fn);
    // Marks the operation done and runs the callbacks; main thread only.
    void Complete();
    void SetProgress(float p) { progress_ = p; }
    int priority = 0;
    bool allowSceneActivation = true;

private:
    std::atomic<bool> done_{false};
    std::atomic<float> progress_{0.0f};
    std::vector<std::function<void(AsyncOperation&)>> completed_;
};

}  // namespace engine
