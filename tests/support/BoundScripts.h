#pragma once
// A script runtime with every registered class bound, on the real frame loop, keeping the
// errors the scripts raise: what tests of the script surface run their scripts in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/lua/LuaBindings.h"
#include "engine/lua/LuaRuntime.h"
#include "tests/support/TestWorld.h"

namespace testing_support {

class BoundScripts {
public:
    explicit BoundScripts(float frameSeconds = 1.0f / 30.0f) : world(frameSeconds) {
        rt.SetErrorSink([this](const std::string& m) { errors.push_back(m); });
        engine::lua::OpenBindings(rt);
    }

    // Runs `code`; a failure names the code and the last error it raised.
    ::testing::AssertionResult Run(const std::string& code) {
        errors.clear();
        if (rt.DoString(code)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << code << "\n" << (errors.empty() ? "" : errors.back());
    }

    TestWorld world;
    engine::lua::LuaRuntime rt;
    std::vector<std::string> errors;
};

}  // namespace testing_support
