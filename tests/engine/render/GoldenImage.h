#pragma once
// Compares a rendered picture with a small golden PNG under a tolerance: a pixel
// differs when any channel is off by more than `channelTolerance`; the comparison
// fails when more than `maxDifferent` pixels differ. With CLIENT_UPDATE_GOLDEN=1 in
// the environment the golden file is written instead (and the test says so).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/render/ImageCodec.h"

namespace render_test {

inline ::testing::AssertionResult MatchesGolden(const engine::Image& got, const std::string& name,
                                                int channelTolerance = 3, int maxDifferent = 8) {
    const std::string path = std::string(CLIENT_SOURCE_DIR) + "/tests/engine/render/golden/" + name + ".png";
    const std::string actualPath = std::string(CLIENT_BINARY_DIR) + "/" + name + ".actual.png";
    engine::ImageCodec::WritePng(actualPath, got, nullptr);
    if (const char* update = std::getenv("CLIENT_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        engine::ImageCodec::WritePng(path, got, nullptr);
        return ::testing::AssertionSuccess() << "golden written: " << path;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    engine::Image want;
    std::string error;
    if (!engine::ImageCodec::Decode(bytes, want, &error))
        return ::testing::AssertionFailure() << "no golden " << path << " (" << error
                                             << "); run with CLIENT_UPDATE_GOLDEN=1 to write it";
    if (want.width != got.width || want.height != got.height)
        return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height << ", golden " << want.width
                                             << "x" << want.height;
    int different = 0;
    for (size_t i = 0; i < got.rgba.size(); i += 4) {
        bool off = false;
        for (int c = 0; c < 4; ++c) {
            int d = int(got.rgba[i + c]) - int(want.rgba[i + c]);
            off = off || d > channelTolerance || -d > channelTolerance;
        }
        different += off;
    }
    if (different > maxDifferent)
        return ::testing::AssertionFailure() << different << " pixels differ from " << path << " (see " << actualPath
                                             << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace render_test
