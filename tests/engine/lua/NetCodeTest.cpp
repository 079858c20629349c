/*
 * Checks the frame coding by running an encoder and a decoder against each other, and then against
 * fixed bytes. Frames come from game::BuildFrame, are encoded whole, and are decoded in two steps:
 * the two size bytes first, then the body. Coding a frame moves the coder's state on, so both ends
 * have to handle the same frames in the same order.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "engine/lua/NetCode.h"
#include "src/net/FrameReceiver.h"

using engine::lua::NetCode;

namespace {
std::vector<uint8_t> Frame(size_t bodySize, uint8_t seed) {
    std::vector<uint8_t> body(bodySize);
    // The counter is a uint8_t, so it wraps: a seed of 254 gives 254, 255, 0, 1.
    std::iota(body.begin(), body.end(), seed);
    return game::BuildFrame(body);
}
}  // namespace

TEST(NetCode, EncodedFramesDecodeBackOnTheOtherEndFrameAfterFrame) {
    NetCode client, server;
    netcode_setkey(client, 0xDEADBEEF, 0x01020304);
    netcode_setkey(server, 0x01020304, 0xDEADBEEF);  // the other end swaps the keys
    for (size_t n : {0u, 1u, 2u, 64u, 1000u, 65535u}) {
        const std::vector<uint8_t> plain = Frame(n, static_cast<uint8_t>(n));
        std::vector<uint8_t> coded(plain.size());
        netcode_encode(client, coded.data(), plain.data(), static_cast<int32_t>(plain.size()));
        // Frames of 2 or 3 bytes are left out, since so few coded bytes could equal the plain
        // ones.
        if (n >= 2) {
            EXPECT_NE(coded, plain) << n;
        }
        const int16_t header = static_cast<int16_t>(coded[0] | (coded[1] << 8));
        // The uint16_t casts drop any sign, so a size of 65535 does not compare as -1.
        EXPECT_EQ(static_cast<uint16_t>(netcode_decode_size(server, header)), n);
        EXPECT_EQ(static_cast<uint16_t>(netcode_decode_size(server, header)), n) << "the header can be read again";
        std::vector<uint8_t> body(n);
        netcode_getrecvkey(server);
        netcode_decode(server, body.data(), coded.data() + 2, static_cast<int32_t>(n));
        EXPECT_TRUE(std::equal(body.begin(), body.end(), plain.begin() + 2)) << n;
    }
}

TEST(NetCode, KeysAndPositionChangeTheStream) {
    const std::vector<uint8_t> plain = Frame(16, 0);
    auto encode = [&](uint32_t key, int skip) {
        NetCode c;
        c.SetKey(key, 0);
        std::vector<uint8_t> out(plain.size());
        // One coder encodes the frame skip + 1 times and the last result is kept, so skip 1
        // returns the second coding.
        for (int i = 0; i <= skip; ++i) c.Encode(out.data(), plain.data(), plain.size());
        return out;
    };
    EXPECT_NE(encode(1, 0), encode(2, 0));
    EXPECT_NE(encode(1, 0), encode(1, 1)) << "the same frame again codes differently";
    EXPECT_EQ(encode(1, 1), encode(1, 1));
}

// The bytes docs/network.md gives for checking another implementation.
TEST(NetCode, MatchesThePublishedExample) {
    NetCode c;
    c.SetKey(0x12345678, 0);
    const std::vector<uint8_t> plain = {0x04, 0x00, 0x02, 0x00, 0x2A, 0x00};
    std::vector<uint8_t> coded(plain.size());
    c.Encode(coded.data(), plain.data(), plain.size());
    std::string hex;
    for (uint8_t b : coded) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    EXPECT_EQ(hex, "e89e6d6dfcad");
}
