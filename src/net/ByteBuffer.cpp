#include "src/net/ByteBuffer.h"

#include <algorithm>

#include "engine/core/Debug.h"
#include "engine/reflect/Registry.h"

namespace game {

void LogEndOfStream() { engine::Debug::LogError(kEndOfStream); }

ByteBuffer::ByteBuffer() = default;

ByteBuffer::ByteBuffer(std::vector<uint8_t> data, size_t position)
    : data_(std::move(data)), pos_(std::min(position, data_.size())), mode_(Mode::Read) {}

auto ByteBuffer::Writer() {
    return ByteWriter([this](const void* bytes, size_t n) {
        if (mode_ != Mode::Write) return;
        const auto* p = static_cast<const uint8_t*>(bytes);
        data_.insert(data_.end(), p, p + n);
    });
}

ByteReader ByteBuffer::Reader() { return ByteReader(data_.data(), data_.size(), pos_, mode_ == Mode::Read); }

void ByteBuffer::WriteByte(int32_t v) { Writer().Plain(static_cast<uint8_t>(v)); }
void ByteBuffer::WriteSByte(int32_t v) { WriteByte(v); }
void ByteBuffer::WriteShort(int16_t v) { Writer().Plain(v); }
void ByteBuffer::WriteUShort(uint16_t v) { Writer().Plain(v); }
void ByteBuffer::WriteInt(int32_t v) { Writer().Plain(v); }
void ByteBuffer::WriteUInt(uint32_t v) { Writer().Plain(v); }
void ByteBuffer::WriteLong(int64_t v) { Writer().Plain(v); }
void ByteBuffer::WriteFloat(float v) { Writer().BigEndian(v); }
void ByteBuffer::WriteDouble(double v) { Writer().BigEndian(v); }
void ByteBuffer::WriteString(std::string_view v) { Writer().Counted(v.data(), v.size()); }
void ByteBuffer::WriteStringWithLength(std::string_view v) { Writer().Raw(v.data(), v.size()); }
void ByteBuffer::WriteBytes(std::span<const uint8_t> v) { Writer().Counted(v.data(), v.size()); }
void ByteBuffer::WriteBytesWithLength(std::span<const uint8_t> v) { Writer().Raw(v.data(), v.size()); }

int32_t ByteBuffer::ReadByte() { return Reader().Plain<uint8_t>(); }
int32_t ByteBuffer::ReadSByte() { return Reader().Plain<int8_t>(); }
int16_t ByteBuffer::ReadShort() { return Reader().Plain<int16_t>(); }
uint16_t ByteBuffer::ReadUShort() { return Reader().Plain<uint16_t>(); }
int32_t ByteBuffer::ReadInt() { return Reader().Plain<int32_t>(); }
uint32_t ByteBuffer::ReadUInt() { return Reader().Plain<uint32_t>(); }
int64_t ByteBuffer::ReadLong() { return Reader().Plain<int64_t>(); }
float ByteBuffer::ReadFloat() { return Reader().BigEndian<float>(); }
double ByteBuffer::ReadDouble() { return Reader().BigEndian<double>(); }

std::string ByteBuffer::ReadString() {
    auto b = Reader().Counted();
    return std::string(b.begin(), b.end());
}
std::string ByteBuffer::ReadStringWithLen(uint16_t len) {
    auto b = Reader().TakeUpTo(len);
    return std::string(b.begin(), b.end());
}
std::vector<uint8_t> ByteBuffer::ReadBytes() {
    auto b = Reader().Counted();
    return {b.begin(), b.end()};
}
std::vector<uint8_t> ByteBuffer::ReadBytesWithLen(uint16_t len) {
    auto b = Reader().TakeUpTo(len);
    return {b.begin(), b.end()};
}

void ByteBuffer::Close() {
    data_.clear();
    data_.shrink_to_fit();
    pos_ = 0;
    mode_ = Mode::Closed;
}

}  // namespace game

// Known to the registry by name (native operations take it); the scripts hold their own
// copies of it (ScriptByteBuffer), not handles.
namespace game {
namespace {
engine::ClassRegistrar<ByteBuffer, engine::Object> reg("ByteBuffer", [](engine::ClassBuilder<ByteBuffer>&) {});
}  // namespace
}  // namespace game
