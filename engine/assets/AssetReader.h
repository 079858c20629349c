#pragma once
// The worker thread that reads bundles and assets for asynchronous loads. Jobs run in
// the order they were posted; they hand what is left to do on the main thread to the
// result queue, which the frame loop works through within a time budget. The thread
// starts with the first job and is joined at exit.
#include <functional>

namespace engine {

class AssetReader {
public:
    static void Post(std::function<void()> job);
    // Waits until every job posted so far has run (tests and benchmarks).
    static void Flush();

    // Main-thread work a finished read leaves (building a template, decoding an asset). The
    // frame loop runs it within a time budget, so many reads finishing at once spread over
    // frames instead of stalling one.
    static void PostResult(std::function<void()> work);
    // Runs queued results in order until `budgetMs` has passed (at least one; all when the
    // budget is negative). Main thread only.
    static void Integrate(double budgetMs);
};

}  // namespace engine
