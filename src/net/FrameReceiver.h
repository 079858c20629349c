#pragma once
// Cuts frames (a 2-byte little-endian body length, then the body) out of a byte
// stream that arrives in arbitrary pieces. Bytes of an unfinished frame wait in the
// accumulator, which never holds more than one frame plus one read. Bodies are handed
// out as views valid during the callback only.
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace game {

constexpr size_t kFrameHeaderSize = 2;
constexpr size_t kMaxFrameBody = 0xFFFF;

// The plain frame of a body (at most kMaxFrameBody bytes).
std::vector<uint8_t> BuildFrame(std::span<const uint8_t> body);

class FrameReceiver {
public:
    // `policy` decides per piece: bool Decoding(); uint16_t DecodeSize(int16_t header);
    // void DecodeBody(uint8_t* dst, const uint8_t* src, size_t n). `onBody(span)` gets
    // each complete body, in stream order.
    template <class Policy, class OnBody>
    void Feed(const uint8_t* data, size_t n, Policy& policy, OnBody&& onBody) {
        if (acc_.empty()) {
            // The usual case: frames are cut straight out of the read; only a tail is kept.
            const size_t used = Cut(data, n, policy, onBody);
            if (used < n) acc_.assign(data + used, data + n);
            return;
        }
        acc_.insert(acc_.end(), data, data + n);
        const size_t used = Cut(acc_.data(), acc_.size(), policy, onBody);
        acc_.erase(acc_.begin(), acc_.begin() + static_cast<std::ptrdiff_t>(used));
    }

    // Forgets any unfinished frame (a new connection starts clean).
    void Reset() {
        acc_.clear();
        acc_.shrink_to_fit();
    }
    size_t pending() const { return acc_.size(); }

private:
    // Whether frames are coded is asked once per piece of the stream: a change made while
    // a read is being cut applies from the next read on.
    template <class Policy, class OnBody>
    size_t Cut(const uint8_t* p, size_t n, Policy& policy, OnBody& onBody) {
        size_t pos = 0;
        // At least 3 bytes: a lone empty frame waits for whatever follows it.
        if (!policy.Decoding()) return CutPlain(p, n, onBody);
        while (n - pos >= kFrameHeaderSize + 1) {
            const auto header = static_cast<int16_t>(static_cast<uint16_t>(p[pos] | (p[pos + 1] << 8)));
            const size_t size = policy.DecodeSize(header);
            if (n - pos - kFrameHeaderSize < size) break;
            scratch_.resize(size);
            policy.DecodeBody(scratch_.data(), p + pos + kFrameHeaderSize, size);
            onBody(std::span<const uint8_t>(scratch_.data(), size));
            pos += kFrameHeaderSize + size;
        }
        return pos;
    }

    // Each header is found only once the one before it is read, so cutting is one chain of
    // loads. Frames of one size often come in runs (a burst of one kind of message), so the
    // header after next is loaded at the place it would be if the next frame had this one's
    // size, side by side with the next header: a correct guess takes two frames per load.
    template <class OnBody>
    static size_t CutPlain(const uint8_t* p, size_t n, OnBody& onBody) {
        constexpr size_t H = kFrameHeaderSize;
        size_t pos = 0;
        if (n < H + 1) return 0;
        size_t size = LittleEndian16(p);
        // Here n - pos >= H + 1 and `size` is the header at pos.
        for (;;) {
            if (n - pos - H < size) return pos;
            const size_t next = pos + H + size;
            const size_t guess = next + H + size;
            if (guess + H + 1 <= n) {
                const size_t nextSize = LittleEndian16(p + next);
                const size_t guessSize = LittleEndian16(p + guess);
                onBody(std::span<const uint8_t>(p + pos + H, size));
                if (nextSize == size) {
                    // The next frame ends at `guess`, inside the read.
                    onBody(std::span<const uint8_t>(p + next + H, size));
                    pos = guess;
                    size = guessSize;
                } else {
                    pos = next;
                    size = nextSize;
                }
                continue;
            }
            onBody(std::span<const uint8_t>(p + pos + H, size));
            pos = next;
            if (n - pos < H + 1) return pos;
            size = LittleEndian16(p + pos);
        }
    }

    static uint16_t LittleEndian16(const uint8_t* p) {
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        if constexpr (std::endian::native == std::endian::big) v = static_cast<uint16_t>((v >> 8) | (v << 8));
        return v;
    }

    std::vector<uint8_t> acc_;
    std::vector<uint8_t> scratch_;
};

}  // namespace game
