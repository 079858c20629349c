#pragma once
// The main-thread dispatcher: any thread posts work, the frame loop runs it in
// order at the start of the next frame. The only way other threads reach engine
// objects or the scripts.
#include <functional>
#include <mutex>
#include <vector>

namespace engine {

class Dispatcher {
public:
    static void Post(std::function<void()> work);
    // Runs everything posted so far (work posted while running waits for the next call).
    static void Drain();
    static size_t Pending();
    static void Clear();

private:
    static std::mutex& Mutex();
    static std::vector<std::function<void()>>& Queue();
};

}  // namespace engine
