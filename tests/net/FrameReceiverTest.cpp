/*
 * Checks that FrameReceiver restores the frames of a byte stream however the stream is split into
 * reads. Stream joins the output of BuildFrame, encoded if a codec is given, and the tests pass it
 * on in pieces: cut at each position, byte by byte, or at random sizes from a fixed seed. Feed
 * hands a body to a callback, while Receive fills a block and a list of spans with message ids.
 * Both must give the same bodies in the same order and leave nothing pending once a stream ends
 * with a non-empty frame.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/lua/NetCode.h"
#include "src/net/FrameReceiver.h"

using namespace game;

namespace {
// Stands in for the codec on unencoded streams. DecodeSize only reinterprets the signed header as
// unsigned, so -1 means 65535. Plain and Coded share no base class, just these three methods with
// the same shapes.
struct Plain {
    bool Decoding() const { return false; }
    uint16_t DecodeSize(int16_t h) const { return static_cast<uint16_t>(h); }
    void DecodeBody(uint8_t*, const uint8_t*, size_t) {}
};
// Passes sizes and bodies through one NetCode. It holds a reference, so the codec must outlive it.
struct Coded {
    engine::lua::NetCode& codec;
    bool Decoding() const { return true; }
    uint16_t DecodeSize(int16_t h) const { return codec.DecodeSize(h); }
    void DecodeBody(uint8_t* d, const uint8_t* s, size_t n) { codec.Decode(d, s, n); }
};

// Frames of sizes 0..; bodies are their index repeated.
std::vector<std::vector<uint8_t>> Bodies() {
    std::vector<std::vector<uint8_t>> out;
    // The fill value is taken before the body is added: five 1s, then an empty body, then a single
    // 3. Size 300 needs both bytes of the header. The last body is not empty, because an empty
    // frame at the very end of a stream would stay waiting.
    for (size_t n : {5u, 0u, 1u, 2u, 300u, 3u}) out.emplace_back(n, static_cast<uint8_t>(out.size() + 1));
    return out;
}

std::vector<uint8_t> Stream(const std::vector<std::vector<uint8_t>>& bodies, engine::lua::NetCode* codec = nullptr) {
    std::vector<uint8_t> s;
    for (const auto& b : bodies) {
        auto f = BuildFrame(b);
        // Encodes in place over the whole frame, header included, which is why the receiving side
        // has to decode the size as well as the body.
        if (codec) codec->Encode(f.data(), f.data(), f.size());
        s.insert(s.end(), f.begin(), f.end());
    }
    return s;
}
}  // namespace

TEST(FrameReceiver, AStreamCutAtEveryByteBoundaryGivesEveryFrameOnce) {
    const auto bodies = Bodies();
    const auto stream = Stream(bodies);
    // The cut runs from 0 to the full size inclusive, so the first and last rounds also feed an
    // empty piece before or after the whole stream.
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
    // The sender's first key has to equal the receiver's second one, or the sizes and bodies
    // decode to something else.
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
    // These two bytes do double duty: they let the waiting empty frame out, which makes `frames`
    // 1, and they are the header of a frame with a 65535-byte body.
    const uint8_t big[] = {0xFF, 0xFF};
    r.Feed(big, 2, p, [&](std::span<const uint8_t> b) { frames += b.empty() ? 1 : 100; });
    EXPECT_EQ(frames, 1);
    std::vector<uint8_t> chunk(8192, 0xAA);
    // Seven chunks are 57344 bytes, still short of 65535, so no frame comes out and pending is
    // 57346 with the header.
    for (int i = 0; i < 7; ++i) r.Feed(chunk.data(), chunk.size(), p, [&](std::span<const uint8_t>) { ++frames; });
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(r.pending(), 2u + 7 * 8192) << "one frame's worth, waiting";
    // The eighth chunk brings the body bytes to 65536. The first 65535 complete the frame, which
    // adds 10, and one byte stays behind as the start of the next header.
    r.Feed(chunk.data(), chunk.size(), p, [&](std::span<const uint8_t> b) { frames += b.size() == 65535 ? 10 : 0; });
    EXPECT_EQ(frames, 11);
    EXPECT_LE(r.pending(), 8192u);
    r.Reset();
    EXPECT_EQ(r.pending(), 0u);
}

// Runs of equal sizes (which the cutter takes two at a time) mixed with other sizes, in random
// pieces, against cutting the whole stream one frame at a time.
TEST(FrameReceiver, RunsOfEqualFramesInRandomPiecesGiveEveryFrameInOrder) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::vector<uint8_t>> bodies;
        // 62 is listed three times so that runs of equal frames, and neighbouring runs of the same
        // size, come up often.
        const size_t sizes[] = {0, 1, 2, 3, 62, 62, 62, 300};
        while (bodies.size() < 200) {
            const size_t size = sizes[rng() % 8];
            const size_t run = 1 + rng() % 6;
            // The fill is the body's index modulo 256, so neighbours of equal size still differ
            // and a swapped or repeated frame shows up, unless the bodies are empty.
            for (size_t i = 0; i < run; ++i) bodies.emplace_back(size, static_cast<uint8_t>(bodies.size()));
        }
        bodies.emplace_back(5, 0xEE);  // so that no empty frame is left waiting at the end
        const auto stream = Stream(bodies);
        FrameReceiver r;
        Plain p;
        std::vector<std::vector<uint8_t>> got;
        for (size_t at = 0; at < stream.size();) {
            const size_t piece = std::min<size_t>(stream.size() - at, 1 + rng() % 900);
            r.Feed(stream.data() + at, piece, p, [&](std::span<const uint8_t> b) { got.emplace_back(b.begin(), b.end()); });
            at += piece;
        }
        ASSERT_EQ(got.size(), bodies.size()) << "round " << round;
        ASSERT_TRUE(got == bodies) << "round " << round;
        EXPECT_EQ(r.pending(), 0u);
    }
}

// The client's receive step against cutting frame by frame: the same bodies, in order, found
// through their spans in the block, with the ids read from them, plain and coded, in random pieces.
TEST(FrameReceiver, ReceiveStepGivesTheBodiesAndIdsOfEveryFrame) {
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        const bool coded = round % 2 == 1;
        std::vector<std::vector<uint8_t>> bodies;
        // A 9000-byte body often spans two or more pieces, as a piece has at most 12000 bytes,
        // while the small sizes put many frames into one.
        const size_t sizes[] = {0, 1, 2, 3, 62, 300, 9000};
        while (bodies.size() < 100) {
            std::vector<uint8_t> b(sizes[rng() % 7]);
            for (auto& x : b) x = static_cast<uint8_t>(rng());
            bodies.push_back(std::move(b));
        }
        bodies.emplace_back(5, 0xEE);
        engine::lua::NetCode sender, receiver;
        sender.SetKey(99, 0);
        receiver.SetKey(0, 99);
        const auto stream = Stream(bodies, coded ? &sender : nullptr);
        FrameReceiver r;
        Plain p;
        Coded c{receiver};
        std::vector<std::vector<uint8_t>> got;
        std::vector<int32_t> ids;
        size_t shortBodies = 0;
        std::vector<uint8_t> block;
        std::vector<MessageSpan> spans;
        for (size_t at = 0; at < stream.size();) {
            const size_t piece = std::min<size_t>(stream.size() - at, 1 + rng() % 12000);
            // Receive returns how many bodies in this piece were too short to hold an id. It
            // replaces the contents of `block` and `spans` on each call, so the bodies have to be
            // copied out before the next one.
            shortBodies += coded ? r.Receive(stream.data() + at, piece, c, block, spans)
                                 : r.Receive(stream.data() + at, piece, p, block, spans);
            for (const MessageSpan& s : spans) {
                ASSERT_LE(s.offset + s.size, block.size());
                got.emplace_back(block.begin() + s.offset, block.begin() + s.offset + s.size);
                ids.push_back(s.id);
            }
            at += piece;
        }
        ASSERT_TRUE(got == bodies) << "round " << round;
        size_t expectShort = 0;
        for (size_t i = 0; i < bodies.size(); ++i) {
            const auto& b = bodies[i];
            expectShort += b.size() < 2;
            // The id is the first two bytes, low byte first, as a signed number: 0x34, 0x12 gives
            // 0x1234 and 0xFF, 0xFF gives -1. A body of fewer than two bytes gets 0.
            ASSERT_EQ(ids[i], b.size() < 2 ? 0 : static_cast<int16_t>(b[0] | (b[1] << 8))) << round;
        }
        EXPECT_EQ(shortBodies, expectShort);
        EXPECT_EQ(r.pending(), 0u);
    }
}

// One read holding thousands of frames (empty and one-byte ones, the smallest there are)
// outgrows the first room for spans.
TEST(FrameReceiver, ReceiveStepTakesAReadOfThousandsOfTinyFrames) {
    std::vector<std::vector<uint8_t>> bodies;
    // Every third body has one byte and the others are empty, which makes 3000 frames in only 7000
    // bytes.
    for (int i = 0; i < 3000; ++i) bodies.emplace_back(static_cast<size_t>(i % 3 == 0), static_cast<uint8_t>(i));
    // Gives the one valid id, 0x4242, and also lets out the empty frame before it, which would
    // otherwise wait.
    bodies.emplace_back(4, 0x42);
    const auto stream = Stream(bodies);
    FrameReceiver r;
    Plain p;
    std::vector<uint8_t> block;
    std::vector<MessageSpan> spans;
    EXPECT_EQ(r.Receive(stream.data(), stream.size(), p, block, spans), 3000u);  // all too short for an id
    ASSERT_EQ(spans.size(), bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i)
        ASSERT_TRUE(std::equal(bodies[i].begin(), bodies[i].end(), block.begin() + spans[i].offset,
                               block.begin() + spans[i].offset + spans[i].size))
            << i;
    EXPECT_EQ(spans.back().id, 0x4242);
}
