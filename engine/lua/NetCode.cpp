/*
 * Masks outgoing frames and unmasks incoming ones with a key stream from a linear congruential
 * generator, one state per direction. A frame's header is masked from the current state without
 * advancing it; the body then steps the state once per byte and once more. Both ends stay in step
 * only if frames are handled in order, with matching keys and body lengths.
 */
#include "engine/lua/NetCode.h"

namespace engine::lua {
namespace {
constexpr uint32_t kMul = 1103515245u;
constexpr uint32_t kAdd = 12345u;

// Spreads a key over the state so that neighbouring keys give unrelated streams.
uint32_t Seed(uint32_t key) { return key * 2654435761u + 0x6D2B79F5u; }
}  // namespace

void NetCode::SetKey(uint32_t sendKey, uint32_t recvKey) {
    send_ = Seed(sendKey);
    recv_ = Seed(recvKey);
}

// Folds the upper half into the lower: state 0x00010002 gives 0x0003.
uint16_t NetCode::HeaderMask(uint32_t state) { return static_cast<uint16_t>(state ^ (state >> 16)); }

// XOR undoes itself, so the same call with the same state both encodes and decodes. Each byte is
// read before it is written, so dst may equal src.
uint32_t NetCode::Transform(uint32_t state, uint8_t* dst, const uint8_t* src, size_t size) {
    uint32_t x = state;
    for (size_t i = 0; i < size; ++i) {
        x = x * kMul + kAdd;
        dst[i] = static_cast<uint8_t>(src[i] ^ (x >> 24));
    }
    return x * kMul + kAdd;  // one more step: an empty body moves the state on too
}

void NetCode::Encode(uint8_t* dst, const uint8_t* src, size_t size) {
    if (size < 2) {
        send_ = Transform(send_, dst, src, size);
        return;
    }
    // Uses send_ before Transform replaces it, as DecodeSize uses recv_ before Decode does.
    const uint16_t header = static_cast<uint16_t>(src[0] | (src[1] << 8)) ^ HeaderMask(send_);
    dst[0] = static_cast<uint8_t>(header);
    dst[1] = static_cast<uint8_t>(header >> 8);
    send_ = Transform(send_, dst + 2, src + 2, size - 2);
}

uint16_t NetCode::DecodeSize(int16_t header) const {
    return static_cast<uint16_t>(static_cast<uint16_t>(header) ^ HeaderMask(recv_));
}

void NetCode::Decode(uint8_t* dst, const uint8_t* src, size_t size) { recv_ = Transform(recv_, dst, src, size); }

}  // namespace engine::lua

using engine::lua::NetCode;

int32_t netcode_setkey(NetCode& codec, uint32_t sendKey, uint32_t recvKey) {
    codec.SetKey(sendKey, recvKey);
    return 0;
}

void netcode_encode(NetCode& codec, uint8_t* dst, const uint8_t* src, int32_t size) {
    if (size > 0) codec.Encode(dst, src, static_cast<size_t>(size));
}

int16_t netcode_decode_size(const NetCode& codec, int16_t header) {
    return static_cast<int16_t>(codec.DecodeSize(header));
}

int16_t netcode_getrecvkey(const NetCode& codec) { return static_cast<int16_t>(codec.RecvKey()); }

void netcode_decode(NetCode& codec, uint8_t* dst, const uint8_t* src, int32_t size) {
    // Size 0 still goes through: a frame with an empty body moved the sender's state one step, and
    // the receiver must follow.
    codec.Decode(dst, src, size > 0 ? static_cast<size_t>(size) : 0);
}

NetCode& netcode_default() {
    static NetCode codec;
    return codec;
}

int32_t netcode_setkey(uint32_t sendKey, uint32_t recvKey) { return netcode_setkey(netcode_default(), sendKey, recvKey); }
void netcode_encode(uint8_t* dst, const uint8_t* src, int32_t size) { netcode_encode(netcode_default(), dst, src, size); }
int16_t netcode_decode_size(int16_t header) { return netcode_decode_size(netcode_default(), header); }
int16_t netcode_getrecvkey() { return netcode_getrecvkey(netcode_default()); }
void netcode_decode(uint8_t* dst, const uint8_t* src, int32_t size) { netcode_decode(netcode_default(), dst, src, size); }
