// The word filter on a chat text against the rule applied word by word, and the
// single-producer single-consumer ring against boost's ring of the same capacity.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <boost/lockfree/spsc_queue.hpp>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "src/net/LockFreeQueue.h"
#include "src/text/WordFilter.h"

namespace {

// Random words of 5 to 10 letters. Shorter ones would, at 100,000 words, list nearly every
// three-letter string, so a growing list would also mean a text full of matches: the growth
// measured would be the matches', not the list's.
std::vector<std::string> MakeWords(size_t n) {
    std::mt19937 rng(7);
    std::vector<std::string> words;
    const char* letters = "abcdefghijklmnopqrstuvwxyz";
    for (size_t i = 0; i < n; ++i) {
        std::string w;
        const size_t len = 5 + rng() % 6;
        for (size_t k = 0; k < len; ++k) w += letters[rng() % 26];
        words.push_back(w);
    }
    return words;
}

std::string MakeChat(size_t bytes, const std::vector<std::string>& words) {
    std::mt19937 rng(11);
    std::string text;
    while (text.size() < bytes) {
        text += (rng() % 10 == 0) ? words[rng() % words.size()] : std::string("hello there friend");
        text += ' ';
    }
    text.resize(bytes);
    return text;
}

// The rule as written: for each word in order, search, and replace every occurrence.
std::string ReplaceWordByWord(const std::vector<std::u16string>& words, std::u16string t) {
    for (const auto& w : words) {
        if (t.find(w) == std::u16string::npos) continue;
        for (size_t p = t.find(w); p != std::u16string::npos; p = t.find(w, p + w.size()))
            t.replace(p, w.size(), std::u16string(w.size(), u'*'));
    }
    return game::WordFilter::ToUtf8(t);
}

// One 2 KiB chat text for every list size: its listed words come from the first 1,000, which
// every list starts with, so the text and its matches stay the same while the list grows.
const std::string& FixedChat() {
    static const std::string chat = MakeChat(2048, MakeWords(1000));
    return chat;
}

void BM_MaskWordProcess(benchmark::State& state) {
    const auto words = MakeWords(static_cast<size_t>(state.range(0)));
    game::WordFilter filter(words);
    for (auto _ : state) benchmark::DoNotOptimize(filter.Process(FixedChat()));
    const std::string out = filter.Process(FixedChat());
    state.counters["censored"] = static_cast<double>(std::count(out.begin(), out.end(), '*'));
}
BENCHMARK(BM_MaskWordProcess)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_MaskWordProcess_WordByWord(benchmark::State& state) {
    const auto words = MakeWords(static_cast<size_t>(state.range(0)));
    std::vector<std::u16string> w16;
    for (const auto& w : words) w16.push_back(game::WordFilter::ToUtf16(w));
    const std::u16string text = game::WordFilter::ToUtf16(FixedChat());
    game::WordFilter filter(words);
    if (filter.Process(FixedChat()) != ReplaceWordByWord(w16, text)) state.SkipWithError("outputs differ");
    for (auto _ : state) benchmark::DoNotOptimize(ReplaceWordByWord(w16, text));
}
BENCHMARK(BM_MaskWordProcess_WordByWord)->Arg(10000)->Unit(benchmark::kMillisecond);

constexpr int kCapacity = 1024;
constexpr int64_t kValues = 1 << 20;

// Both queues run with the same placement: the consumer (this thread) on the first CPU the
// process may use, the producer on the second, each alone there for the run. Without it the
// scheduler may put both on one CPU for one round and on two for the next, and a run of
// rounds measures the placement rather than the queue.
class PinnedPair {
public:
    PinnedPair() {
        CPU_ZERO(&saved_);
        pthread_getaffinity_np(pthread_self(), sizeof saved_, &saved_);
        for (int c = 0; c < CPU_SETSIZE && (consumer_ < 0 || producer_ < 0); ++c) {
            if (!CPU_ISSET(c, &saved_)) continue;
            (consumer_ < 0 ? consumer_ : producer_) = c;
        }
        if (producer_ < 0) producer_ = consumer_;  // one CPU only: both share it
        Pin(consumer_);
    }
    ~PinnedPair() { pthread_setaffinity_np(pthread_self(), sizeof saved_, &saved_); }
    void PinProducer() const { Pin(producer_); }
    bool Shared() const { return producer_ == consumer_; }

private:
    static void Pin(int cpu) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    }
    cpu_set_t saved_;
    int consumer_ = -1;
    int producer_ = -1;
};

void BM_LockFreeQueue(benchmark::State& state) {
    PinnedPair pins;
    for (auto _ : state) {
        game::LockFreeQueue<int64_t> q(kCapacity);
        std::thread producer([&] {
            pins.PinProducer();
            for (int64_t i = 1; i <= kValues; ++i) q.Enqueue(i);
        });
        int64_t got = 0, sum = 0;
        while (got < kValues) {
            const int64_t v = q.Dequeue();
            if (v == 0) continue;
            sum += v;
            ++got;
        }
        producer.join();
        benchmark::DoNotOptimize(sum);
    }
    state.counters["shared_cpu"] = pins.Shared();
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_LockFreeQueue)->UseRealTime()->Unit(benchmark::kMillisecond);

// Baseline: boost's ring of the same capacity, its producer yielding while the ring is full.
void BM_LockFreeQueue_BoostSpsc(benchmark::State& state) {
    PinnedPair pins;
    for (auto _ : state) {
        boost::lockfree::spsc_queue<int64_t> q(kCapacity);
        std::thread producer([&] {
            pins.PinProducer();
            for (int64_t i = 1; i <= kValues; ++i)
                while (!q.push(i)) std::this_thread::yield();
        });
        int64_t got = 0, sum = 0, v = 0;
        while (got < kValues) {
            if (!q.pop(v)) continue;
            sum += v;
            ++got;
        }
        producer.join();
        benchmark::DoNotOptimize(sum);
    }
    state.counters["shared_cpu"] = pins.Shared();
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_LockFreeQueue_BoostSpsc)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
