// The socket client's receive path on arbitrary byte streams cut into arbitrary chunks,
// plain and coded. Besides not crashing: every frame comes out once, in order, never
// larger than a frame can be, and the accumulator never holds more than one frame plus
// one read. Plain streams must re-frame to exactly the bytes consumed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/lua/NetCode.h"
#include "src/net/FrameReceiver.h"

namespace {
struct Policy {
    engine::lua::NetCode codec;
    bool coded = false;
    bool Decoding() const { return coded; }
    uint16_t DecodeSize(int16_t h) const { return codec.DecodeSize(h); }
    void DecodeBody(uint8_t* d, const uint8_t* s, size_t n) { codec.Decode(d, s, n); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Policy policy;
    policy.coded = data[0] & 1;
    policy.codec.SetKey(0, data[0] >> 1);
    const uint8_t chunkSeed = data[1];
    data += 2;
    size -= 2;

    game::FrameReceiver receiver;
    std::vector<uint8_t> reframed;
    size_t delivered = 0;
    size_t pos = 0;
    size_t step = 0;
    while (pos < size) {
        // Chunk sizes from 1 to 8192 bytes, driven by the input.
        const size_t want = 1 + ((chunkSeed * 131u + step * 977u + data[pos]) % 8192u);
        const size_t n = want < size - pos ? want : size - pos;
        receiver.Feed(data + pos, n, policy, [&](std::span<const uint8_t> body) {
            if (body.size() > game::kMaxFrameBody) std::abort();
            if (!policy.coded) {
                auto f = game::BuildFrame(body);
                reframed.insert(reframed.end(), f.begin(), f.end());
            }
            ++delivered;
        });
        if (receiver.pending() > game::kFrameHeaderSize + game::kMaxFrameBody + 8192) std::abort();
        pos += n;
        ++step;
    }
    if (!policy.coded) {
        if (reframed.size() + receiver.pending() != size) std::abort();
        // An empty vector's data() may be null, which memcmp must not be given even for 0 bytes.
        if (!reframed.empty() && std::memcmp(reframed.data(), data, reframed.size()) != 0) std::abort();
    }
    (void)delivered;
    return 0;
}
