#pragma once
// The field layouts of the game protocol over plain bytes, shared by the native message
// buffer and the scripts' own form of it, so both lay out and read every field alike.
// Integers are little-endian (this host's order), float and double big-endian; counted
// strings and byte arrays carry an unsigned 16-bit little-endian count.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>

static_assert(std::endian::native == std::endian::little, "the wire layout assumes a little-endian host");

namespace game {

// The text logged (and raised by the float reads) at the end of the bytes.
inline constexpr const char* kEndOfStream = "Unable to read beyond the end of the stream.";

// Writes the end-of-stream line to the engine's error log.
void LogEndOfStream();

// Reads fields from `data[0, size)` at `pos`, which it advances. Nothing is read outside
// the bytes: an integer read past the end logs the end-of-stream line, moves to the end
// and gives 0; a counted read gives what is left. `readable` false (a buffer that writes
// or is closed) makes every read a read past the end.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size, size_t& pos, bool readable = true)
        : data_(data), size_(size), pos_(pos), readable_(readable) {}

    // Copies n bytes out; false (moved to the end, logged when `log`) when fewer are left.
    bool Take(void* out, size_t n, bool log = true) {
        if (!readable_ || size_ - pos_ < n) {
            pos_ = size_;
            if (log) LogEndOfStream();
            return false;
        }
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    // A little-endian value, 0 past the end.
    template <class T>
    T Plain() {
        T v{};
        if (!Take(&v, sizeof(T))) return T{};
        return v;
    }
    // A big-endian value; past the end throws std::out_of_range(kEndOfStream), with no log line.
    template <class T>
    T BigEndian() {
        uint8_t b[sizeof(T)];
        if (!Take(b, sizeof(T), false)) throw std::out_of_range(kEndOfStream);
        std::reverse(b, b + sizeof(T));
        T v;
        std::memcpy(&v, b, sizeof(T));
        return v;
    }
    // Up to n bytes, in place.
    std::span<const uint8_t> TakeUpTo(size_t n) {
        if (!readable_) return {};
        n = std::min(n, size_ - pos_);
        std::span<const uint8_t> out(data_ + pos_, n);
        pos_ += n;
        return out;
    }
    // The count, then up to that many bytes.
    std::span<const uint8_t> Counted() { return TakeUpTo(Plain<uint16_t>()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t& pos_;
    bool readable_;
};

// Lays out fields through `put(const void* bytes, size_t n)`, which appends.
template <class Put>
class ByteWriter {
public:
    explicit ByteWriter(Put put) : put_(put) {}

    template <class T>
    void Plain(T v) {
        put_(&v, sizeof(T));
    }
    template <class T>
    void BigEndian(T v) {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        std::reverse(b, b + sizeof(T));
        put_(b, sizeof(T));
    }
    void Raw(const void* p, size_t n) {
        if (n) put_(p, n);
    }
    // A count cannot say more than 65535: longer content is cut there, so the count and the
    // bytes that follow it always agree.
    void Counted(const void* p, size_t n) {
        const auto count = static_cast<uint16_t>(std::min<size_t>(n, 0xFFFF));
        Plain(count);
        Raw(p, count);
    }

private:
    Put put_;
};

}  // namespace game
