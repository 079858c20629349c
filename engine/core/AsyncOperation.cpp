/*
 * Holds completion callbacks until Complete sets the done flag, after which OnCompleted runs new
 * ones at once, and registers the class for reflection.
 */
#include "engine/core/AsyncOperation.h"

#include "engine/core/Debug.h"
#include "engine/reflect/Registry.h"

namespace engine {

void AsyncOperation::OnCompleted(std::function<void(AsyncOperation&)> fn) {
    if (isDone()) {
        // Nothing is caught here: an exception from fn reaches the caller of OnCompleted.
        fn(*this);
        return;
    }
    completed_.push_back(std::move(fn));
}

void AsyncOperation::Complete() {
    if (isDone()) return;
    progress_ = 1.0f;
    // Set before the callbacks run, so one that calls OnCompleted again gets its function run
    // immediately instead of queued after the list was taken.
    done_.store(true, std::memory_order_release);
    auto callbacks = std::move(completed_);
    completed_.clear();
    for (auto& fn : callbacks) {
        try {
            fn(*this);
        } catch (const std::exception& e) {
            Debug::LogException("AsyncOperation.completed", e.what());
        }
    }
}

namespace {
ClassRegistrar<AsyncOperation, Object> regAsyncOperation("AsyncOperation", [](ClassBuilder<AsyncOperation>& c) {
    c.inNamespace("Engine");
    c.property("isDone", &AsyncOperation::isDone);
    c.property("progress", &AsyncOperation::progress);
    c.field("priority", &AsyncOperation::priority);
    c.field("allowSceneActivation", &AsyncOperation::allowSceneActivation);
});
}  // namespace

}  // namespace engine
