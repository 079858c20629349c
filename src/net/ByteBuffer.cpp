#include "src/net/ByteBuffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "engine/core/Debug.h"
#include "engine/reflect/Registry.h"

static_assert(std::endian::native == std::endian::little, "the wire layout assumes a little-endian host");

namespace game {

ByteBuffer::ByteBuffer() = default;

ByteBuffer::ByteBuffer(std::vector<uint8_t> data, size_t position)
    : data_(std::move(data)), pos_(std::min(position, data_.size())), mode_(Mode::Read) {}

void ByteBuffer::Put(const void* bytes, size_t n) {
    if (mode_ != Mode::Write || n == 0) return;
    const auto* p = static_cast<const uint8_t*>(bytes);
    data_.insert(data_.end(), p, p + n);
}

void ByteBuffer::PutReversed(const void* bytes, size_t n) {
    uint8_t tmp[8];
    std::memcpy(tmp, bytes, n);
    std::reverse(tmp, tmp + n);
    Put(tmp, n);
}

bool ByteBuffer::Take(void* out, size_t n, bool log) {
    if (mode_ != Mode::Read || remaining() < n) {
        pos_ = data_.size();
        if (log) engine::Debug::LogError(kEndOfStream);
        return false;
    }
    std::memcpy(out, data_.data() + pos_, n);
    pos_ += n;
    return true;
}

std::vector<uint8_t> ByteBuffer::TakeUpTo(size_t n) {
    if (mode_ != Mode::Read) return {};
    n = std::min(n, remaining());
    std::vector<uint8_t> out(data_.begin() + static_cast<std::ptrdiff_t>(pos_),
                             data_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return out;
}

void ByteBuffer::WriteByte(int32_t v) {
    const auto b = static_cast<uint8_t>(v);
    Put(&b, 1);
}
void ByteBuffer::WriteSByte(int32_t v) { WriteByte(v); }
void ByteBuffer::WriteShort(int16_t v) { Put(&v, 2); }
void ByteBuffer::WriteUShort(uint16_t v) { Put(&v, 2); }
void ByteBuffer::WriteInt(int32_t v) { Put(&v, 4); }
void ByteBuffer::WriteUInt(uint32_t v) { Put(&v, 4); }
void ByteBuffer::WriteLong(int64_t v) { Put(&v, 8); }
void ByteBuffer::WriteFloat(float v) { PutReversed(&v, 4); }
void ByteBuffer::WriteDouble(double v) { PutReversed(&v, 8); }

// A count cannot say more than 65535: longer content is cut there, so the count and the
// bytes that follow it always agree.
void ByteBuffer::WriteString(std::string_view v) {
    WriteBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(v.data()), v.size()));
}
void ByteBuffer::WriteStringWithLength(std::string_view v) { Put(v.data(), v.size()); }
void ByteBuffer::WriteBytes(std::span<const uint8_t> v) {
    const auto n = static_cast<uint16_t>(std::min<size_t>(v.size(), 0xFFFF));
    WriteUShort(n);
    Put(v.data(), n);
}
void ByteBuffer::WriteBytesWithLength(std::span<const uint8_t> v) { Put(v.data(), v.size()); }

// A little-endian value of type T, or 0 past the end.
template <class T>
static T ReadPlain(ByteBuffer& b, bool (ByteBuffer::*take)(void*, size_t, bool)) {
    T v{};
    if (!(b.*take)(&v, sizeof(T), true)) return T{};
    return v;
}

int32_t ByteBuffer::ReadByte() { return ReadPlain<uint8_t>(*this, &ByteBuffer::Take); }
int32_t ByteBuffer::ReadSByte() { return ReadPlain<int8_t>(*this, &ByteBuffer::Take); }
int16_t ByteBuffer::ReadShort() { return ReadPlain<int16_t>(*this, &ByteBuffer::Take); }
uint16_t ByteBuffer::ReadUShort() { return ReadPlain<uint16_t>(*this, &ByteBuffer::Take); }
int32_t ByteBuffer::ReadInt() { return ReadPlain<int32_t>(*this, &ByteBuffer::Take); }
uint32_t ByteBuffer::ReadUInt() { return ReadPlain<uint32_t>(*this, &ByteBuffer::Take); }
int64_t ByteBuffer::ReadLong() { return ReadPlain<int64_t>(*this, &ByteBuffer::Take); }

float ByteBuffer::ReadFloat() {
    uint8_t b[4];
    if (!Take(b, 4, false)) throw std::out_of_range(kEndOfStream);
    std::reverse(b, b + 4);
    float v;
    std::memcpy(&v, b, 4);
    return v;
}
double ByteBuffer::ReadDouble() {
    uint8_t b[8];
    if (!Take(b, 8, false)) throw std::out_of_range(kEndOfStream);
    std::reverse(b, b + 8);
    double v;
    std::memcpy(&v, b, 8);
    return v;
}

std::string ByteBuffer::ReadString() {
    const uint16_t n = ReadUShort();
    return ReadStringWithLen(n);
}
std::string ByteBuffer::ReadStringWithLen(uint16_t len) {
    std::vector<uint8_t> b = TakeUpTo(len);
    return std::string(b.begin(), b.end());
}
std::vector<uint8_t> ByteBuffer::ReadBytes() {
    const uint16_t n = ReadUShort();
    return TakeUpTo(n);
}
std::vector<uint8_t> ByteBuffer::ReadBytesWithLen(uint16_t len) { return TakeUpTo(len); }

void ByteBuffer::Close() {
    data_.clear();
    data_.shrink_to_fit();
    pos_ = 0;
    mode_ = Mode::Closed;
}

}  // namespace game

// The class as the scripts see it: byte arrays are Lua strings.
namespace game {
namespace {
std::span<const uint8_t> AsBytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
std::string AsString(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

engine::ClassRegistrar<ByteBuffer> reg("ByteBuffer", "Object", [](engine::ClassBuilder<ByteBuffer>& c) {
    c.constructible();
    c.method("Close", &ByteBuffer::Close);
    c.method("WriteSByte", &ByteBuffer::WriteSByte);
    c.method("WriteByte", &ByteBuffer::WriteByte);
    c.method("WriteInt", &ByteBuffer::WriteInt);
    c.method("WriteUInt", &ByteBuffer::WriteUInt);
    c.method("WriteShort", &ByteBuffer::WriteShort);
    c.method("WriteUShort", &ByteBuffer::WriteUShort);
    c.method("WriteLong", &ByteBuffer::WriteLong);
    c.method("WriteFloat", &ByteBuffer::WriteFloat);
    c.method("WriteDouble", &ByteBuffer::WriteDouble);
    c.method("WriteString", +[](ByteBuffer* b, const std::string& v) { b->WriteString(v); });
    c.method("WriteStringWithLength", +[](ByteBuffer* b, const std::string& v) { b->WriteStringWithLength(v); });
    c.method("WriteBytes", +[](ByteBuffer* b, const std::string& v) { b->WriteBytes(AsBytes(v)); });
    c.method("WriteBytesWithLength", +[](ByteBuffer* b, const std::string& v) { b->WriteBytesWithLength(AsBytes(v)); });
    c.method("ReadByte", &ByteBuffer::ReadByte);
    c.method("ReadSByte", &ByteBuffer::ReadSByte);
    c.method("ReadInt", &ByteBuffer::ReadInt);
    c.method("ReadUInt", &ByteBuffer::ReadUInt);
    c.method("ReadShort", &ByteBuffer::ReadShort);
    c.method("ReadUShort", &ByteBuffer::ReadUShort);
    c.method("ReadLong", &ByteBuffer::ReadLong);
    c.method("ReadFloat", &ByteBuffer::ReadFloat);
    c.method("ReadDouble", &ByteBuffer::ReadDouble);
    c.method("ReadString", &ByteBuffer::ReadString);
    c.method("ReadStringWithLen", &ByteBuffer::ReadStringWithLen);
    c.method("ReadBytes", +[](ByteBuffer* b) { return AsString(b->ReadBytes()); });
    c.method("ReadBytesWithLen", +[](ByteBuffer* b, uint16_t n) { return AsString(b->ReadBytesWithLen(n)); });
    c.method("ToBytes", +[](ByteBuffer* b) { return AsString(b->ToBytes()); });
    c.method("Flush", &ByteBuffer::Flush);
    c.method("Len", &ByteBuffer::Len);
});
}  // namespace
}  // namespace game
