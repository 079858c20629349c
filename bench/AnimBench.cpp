// A frame of the loop with 1,000 animators, each playing a looping clip with two curves
// (a position and a scale channel of four keys), beside a bare loop that samples the same
// keyframes into 1,000 transforms of the scene graph (the same objects the animators write).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/anim/Animator.h"
#include "engine/core/Debug.h"
#include "engine/loop/Engine.h"
#include "engine/scene/GameObject.h"

namespace {
constexpr int kAnimators = 1000;
constexpr float kFrame = 1.0f / 30;
// These keys repeat the curves in kController by hand. Change both together, or the two benchmarks
// no longer sample the same animation.
const float kTimes[4] = {0, 0.3f, 0.6f, 1};
const float kX[4] = {0, 2, -1, 0};
const float kScale[4] = {1, 1.5f, 0.5f, 1};

const char* kController = R"({"states": [{"name": "Bob", "clip": {"length": 1, "loop": true, "curves": [
  {"type": "Transform", "property": "localPosition.x", "keys": [[0, 0], [0.3, 2], [0.6, -1], [1, 0]]},
  {"type": "Transform", "property": "localScale.y", "keys": [[0, 1], [0.3, 1.5], [0.6, 0.5], [1, 1]]}]}}]})";

void BM_FrameWith1000Animators(benchmark::State& state) {
    engine::Debug::SetEcho(false);
    engine::EngineOptions options;
    // On the simulated clock each tick advances the animation by the same step, however long the
    // tick really takes.
    options.clock = engine::ClockMode::Simulated;
    options.simulatedFrameSeconds = kFrame;
    engine::Engine& e = engine::Engine::Create(options);
    auto controller = std::make_shared<engine::RuntimeAnimatorController>();
    controller->document = kController;
    for (int i = 0; i < kAnimators; ++i)
        engine::GameObject::Create("a")->AddComponent<engine::Animator>()->runtimeAnimatorController.Set(
            controller.get());
    e.Tick();  // Start hooks, first state entries
    for (auto _ : state) e.Tick();
    // Counts one item per animator per frame, as the baseline does, so the two rates compare
    // directly.
    state.SetItemsProcessed(state.iterations() * kAnimators);
    engine::Engine::Shutdown();
}
BENCHMARK(BM_FrameWith1000Animators);

// Linear interpolation between the keys around t, which must not be below the first time. For t =
// 0.45 in kX, upper_bound finds 0.6 at index 2, so k is 1, u is 0.5 and the result is 2 + (-1 - 2)
// * 0.5 = 0.5.
float SampleKeys(const float* times, const float* values, float t) {
    const size_t k = static_cast<size_t>(std::upper_bound(times, times + 4, t) - times) - 1;
    // At or past the last key there is no k + 1 to read, so the last value holds.
    if (k >= 3) return values[3];
    const float u = (t - times[k]) / (times[k + 1] - times[k]);
    return values[k] + (values[k + 1] - values[k]) * u;
}

// The engine is created to host the objects but never ticked, so the timing covers only the
// sampling and the transform reads and writes.
void BM_Baseline1000BareSamplings(benchmark::State& state) {
    engine::Debug::SetEcho(false);
    engine::Engine::Create();
    std::vector<engine::Transform*> transforms;
    for (int i = 0; i < kAnimators; ++i) transforms.push_back(engine::GameObject::Create("a")->transform());
    std::vector<float> clocks(kAnimators, 0.0f);
    for (auto _ : state) {
        for (size_t i = 0; i < transforms.size(); ++i) {
            float& t = clocks[i];
            t += kFrame;
            // Subtracting the length instead of resetting to 0 keeps the overshoot. One
            // subtraction is enough because a frame is shorter than the clip.
            if (t >= 1) t -= 1;
            engine::Transform* tr = transforms[i];
            // Read, change one component, write back: the other components keep their values.
            engine::Vector3 p = tr->localPosition();
            p.x = SampleKeys(kTimes, kX, t);
            tr->set_localPosition(p);
            engine::Vector3 s = tr->localScale();
            s.y = SampleKeys(kTimes, kScale, t);
            tr->set_localScale(s);
        }
        // Makes the compiler treat memory as observed, so the writes cannot be optimized away.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAnimators);
    engine::Engine::Shutdown();
}
BENCHMARK(BM_Baseline1000BareSamplings);
}  // namespace
