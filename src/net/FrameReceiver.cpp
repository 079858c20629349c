/*
 * Builds a frame by putting the body's length in the first two bytes and copying the body in after
 * the header.
 */
#include "src/net/FrameReceiver.h"

namespace game {

std::vector<uint8_t> BuildFrame(std::span<const uint8_t> body) {
    std::vector<uint8_t> frame(kFrameHeaderSize + body.size());
    // Low byte first: a 300-byte body (0x012C) starts with 2C 01.
    frame[0] = static_cast<uint8_t>(body.size());
    frame[1] = static_cast<uint8_t>(body.size() >> 8);
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!body.empty()) std::memcpy(frame.data() + kFrameHeaderSize, body.data(), body.size());
    return frame;
}

}  // namespace game
