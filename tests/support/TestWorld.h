#pragma once
// The real frame loop on a simulated clock, with the platform facts pointed at a
// temporary folder and the debug console captured.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Debug.h"
#include "engine/loop/Engine.h"
#include "tests/support/TempDir.h"

namespace testing_support {

class TestWorld {
public:
    // `frameSeconds` is the simulated length of one frame.
    explicit TestWorld(float frameSeconds = 1.0f / 30.0f);
    ~TestWorld();

    engine::Engine& engine() { return *engine_; }
    const TempDir& dir() const { return dir_; }
    engine::DebugCapture& console() { return console_; }

    void Frames(int n) { engine_->RunFrames(n); }
    void Seconds(float s) { engine_->RunSeconds(s); }
    int frame() const { return engine_->frame(); }

private:
    TempDir dir_;
    engine::DebugCapture console_;
    engine::Engine* engine_;
};

}  // namespace testing_support
