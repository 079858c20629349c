#include <gtest/gtest.h>

#include "engine/lua/NetCode.h"
#include "src/net/FrameReceiver.h"

using namespace game;

namespace {
struct Plain {
    bool Decoding() const { return false; }
    uint16_t DecodeSize(int16_t h) const { return static_cast<uint16_t>(h); }
    void DecodeBody(uint8_t*, const uint8_t*, size_t) {}
};
struct Coded {
    engine::lua::NetCode& codec;
    bool Decoding() const { return true; }
    uint16_t DecodeSize(int16_t h) const { return codec.DecodeSize(h); }
    void DecodeBody(uint8_t* d, const uint8_t* s, size_t n) { codec.Decode(d, s, n); }
};

// Frames of sizes 0..; bodies are their index repeated.
std::vector<std::vector<uint8_t>> Bodies() {
    std::vector<std::vector<uint8_t>> out;
    for (size_t n : {5u, 0u, 1u, 2u, 300u, 3u}) out.emplace_back(n, static_cast<uint8_t>(out.size() + 1));
    return out;
}

std::vector<uint8_t> Stream(const std::vector<std::vector<uint8_t>>& bodies, engine::lua::NetCode* codec = nullptr) {
    std::vector<uint8_t> s;
    for (const auto& b : bodies) {
        auto f = BuildFrame(b);
        if (codec) codec->Encode(f.data(), f.data(), f.size());
        s.insert(s.end(), f.begin(), f.end());
    }
    return s;
}
}  // namespace

TEST(FrameReceiver, AStreamCutAtEveryByteBoundaryGivesEveryFrameOnce) {
    const auto bodies = Bodies();
    const auto stream = Stream(bodies);
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        FrameReceiver r;
        Plain p;
        std::vector<std::vector<uint8_t>> got;
        auto take = [&](std::span<const uint8_t> b) { got.emplace_back(b.begin(), b.end()); };
        r.Feed(stream.data(), cut, p, take);
        r.Feed(stream.data() + cut, stream.size() - cut, p, take);
        ASSERT_EQ(got, bodies) << "cut at " << cut;
        EXPECT_EQ(r.pending(), 0u);
    }
}

TEST(FrameReceiver, ByteByByteAndCodedFramesToo) {
    const auto bodies = Bodies();
    engine::lua::NetCode sender, receiver;
    sender.SetKey(77, 0);
    receiver.SetKey(0, 77);
    const auto stream = Stream(bodies, &sender);
    FrameReceiver r;
    Coded c{receiver};
    std::vector<std::vector<uint8_t>> got;
    for (uint8_t b : stream) r.Feed(&b, 1, c, [&](std::span<const uint8_t> body) { got.emplace_back(body.begin(), body.end()); });
    EXPECT_EQ(got, bodies);
}

TEST(FrameReceiver, ALoneEmptyFrameWaitsAndAnUnfinishedFrameStaysBounded) {
    FrameReceiver r;
    Plain p;
    int frames = 0;
    const uint8_t empty[] = {0, 0};
    r.Feed(empty, 2, p, [&](std::span<const uint8_t>) { ++frames; });
    EXPECT_EQ(frames, 0) << "three bytes are needed before a header is read";
    const uint8_t big[] = {0xFF, 0xFF};
    r.Feed(big, 2, p, [&](std::span<const uint8_t> b) { frames += b.empty() ? 1 : 100; });
    EXPECT_EQ(frames, 1);
    std::vector<uint8_t> chunk(8192, 0xAA);
    for (int i = 0; i < 7; ++i) r.Feed(chunk.data(), chunk.size(), p, [&](std::span<const uint8_t>) { ++frames; });
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(r.pending(), 2u + 7 * 8192) << "one frame's worth, waiting";
    r.Feed(chunk.data(), chunk.size(), p, [&](std::span<const uint8_t> b) { frames += b.size() == 65535 ? 10 : 0; });
    EXPECT_EQ(frames, 11);
    EXPECT_LE(r.pending(), 8192u);
    r.Reset();
    EXPECT_EQ(r.pending(), 0u);
}
