/*
 * Queues work from other threads under a mutex and runs it on the thread that calls Drain. A flag
 * raised by Post lets Drain return without locking when nothing new has come in.
 */
#include "engine/core/Dispatcher.h"

#include <atomic>

#include "engine/core/Debug.h"

namespace engine {
namespace {
// Lets the loop skip the lock on the (usual) frames when nothing was posted.
std::atomic<bool> g_posted{false};
}  // namespace

std::mutex& Dispatcher::Mutex() {
    static std::mutex m;
    return m;
}

std::vector<std::function<void()>>& Dispatcher::Queue() {
    static std::vector<std::function<void()>> q;
    return q;
}

void Dispatcher::Post(std::function<void()> work) {
    std::lock_guard lock(Mutex());
    Queue().push_back(std::move(work));
    g_posted.store(true, std::memory_order_release);
}

void Dispatcher::Drain() {
    if (!g_posted.load(std::memory_order_acquire)) return;
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(Mutex());
        // Taking the whole batch lets the work run unlocked; a callback that posts would otherwise
        // deadlock on the mutex. Its new work lands in the next batch.
        batch.swap(Queue());
        g_posted.store(false, std::memory_order_relaxed);
    }
    for (auto& work : batch) {
        try {
            work();
        } catch (const std::exception& e) {
            Debug::LogException("Dispatcher", e.what());
        } catch (...) {
            Debug::LogException("Dispatcher", "unknown exception");
        }
    }
}

size_t Dispatcher::Pending() {
    std::lock_guard lock(Mutex());
    return Queue().size();
}

void Dispatcher::Clear() {
    std::lock_guard lock(Mutex());
    Queue().clear();
}

}  // namespace engine
