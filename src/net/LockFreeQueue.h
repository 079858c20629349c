#pragma once
// A bounded first-in first-out ring for one producer thread and one consumer thread,
// without locks. The producer waits while the ring is full; the consumer never waits
// and gets the type's default value when nothing is queued.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace game {

template <class T>
class LockFreeQueue {
public:
    // Unsigned 64-bit counters: no overflow in any real run, and well defined if it came.
    std::atomic<uint64_t> head{0};  // values taken out since creation or the last Clear
    std::atomic<uint64_t> tail{0};  // values put in since creation or the last Clear
    std::vector<T> items;

    // A ring of `count` values; a ring that could hold nothing is refused.
    explicit LockFreeQueue(int32_t count = 64) : items(CheckedSize(count)), capacity(static_cast<uint64_t>(count)) {}

    uint64_t Count() const { return tail.load(std::memory_order_acquire) - head.load(std::memory_order_acquire); }
    bool IsEmpty() const { return head.load(std::memory_order_acquire) == tail.load(std::memory_order_acquire); }

    // Producer side: waits (1 ms at a time) while the ring is full.
    void Enqueue(T item) {
        const uint64_t t = tail.load(std::memory_order_relaxed);
        // The consumer publishes head after it has read the slot, so a free slot is safe to reuse.
        while (t - head.load(std::memory_order_acquire) >= capacity)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        items[static_cast<size_t>(t % capacity)] = std::move(item);
        tail.store(t + 1, std::memory_order_release);
    }

    // Consumer side: the oldest value, or T{} when the queue is empty. The slot keeps its content.
    T Dequeue() {
        const uint64_t h = head.load(std::memory_order_relaxed);
        if (h == tail.load(std::memory_order_acquire)) return T{};
        T value = items[static_cast<size_t>(h % capacity)];
        head.store(h + 1, std::memory_order_release);
        return value;
    }

    // For a quiet queue only: neither side may be active.
    void Clear() {
        head.store(0, std::memory_order_relaxed);
        tail.store(0, std::memory_order_relaxed);
    }

private:
    static size_t CheckedSize(int32_t count) {
        if (count <= 0) throw std::invalid_argument("LockFreeQueue: the size must be at least 1");
        return static_cast<size_t>(count);
    }
    bool IsFull() const { return tail.load(std::memory_order_acquire) - head.load(std::memory_order_acquire) >= capacity; }

    uint64_t capacity;
};

}  // namespace game
