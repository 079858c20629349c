#pragma once
// The worker thread that reads bundles and assets for asynchronous loads. Jobs run in
// the order they were posted; they hand their results to the main thread through the
// dispatcher. The thread starts with the first job and is joined at exit.
#include <functional>

namespace engine {

class AssetReader {
public:
    static void Post(std::function<void()> job);
    // Waits until every job posted so far has run (tests and benchmarks).
    static void Flush();
};

}  // namespace engine
