/*
 * Checks that the ring queue gives values back in order, returns a default value when empty, and
 * makes the producer wait when full. `head` and `tail` keep counting past the size, and the slot
 * is the count modulo the size. The threaded tests use exactly one producer and one consumer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "src/net/LockFreeQueue.h"

using game::LockFreeQueue;

TEST(LockFreeQueue, FillsToItsSizeWrapsAndClears) {
    LockFreeQueue<int> q;
    // The default size is 64, so this fills the ring exactly; one more Enqueue on this thread
    // would wait forever.
    for (int i = 1; i <= 64; ++i) q.Enqueue(i);
    EXPECT_EQ(q.Count(), 64u);
    for (int i = 1; i <= 64; ++i) EXPECT_EQ(q.Dequeue(), i);
    EXPECT_TRUE(q.IsEmpty());
    q.Enqueue(99);
    EXPECT_EQ(q.tail.load(), 65u);
    EXPECT_EQ(q.items[0], 99) << "value 64 (counting from 0) goes to slot 0 again";
    q.Enqueue(100);
    q.Clear();
    EXPECT_EQ(q.Count(), 0u);
    EXPECT_TRUE(q.IsEmpty());
}

TEST(LockFreeQueue, EmptyDequeueGivesTheDefaultAndLeavesTheCounters) {
    LockFreeQueue<std::string> strings(4);
    EXPECT_EQ(strings.Dequeue(), "");
    LockFreeQueue<std::shared_ptr<int>> refs(4);
    EXPECT_EQ(refs.Dequeue(), nullptr);
    LockFreeQueue<double> numbers(4);
    EXPECT_EQ(numbers.Dequeue(), 0.0);
    EXPECT_EQ(numbers.head.load(), 0u);
    EXPECT_EQ(numbers.tail.load(), 0u);
}

TEST(LockFreeQueue, CountersPastTheOld32BitLimitKeepOrder) {
    LockFreeQueue<int> q(8);
    // Equal counters mean an empty queue. Starting 3 below 2^31, ten values carry both across it,
    // to 2^31 + 7.
    q.head = q.tail = (uint64_t{1} << 31) - 3;
    for (int i = 0; i < 10; ++i) {
        q.Enqueue(i);
        EXPECT_EQ(q.Dequeue(), i);
    }
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_EQ(q.tail.load(), (uint64_t{1} << 31) + 7);
}

TEST(LockFreeQueue, ASizeThatHoldsNothingIsRefused) {
    EXPECT_THROW(LockFreeQueue<int>(0), std::invalid_argument);
    EXPECT_THROW(LockFreeQueue<int>(-3), std::invalid_argument);
    LockFreeQueue<int> one(1);
    one.Enqueue(5);
    EXPECT_EQ(one.Count(), 1u);
}

TEST(LockFreeQueueThreaded, AFullRingMakesTheProducerWaitForTheConsumer) {
    LockFreeQueue<int> q(64);
    for (int i = 0; i < 64; ++i) q.Enqueue(i);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        q.Enqueue(64);  // the 65th waits for a free slot
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load()) << "still waiting while the ring is full";
    // Taking one value frees the slot the producer waits for; the 63 left and the late one make 64
    // again.
    EXPECT_EQ(q.Dequeue(), 0);
    producer.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(q.Count(), 64u);
}

TEST(LockFreeQueueThreaded, OneProducerOneConsumerLoseAndRepeatNothing) {
    LockFreeQueue<int64_t> q(4096);
    constexpr int64_t kItems = 1000000;
    std::thread producer([&] {
        // Values start at 1 because 0 is what an empty Dequeue returns. A million values pass
        // through 4096 slots, so the ring wraps over 240 times.
        for (int64_t i = 1; i <= kItems; ++i) q.Enqueue(i);
    });
    int64_t expected = 1;
    int64_t sum = 0;
    while (expected <= kItems) {
        const int64_t v = q.Dequeue();
        if (v == 0) continue;  // empty for now
        ASSERT_EQ(v, expected) << "values come out in order, once each";
        sum += v;
        ++expected;
    }
    producer.join();
    EXPECT_EQ(sum, kItems * (kItems + 1) / 2);
    EXPECT_TRUE(q.IsEmpty());
}
