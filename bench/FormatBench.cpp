// Composite formatting of the numbers the logs and widgets show (clock fields, money,
// percentages, default texts of doubles, custom patterns) against snprintf doing the
// same conversions into the same buffer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/Format.h"

namespace {

struct Sample {
    int hour, minute, second;
    double price, ratio, value;
    long long gold;
};

const std::vector<Sample>& Samples() {
    static const std::vector<Sample> list = [] {
        std::vector<Sample> out;
        for (int i = 0; i < 1000; ++i)
            out.push_back(
                {i % 24, i % 60, (i * 7) % 60, i * 1.25 + 0.005, (i % 100) / 100.0, i / 3.0, 1000003LL * i});
        return out;
    }();
    return list;
}

void BM_FormatNumbers(benchmark::State& state) {
    std::string out;
    for (auto _ : state) {
        for (const Sample& s : Samples()) {
            out.clear();
            engine::FormatTo(out, "[{0:D2}:{1:D2}:{2:D2}] {3:F2} {4:P1} {5} {6:N0} {5:0.00}", s.hour,
                             s.minute, s.second, s.price, s.ratio, s.value, s.gold);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(Samples().size()));
}
BENCHMARK(BM_FormatNumbers);

// Baseline: printf conversions of the same values (%.15g for the default text; the thousands
// groups of N0 written by hand, as printf has none in the C locale).
void BM_FormatNumbersSnprintf(benchmark::State& state) {
    std::string out;
    for (auto _ : state) {
        for (const Sample& s : Samples()) {
            char buf[160];
            char gold[32];
            int n = std::snprintf(gold, sizeof(gold), "%lld", s.gold);
            char grouped[40];
            int g = 0;
            for (int i = 0; i < n; ++i) {
                if (i > 0 && (n - i) % 3 == 0) grouped[g++] = ',';
                grouped[g++] = gold[i];
            }
            grouped[g] = 0;
            int len = std::snprintf(buf, sizeof(buf), "[%02d:%02d:%02d] %.2f %.1f %% %.15g %s %.2f", s.hour,
                                    s.minute, s.second, s.price, s.ratio * 100, s.value, grouped, s.value);
            out.assign(buf, static_cast<size_t>(len));
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(Samples().size()));
}
BENCHMARK(BM_FormatNumbersSnprintf);

}  // namespace
