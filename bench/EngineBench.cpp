// A frame of the loop with 1,000 active components, each with a per-frame hook,
// beside the bare cost of 1,000 virtual calls.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/Debug.h"
#include "engine/loop/Engine.h"
#include "engine/scene/GameObject.h"

namespace {
constexpr int kComponents = 1000;

class Spinner : public engine::MonoBehaviour {
public:
    void Update() override { benchmark::DoNotOptimize(++count); }
    int count = 0;
};

struct PlainBase {
    virtual ~PlainBase() = default;
    virtual void Update() = 0;
};
struct Plain : PlainBase {
    void Update() override { benchmark::DoNotOptimize(++count); }
    int count = 0;
};
// A second class of the hierarchy keeps the baseline a true virtual call: with only one
// derived class in sight the compiler guesses the target and inlines it.
struct OtherPlain : PlainBase {
    void Update() override { benchmark::DoNotOptimize(--count); }
    int count = 0;
};

void BM_FrameWith1000Components(benchmark::State& state) {
    engine::Debug::SetEcho(false);
    engine::Engine& e = engine::Engine::Create();
    for (int i = 0; i < kComponents; ++i) engine::GameObject::Create("s")->AddComponent<Spinner>();
    e.Tick();  // Start hooks
    for (auto _ : state) e.Tick();
    state.SetItemsProcessed(state.iterations() * kComponents);
    engine::Engine::Shutdown();
}
BENCHMARK(BM_FrameWith1000Components);

void BM_Baseline1000VirtualCalls(benchmark::State& state) {
    std::vector<std::unique_ptr<PlainBase>> objects;
    for (int i = 0; i < kComponents; ++i) objects.push_back(std::make_unique<Plain>());
    objects.push_back(std::make_unique<OtherPlain>());  // one of the other class, called too
    for (auto _ : state)
        for (auto& o : objects) o->Update();
    state.SetItemsProcessed(state.iterations() * (kComponents + 1));
}
BENCHMARK(BM_Baseline1000VirtualCalls);
}  // namespace
