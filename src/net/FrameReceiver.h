#pragma once
// Cuts frames (a 2-byte little-endian body length, then the body) out of a byte
// stream that arrives in arbitrary pieces. Bytes of an unfinished frame wait in the
// accumulator, which never holds more than one frame plus one read. Bodies are handed
// out as views valid during the callback only.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace game {

constexpr size_t kFrameHeaderSize = 2;
constexpr size_t kMaxFrameBody = 0xFFFF;

// The plain frame of a body (at most kMaxFrameBody bytes).
std::vector<uint8_t> BuildFrame(std::span<const uint8_t> body);

// Where a received message's body lies in the block of bodies of its read, and its message id
// (0 when the body is too short to hold one). Eight bytes: one is written per message.
struct MessageSpan {
    // Left unset when made without values: room for a read's spans is made without writing it.
    MessageSpan() {}
    MessageSpan(int16_t i, uint16_t s, uint32_t o) : id(i), size(s), offset(o) {}
    int16_t id;
    uint16_t size;  // a body is at most 65535 bytes
    uint32_t offset;
};

static_assert(sizeof(MessageSpan) == 8 && offsetof(MessageSpan, size) == 2 && offsetof(MessageSpan, offset) == 4);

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

    // The receive step of a read: `bodies` and `spans` are emptied, then get every complete
    // message: its bytes in `bodies`, and a span (fields id, offset, size) locating its body
    // there. Plain frames are copied out of the read in one block, headers and all (spans skip
    // them); decoded ones are decoded straight into `bodies`. Returns the number of bodies
    // too short to hold an id (their id is 0).
    template <class Policy>
    size_t Receive(const uint8_t* data, size_t n, Policy& policy, std::vector<uint8_t>& bodies,
                   std::vector<MessageSpan>& spans) {
        bodies.clear();
        spans.clear();
        size_t shortBodies = 0;
        if (acc_.empty()) {
            const size_t used = CutInto(data, n, policy, bodies, spans, shortBodies);
            if (used < n) acc_.assign(data + used, data + n);
            return shortBodies;
        }
        acc_.insert(acc_.end(), data, data + n);
        const size_t used = CutInto(acc_.data(), acc_.size(), policy, bodies, spans, shortBodies);
        acc_.erase(acc_.begin(), acc_.begin() + static_cast<std::ptrdiff_t>(used));
        return shortBodies;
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

    template <class Policy>
    static size_t CutInto(const uint8_t* p, size_t n, Policy& policy, std::vector<uint8_t>& bodies,
                          std::vector<MessageSpan>& spans, size_t& shortBodies) {
        constexpr size_t H = kFrameHeaderSize;
        size_t pos = 0;
        if (policy.Decoding()) {
            while (n - pos >= H + 1) {
                const auto header = static_cast<int16_t>(static_cast<uint16_t>(p[pos] | (p[pos + 1] << 8)));
                const size_t size = policy.DecodeSize(header);
                if (n - pos - H < size) break;
                const size_t at = bodies.size();
                bodies.resize(at + size);
                policy.DecodeBody(bodies.data() + at, p + pos + H, size);
                spans.push_back(SpanOf(bodies.data() + at, at, size, shortBodies));
                pos += H + size;
            }
            return pos;
        }
        // Room for spans made without being written (a read of small frames fits the first
        // room), filled by index, grown when a run might not fit, then cut to the count.
        const size_t first = spans.size();
        spans.resize(first + std::min<size_t>(n / H + 1, 256) + kRun);
        MessageSpan* out = spans.data() + first;
        MessageSpan* limit = spans.data() + spans.size();
        const size_t base = bodies.size();
        // Each header is found only once the one before it is read, so cutting is one chain of
        // loads. Frames of one size often come in runs (a burst of one kind of message), so the
        // next headers are loaded side by side where they are if the frames have this one's size:
        // when they all say so, kRun frames are taken for one step of the chain.
        while (n - pos >= H + 1) {
            const size_t size = LittleEndian16(p + pos);
            if (n - pos - H < size) break;
            const size_t step = H + size;
            if (static_cast<size_t>(limit - out) < kRun) {
                const size_t at = static_cast<size_t>(out - spans.data());
                spans.resize(spans.size() * 2);
                out = spans.data() + at;
                limit = spans.data() + spans.size();
            }
            if (pos + kRun * step < n && SameSizes(p + pos, step, size)) {
                if (size < 2) {
                    for (size_t k = 0; k < kRun; ++k, pos += step)
                        *out++ = SpanOf(p + pos + H, base + pos + H, size, shortBodies);
                    continue;
                }
                if constexpr (std::endian::native != std::endian::little) {
                    for (size_t k = 0; k < kRun; ++k, pos += step)
                        *out++ = MessageSpan(static_cast<int16_t>(LittleEndian16(p + pos + H)),
                                             static_cast<uint16_t>(size), static_cast<uint32_t>(base + pos + H));
                    continue;
                }
                // Each span is one 8-byte store: id, size and offset put together in a word.
                // The offset goes up by a step per frame, in the high half; the size stays.
                uint64_t sizeAndOffset = (static_cast<uint64_t>(base + pos + H) << 32) | (static_cast<uint64_t>(size) << 16);
                const uint64_t stepBits = static_cast<uint64_t>(step) << 32;
                const uint8_t* id = p + pos + H;
#pragma GCC unroll 8
                for (size_t k = 0; k < kRun; ++k) {
                    const uint64_t word = sizeAndOffset | LittleEndian16(id + k * step);
                    std::memcpy(static_cast<void*>(out + k), &word, sizeof word);
                    sizeAndOffset += stepBits;
                }
                out += kRun;
                pos += kRun * step;
                continue;
            }
            *out++ = SpanOf(p + pos + H, base + pos + H, size, shortBodies);
            pos += step;
        }
        spans.resize(static_cast<size_t>(out - spans.data()));
        bodies.insert(bodies.end(), p, p + pos);
        return pos;
    }

    static constexpr size_t kRun = 8;
    // Whether the kRun - 1 frames after the one at `p` (of `step` bytes) have its body size.
    static bool SameSizes(const uint8_t* p, size_t step, size_t size) {
        return SameSizes(p, step, size, std::make_index_sequence<kRun - 1>());
    }
    template <size_t... K>
    static bool SameSizes(const uint8_t* p, size_t step, size_t size, std::index_sequence<K...>) {
        // One test of all of them: the loads are independent, the branch is one.
        return ((LittleEndian16(p + (K + 1) * step) ^ size) | ...) == 0;
    }

    static MessageSpan SpanOf(const uint8_t* body, size_t offset, size_t size, size_t& shortBodies) {
        int16_t id = 0;
        if (size >= 2)
            id = static_cast<int16_t>(LittleEndian16(body));
        else
            ++shortBodies;
        return MessageSpan(id, static_cast<uint16_t>(size), static_cast<uint32_t>(offset));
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
