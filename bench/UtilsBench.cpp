// The e-mail test against the standard library's regular expressions running the same
// pattern (ASCII addresses, where both agree).
#include <benchmark/benchmark.h>

#include <regex>
#include <string>
#include <vector>

#include "engine/core/Format.h"
#include "src/utils/Utils.h"

namespace {

// Builds the list on the first call and returns the same one afterwards, so both benchmarks test
// identical addresses.
const std::vector<std::string>& Addresses() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        // Under the baseline's pattern the first four hosts match. "x.1234" fails because a
        // numeric ending has at most three digits, and "bad..com" because of its empty label. Of
        // 1,000 addresses 668 match.
        const char* hosts[] = {"mail.example.com",       "b.co",   "[10.0.0.1]",
                               "sub.domain.example.org", "x.1234", "bad..com"};
        for (int i = 0; i < 1000; ++i)
            out.push_back(engine::Format("player.{0}_name-{1}@{2}", i, i % 7, hosts[i % 6]));
        return out;
    }();
    return list;
}

void BM_IsEmail(benchmark::State& state) {
    for (auto _ : state) {
        int matches = 0;
        for (const std::string& a : Addresses()) matches += game::Utils::IsEmail(a);
        benchmark::DoNotOptimize(matches);
    }
    // Counts addresses rather than passes over the list, so the reported rate is addresses per
    // second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(Addresses().size()));
}
BENCHMARK(BM_IsEmail);

// Baseline: the pattern compiled once by std::regex (its "\w" is ASCII only).
void BM_IsEmailBaseline(benchmark::State& state) {
    static const std::regex pattern(
        R"(^([\w\-.]+)@((\[[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.)|(([\w\-]+\.)+))([a-zA-Z]{2,4}|[0-9]{1,3})(\]?)$)");
    for (auto _ : state) {
        int matches = 0;
        // regex_match must cover the whole string, and each match adds 1 to the sum.
        for (const std::string& a : Addresses()) matches += std::regex_match(a, pattern);
        benchmark::DoNotOptimize(matches);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(Addresses().size()));
}
BENCHMARK(BM_IsEmailBaseline);

}  // namespace
