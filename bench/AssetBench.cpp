// Asset loads: a cached template from an open bundle beside a hash-map look-up of the same key; 500 templates from 50 bundles loaded asynchronously (the worst
// frame's main-thread time) beside the same loads done synchronously in one frame.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets/AssetBundleManifest.h"
#include "engine/core/Debug.h"
#include "engine/loop/Engine.h"
#include "engine/platform/Application.h"
#include "engine/scene/GameObject.h"
#include "src/assets/ResourceManager.h"

namespace fs = std::filesystem;
using RM = game::ResourceManager;

namespace {
constexpr int kBundles = 50;
constexpr int kPerBundle = 10;

// A template of some size: a panel with a row of labelled children.
std::string PanelTemplate(const std::string& name) {
    std::string children;
    for (int i = 0; i < 12; ++i)
        children += std::string(i ? "," : "") + R"({"name": "Item)" + std::to_string(i) +
                    R"(", "layer": 5, "transform": {"type": "RectTransform", "localPosition": [0, )" +
                    std::to_string(i * 40) + R"(, 0]}, "children": [{"name": "Label"}, {"name": "Icon"}]})";
    return R"({"name": ")" + name +
           R"(", "layer": 5, "transform": {"type": "RectTransform"}, "children": [)" + children + "]}";
}

void WriteZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    fs::create_directories(path.parent_path());
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (const auto& [name, bytes] : entries)
        zip_file_add(z, name.c_str(), zip_source_buffer(z, bytes.data(), bytes.size(), 0), ZIP_FL_OVERWRITE);
    zip_close(z);
}

// A package of kBundles bundles of kPerBundle templates each, and a running registry.
class Package {
public:
    Package() {
        engine::Debug::SetEcho(false);
        root_ = fs::temp_directory_path() / ("asset-bench-" + std::to_string(::getpid()));
        const fs::path streaming = root_ / "package/StreamingAssets";
        std::vector<std::string> names;
        std::string map = "key\tpath\tbundle\tasset\n";
        for (int b = 0; b < kBundles; ++b) {
            const std::string bundle = "ui/panel" + std::to_string(b);
            names.push_back(bundle);
            std::vector<std::pair<std::string, std::string>> entries;
            for (int a = 0; a < kPerBundle; ++a) {
                const std::string key = "Panel" + std::to_string(b) + "_" + std::to_string(a);
                keys.push_back(key);
                entries.emplace_back(key + ".prefab", PanelTemplate(key));
                map += key + "\t-\t" + bundle + "\t" + key + "\n";
            }
            WriteZip(streaming / bundle, entries);
        }
        WriteZip(streaming / "StreamingAssets",
                 {{"AssetBundleManifest.manifest", engine::AssetBundleManifest::Write(names, {}, {})}});
        fs::create_directories(streaming / "Data");
        std::ofstream(streaming / "Data/resmap_prefab.txt") << map;
        engine::Application::dataPath = (root_ / "package").string();
        engine::Application::streamingAssetsPath = streaming.string();
        engine::Application::persistentDataPath = (root_ / "persistent").string();
        engine::Application::temporaryCachePath = (root_ / "cache").string();
        engine = &engine::Engine::Create();
        engine->SetSettleAssetReads(false);
        auto* rm = engine::GameObject::Create("GameManager")->AddComponent<RM>();
        bool ready = false;
        rm->Initialize([&] { ready = true; });
        while (!ready) engine->Tick();
    }
    ~Package() {
        RM::Shutdown();
        engine::Engine::Shutdown();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string BundleFile(int b) const {
        return (root_ / "package/StreamingAssets" / ("ui/panel" + std::to_string(b))).string();
    }
    void CloseAll() {
        for (int b = 0; b < kBundles; ++b) RM::UnloadAssetBundleImmediately("ui/panel" + std::to_string(b));
    }

    engine::Engine* engine = nullptr;
    std::vector<std::string> keys;

private:
    fs::path root_;
};

void BM_LoadPrefabCached(benchmark::State& state) {
    Package p;
    RM::LoadPrefab("Panel0_0");
    for (auto _ : state) benchmark::DoNotOptimize(RM::LoadPrefab("Panel0_0"));
}
BENCHMARK(BM_LoadPrefabCached);

// Baseline: what a cached load must at least do, a hash-map look-up of the same key (made
// from the same literal on every call) in a map of all 500 templates.
void BM_BaselineHashMapLookup(benchmark::State& state) {
    Package p;
    std::unordered_map<std::string, engine::GameObject*> cache;
    for (const auto& key : p.keys) cache.emplace(key, RM::LoadPrefab(key));
    for (auto _ : state) benchmark::DoNotOptimize(cache.find("Panel0_0")->second);
}
BENCHMARK(BM_BaselineHashMapLookup);

using Clock = std::chrono::steady_clock;

// Every frame of an asynchronous load of all 500 templates; the counter is the worst frame.
void BM_Async500From50Bundles(benchmark::State& state) {
    Package p;
    double worst = 0;
    size_t frames = 0;
    for (auto _ : state) {
        int arrived = 0;
        for (const auto& key : p.keys) RM::instance->LoadPrefabAsyn(key, [&](engine::Object*) { ++arrived; });
        while (arrived < static_cast<int>(p.keys.size())) {
            const auto start = Clock::now();
            p.engine->Tick();
            worst = std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            ++frames;
        }
        state.PauseTiming();
        p.CloseAll();
        state.ResumeTiming();
    }
    state.counters["worst_frame_ms"] = worst;
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_Async500From50Bundles)->Unit(benchmark::kMillisecond);

// The same 500 loads synchronously: all of it is one frame's main-thread work.
void BM_BaselineSync500From50Bundles(benchmark::State& state) {
    Package p;
    double worst = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const auto& key : p.keys) benchmark::DoNotOptimize(RM::LoadPrefab(key));
        worst = std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        state.PauseTiming();
        p.CloseAll();
        state.ResumeTiming();
    }
    state.counters["worst_frame_ms"] = worst;
}
BENCHMARK(BM_BaselineSync500From50Bundles)->Unit(benchmark::kMillisecond);
}  // namespace
