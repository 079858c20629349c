#pragma once
// The message codec of the game protocol: a keyed, length-preserving stream transform
// applied to every frame after the first of a connection. It keeps casual sniffers from
// reading the stream; it is obfuscation the protocol requires, not encryption.
//
// One `NetCode` holds the state of one connection: a send side (frames we encode) and a
// receive side (frames we decode); the two never share state, so one thread may encode
// while another decodes. The `netcode_*` functions are the calls the socket client makes;
// the forms without a codec argument use one codec of the process. docs/network.md gives
// the exact transform, so a server can implement the other end.
#include <cstddef>
#include <cstdint>

namespace engine::lua {

class NetCode {
public:
    // Installs the keys of a connection and restarts both directions.
    void SetKey(uint32_t sendKey, uint32_t recvKey);

    // Encodes one whole frame (2 header bytes, then the body) into `dst` (same size).
    void Encode(uint8_t* dst, const uint8_t* src, size_t size);

    // The body length of the next received frame from its 2 coded header bytes, read as a
    // signed 16-bit little-endian value. Does not advance the receive side: the header of
    // a frame whose body has not arrived yet can be decoded again later.
    uint16_t DecodeSize(int16_t header) const;
    // Decodes the body of the frame whose header DecodeSize read, then moves the receive
    // side on to the next frame.
    void Decode(uint8_t* dst, const uint8_t* src, size_t size);
    // The low 16 bits of the receive side's state (a diagnostic value).
    uint16_t RecvKey() const { return static_cast<uint16_t>(recv_); }

    // Stateless steps, shared with tools that speak the protocol.
    static uint16_t HeaderMask(uint32_t state);
    // Combines `size` bytes with the key stream of `state` and returns the next frame's state.
    static uint32_t Transform(uint32_t state, uint8_t* dst, const uint8_t* src, size_t size);

private:
    uint32_t send_ = 0;
    uint32_t recv_ = 0;
};

}  // namespace engine::lua

// The codec calls of the native runtime library.
int32_t netcode_setkey(engine::lua::NetCode& codec, uint32_t sendKey, uint32_t recvKey);
void netcode_encode(engine::lua::NetCode& codec, uint8_t* dst, const uint8_t* src, int32_t size);
int16_t netcode_decode_size(const engine::lua::NetCode& codec, int16_t header);
int16_t netcode_getrecvkey(const engine::lua::NetCode& codec);
void netcode_decode(engine::lua::NetCode& codec, uint8_t* dst, const uint8_t* src, int32_t size);

// The same on the process's own codec (callers with one connection; main thread only).
engine::lua::NetCode& netcode_default();
int32_t netcode_setkey(uint32_t sendKey, uint32_t recvKey);
void netcode_encode(uint8_t* dst, const uint8_t* src, int32_t size);
int16_t netcode_decode_size(int16_t header);
int16_t netcode_getrecvkey();
void netcode_decode(uint8_t* dst, const uint8_t* src, int32_t size);
