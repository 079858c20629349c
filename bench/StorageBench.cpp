// Storage speed against bare baselines: table parsing against splitting the same bytes
// at TAB and LF, and one formatted log line against a bare write of the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/DateTime.h"
#include "engine/core/Debug.h"
#include "engine/core/Format.h"
#include "src/storage/LogUtil.h"
#include "src/storage/TableUtil.h"

namespace {

// Records of 10 columns, shaped like the game's data tables: ids, keys, numbers, short
// words and longer UTF-8 texts. Made once per size.
const std::string& GeneratedTable(int rows) {
    static std::map<int, std::string> tables;
    auto [it, added] = tables.try_emplace(rows);
    if (!added) return it->second;
    const char* words[] = {"sword",  "\xC3\x89p\xC3\xA9\x65",    "\xE5\x89\xA3",
                           "shield", "\xD8\xB3\xD9\x8A\xD9\x81", "bow"};
    std::string& t = it->second;
    t = "id\tkey\tlevel\tattack\tdefense\tname\ticon\tbundle\tdesc\tnote\r\n";
    for (int i = 0; i < rows; ++i) {
        t += engine::Format("{0}\titem_name_{0}\t{1}\t{2}\t{3}\t{4}\ticon_{5:D4}\tui/items\t", 100000 + i, i % 60,
                            i * 7 % 1000, i * 13 % 500, words[i % 6], i % 2000);
        t += engine::Format("A {0} of the old kingdom, forged \xE6\x97\xA5\xE6\x9C\xAC {1}\t{2}\r\n",
                            words[(i + 1) % 6], i, i % 3 ? "" : "rare");
    }
    return t;
}

int64_t MinorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Ours: a table read from a file, as the game reads its data tables: the bytes read become
// the table's text, and one pass finds the cells. The bytes are read (here: copied) and the
// table of the previous round freed outside the timed part.
void BM_TableParse(benchmark::State& state) {
    const std::string& text = GeneratedTable(static_cast<int>(state.range(0)));
    int64_t faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<game::TableUtil>();
        std::vector<uint8_t> bytes(text.begin(), text.end());
        const int64_t before = MinorFaults();
        state.ResumeTiming();
        bool ok = table->OpenFromMemory(std::move(bytes));
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(table->mDataBuf.size());
        state.PauseTiming();
        faults += MinorFaults() - before;
        if (!ok) state.SkipWithError("the table did not open");
        table.reset();
        state.ResumeTiming();
    }
    state.counters["faults"] = static_cast<double>(faults) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TableParse)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A table made from text the caller keeps (a script's string): one copy of the text is the
// table's own. Shown for the growth; the goal is on the file path above.
void BM_TableParseFromView(benchmark::State& state) {
    const std::string& text = GeneratedTable(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<game::TableUtil>();
        state.ResumeTiming();
        bool ok = table->OpenFromMemory(std::string_view(text));
        benchmark::DoNotOptimize(ok);
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TableParseFromView)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Baseline: cut the same bytes into views at TAB and LF and count them. It keeps nothing:
// the least any reader of these bytes must do.
void BM_TableParseBaseline(benchmark::State& state) {
    const std::string& text = GeneratedTable(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        size_t cells = 0;
        size_t bytes = 0;
        const char* p = text.data();
        const char* end = p + text.size();
        const char* start = p;
        for (; p < end; ++p) {
            if (*p == '\t' || *p == '\n') {
                std::string_view cell(start, static_cast<size_t>(p - start));
                bytes += cell.size();
                ++cells;
                start = p + 1;
            }
        }
        benchmark::DoNotOptimize(cells);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TableParseBaseline)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A scratch folder for the log files, removed when the run ends.
struct BenchFolder {
    std::string path =
        (std::filesystem::temp_directory_path() / ("storage-bench-" + std::to_string(::getpid()))).string();
    BenchFolder() { std::filesystem::create_directories(path); }
    ~BenchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

std::string BenchDir() {
    static BenchFolder folder;
    return folder.path;
}

void BM_LogLine(benchmark::State& state) {
    engine::Debug::SetEcho(false);
    game::LogUtil::Create(BenchDir() + "/Log/");
    int i = 0;
    for (auto _ : state) game::LogUtil::WriteGame("{0} {1}", ++i, "player joined the lobby");
    std::string game = game::LogUtil::GamePath();
    std::string net = game::LogUtil::NetPath();
    game::LogUtil::Close();
    std::remove(game.c_str());
    std::remove(net.c_str());
}
BENCHMARK(BM_LogLine);

// Baseline: the finished line already in hand, written with the same single write call.
void BM_LogLineBaseline(benchmark::State& state) {
    std::string path = BenchDir() + "/baseline.log";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string line = "[07:08:09]123456 player joined the lobby\r\n";
    for (auto _ : state) {
        ssize_t n = ::write(fd, line.data(), line.size());
        benchmark::DoNotOptimize(n);
    }
    ::close(fd);
    std::remove(path.c_str());
}
BENCHMARK(BM_LogLineBaseline);

}  // namespace
