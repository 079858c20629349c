#pragma once
// Byte-order helpers: the big-endian form of a value reverses its bytes (on this
// little-endian host), the little-endian form is the value itself.
#include <cstdint>
#include <cstring>

namespace game {

class Converter {
public:
    static int16_t swapByteOrder(int16_t v) { return static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(v))); }
    static uint16_t swapByteOrder(uint16_t v) { return __builtin_bswap16(v); }
    static int32_t swapByteOrder(int32_t v) { return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(v))); }
    static uint32_t swapByteOrder(uint32_t v) { return __builtin_bswap32(v); }
    static int64_t swapByteOrder(int64_t v) { return static_cast<int64_t>(__builtin_bswap64(static_cast<uint64_t>(v))); }
    static uint64_t swapByteOrder(uint64_t v) { return __builtin_bswap64(v); }
    static double swapByteOrder(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        bits = __builtin_bswap64(bits);
        std::memcpy(&v, &bits, 8);
        return v;
    }

    template <class T>
    static T GetBigEndian(T v) {
        return swapByteOrder(v);
    }
    template <class T>
    static T GetLittleEndian(T v) {
        return v;
    }
};

}  // namespace game
