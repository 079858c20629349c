// The word filter on a chat text against the rule applied word by word, and the
// single-producer single-consumer ring against boost's ring of the same capacity.
#include <benchmark/benchmark.h>
#include <boost/lockfree/spsc_queue.hpp>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "src/net/LockFreeQueue.h"
#include "src/text/WordFilter.h"

namespace {

std::vector<std::string> MakeWords(size_t n) {
    std::mt19937 rng(7);
    std::vector<std::string> words;
    const char* letters = "abcdefghijklmnopqrstuvwxyz";
    for (size_t i = 0; i < n; ++i) {
        std::string w;
        const size_t len = 3 + rng() % 6;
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

void BM_MaskWordProcess(benchmark::State& state) {
    const auto words = MakeWords(10000);
    const std::string chat = MakeChat(2048, words);
    game::WordFilter filter(words);
    for (auto _ : state) benchmark::DoNotOptimize(filter.Process(chat));
}
BENCHMARK(BM_MaskWordProcess);

void BM_MaskWordProcess_WordByWord(benchmark::State& state) {
    const auto words = MakeWords(10000);
    const std::string chat = MakeChat(2048, words);
    std::vector<std::u16string> w16;
    for (const auto& w : words) w16.push_back(game::WordFilter::ToUtf16(w));
    const std::u16string text = game::WordFilter::ToUtf16(chat);
    game::WordFilter filter(words);
    if (filter.Process(chat) != ReplaceWordByWord(w16, text)) state.SkipWithError("outputs differ");
    for (auto _ : state) benchmark::DoNotOptimize(ReplaceWordByWord(w16, text));
}
BENCHMARK(BM_MaskWordProcess_WordByWord);

constexpr int kCapacity = 1024;
constexpr int64_t kValues = 1 << 20;

void BM_LockFreeQueue(benchmark::State& state) {
    for (auto _ : state) {
        game::LockFreeQueue<int64_t> q(kCapacity);
        std::thread producer([&] {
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
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_LockFreeQueue)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LockFreeQueue_BoostSpsc(benchmark::State& state) {
    for (auto _ : state) {
        boost::lockfree::spsc_queue<int64_t> q(kCapacity);
        std::thread producer([&] {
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
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_LockFreeQueue_BoostSpsc)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
