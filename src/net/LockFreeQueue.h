#pragma once
// A bounded first-in first-out ring for one producer thread and one consumer thread,
// without locks. The producer waits while the ring is full; the consumer never waits
// and gets the type's default value when nothing is queued.
#include <algorithm>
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
    // Each side's counter has a cache line of its own, so the two threads do not fight over one.
    alignas(64) std::atomic<uint64_t> head{0};  // values taken out since creation or the last Clear
    alignas(64) std::atomic<uint64_t> tail{0};  // values put in since creation or the last Clear
    alignas(64) std::vector<T> items;

    // A ring of `count` values; a ring that could hold nothing is refused.
    explicit LockFreeQueue(int32_t count = 64)
        : items(CheckedSize(count)),
          capacity(static_cast<uint64_t>(count)),
          mask_((capacity & (capacity - 1)) == 0 ? capacity - 1 : 0) {}

    uint64_t Count() const { return tail.load(std::memory_order_acquire) - head.load(std::memory_order_acquire); }
    bool IsEmpty() const { return head.load(std::memory_order_acquire) == tail.load(std::memory_order_acquire); }

    // Producer side: waits while the ring is full. A consumer that keeps up frees a slot within
    // moments, so the wait yields (spinning on the consumer's counter would slow the consumer
    // down, slot by slot), and only a consumer that stays away (the main thread between
    // frames) sends the producer to sleep, in steps up to 1 ms.
    void Enqueue(T item) {
        const uint64_t t = tail.load(std::memory_order_relaxed);
        // The consumer publishes head after it has read the slot, so a free slot is safe to
        // reuse. The last head seen is kept: it is read again only when the ring looks full.
        if (t - headSeen_ >= capacity) {
            int round = 0;
            auto sleep = std::chrono::microseconds(50);
            while (t - (headSeen_ = head.load(std::memory_order_acquire)) >= capacity) {
                if (round < 4096) {
                    ++round;
                    std::this_thread::yield();
                } else {
                    std::this_thread::sleep_for(sleep);
                    sleep = std::min(sleep * 2, std::chrono::microseconds(1000));
                }
            }
        }
        items[Slot(t)] = std::move(item);
        tail.store(t + 1, std::memory_order_release);
    }

    // Consumer side: the oldest value, or T{} when the queue is empty. The slot keeps its content.
    T Dequeue() {
        const uint64_t h = head.load(std::memory_order_relaxed);
        // The last tail seen is kept: it is read again only when the queue looks empty.
        if (static_cast<int64_t>(tailSeen_ - h) <= 0) {
            tailSeen_ = tail.load(std::memory_order_acquire);
            if (static_cast<int64_t>(tailSeen_ - h) <= 0) return T{};
        }
        T value = items[Slot(h)];
        head.store(h + 1, std::memory_order_release);
        return value;
    }

    // For a quiet queue only: neither side may be active.
    void Clear() {
        head.store(0, std::memory_order_relaxed);
        tail.store(0, std::memory_order_relaxed);
        headSeen_ = tailSeen_ = 0;
    }

private:
    static size_t CheckedSize(int32_t count) {
        if (count <= 0) throw std::invalid_argument("LockFreeQueue: the size must be at least 1");
        return static_cast<size_t>(count);
    }
    // A power-of-two ring takes the slot with a mask instead of a division.
    size_t Slot(uint64_t counter) const {
        return static_cast<size_t>(mask_ ? counter & mask_ : counter % capacity);
    }
    bool IsFull() const { return tail.load(std::memory_order_acquire) - head.load(std::memory_order_acquire) >= capacity; }

    uint64_t capacity;
    uint64_t mask_;
    alignas(64) uint64_t headSeen_ = 0;  // the producer's copy
    alignas(64) uint64_t tailSeen_ = 0;  // the consumer's copy
};

}  // namespace game
