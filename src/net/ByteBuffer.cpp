/*
 * Implements a message buffer that is either written or read, never both, according to the mode
 * its constructor sets. Each operation makes a short-lived ByteWriter or ByteReader over the same
 * bytes, and those two classes decide the layout. Writes append at the end, while reads advance a
 * shared position, so fields must be read in the order they were written. Close ends both uses.
 * The registration at the end adapts byte arrays to strings for callers by name.
 */
#include "src/net/ByteBuffer.h"

#include <algorithm>

#include "engine/core/Debug.h"
#include "engine/reflect/Registry.h"

namespace game {

// Defined here so that the layout header can report the end of the bytes without including the
// engine's log.
void LogEndOfStream() { engine::Debug::LogError(kEndOfStream); }

ByteBuffer::ByteBuffer() = default;

// data_ is declared before pos_, so it is already filled when its size is read here. Clamping
// keeps size minus position from wrapping: 3 bytes with position 10 start at 3, the end.
ByteBuffer::ByteBuffer(std::vector<uint8_t> data, size_t position)
    : data_(std::move(data)), pos_(std::min(position, data_.size())), mode_(Mode::Read) {}

// The deduced return type means this body must stand above its first use.
auto ByteBuffer::Writer() {
    return ByteWriter([this](const void* bytes, size_t n) {
        // Outside write mode the bytes are dropped without an error or a log line.
        if (mode_ != Mode::Write) return;
        const auto* p = static_cast<const uint8_t*>(bytes);
        data_.insert(data_.end(), p, p + n);
    });
}

// The reader is temporary but holds pos_ by reference, so its progress stays in the buffer.
// Outside read mode it is marked unreadable, and integer reads log and give 0.
ByteReader ByteBuffer::Reader() { return ByteReader(data_.data(), data_.size(), pos_, mode_ == Mode::Read); }

// Keeps the low 8 bits: -1 is stored as FF, and 300 as 2C.
void ByteBuffer::WriteByte(int32_t v) { Writer().Plain(static_cast<uint8_t>(v)); }
// Signed and unsigned bytes are stored alike; the difference lies in reading, where FF gives 255
// from ReadByte and -1 from ReadSByte.
void ByteBuffer::WriteSByte(int32_t v) { WriteByte(v); }
void ByteBuffer::WriteShort(int16_t v) { Writer().Plain(v); }
void ByteBuffer::WriteUShort(uint16_t v) { Writer().Plain(v); }
// Low byte first: 258 is stored as 02 01 00 00.
void ByteBuffer::WriteInt(int32_t v) { Writer().Plain(v); }
void ByteBuffer::WriteUInt(uint32_t v) { Writer().Plain(v); }
void ByteBuffer::WriteLong(int64_t v) { Writer().Plain(v); }
// High byte first, unlike the integers: 1.0f is stored as 3F 80 00 00.
void ByteBuffer::WriteFloat(float v) { Writer().BigEndian(v); }
void ByteBuffer::WriteDouble(double v) { Writer().BigEndian(v); }
// The count is in bytes, not characters, and comes first: "ab" is stored as 02 00 61 62. Content
// beyond 65535 bytes is cut.
void ByteBuffer::WriteString(std::string_view v) { Writer().Counted(v.data(), v.size()); }
// Writes the bytes alone, with no count, so the reader must know the length and use
// ReadStringWithLen.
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

// The span points into data_, so the bytes are copied out. A count of 10 with only 3 bytes left
// gives those 3.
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
// Counterpart of WriteBytesWithLength: `len` comes from the caller, and a shorter rest is returned
// without a log line.
std::vector<uint8_t> ByteBuffer::ReadBytesWithLen(uint16_t len) {
    auto b = Reader().TakeUpTo(len);
    return {b.begin(), b.end()};
}

void ByteBuffer::Close() {
    data_.clear();
    // clear alone keeps the capacity; this asks for the memory to be given back too.
    data_.shrink_to_fit();
    pos_ = 0;
    // With this mode set, later writes are dropped, integer reads log and give 0, and float reads
    // throw.
    mode_ = Mode::Closed;
}

}  // namespace game

// Known to the registry with every operation (native callers and the scripts' reference);
// the scripts hold their own copies of it (ScriptByteBuffer), not handles, with the same
// operations on the copies.
namespace game {
namespace {
// Byte arrays are strings to the scripts.
std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
// A view, not a copy: it holds only while `s` lives, which is enough for the write calls below.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

engine::ClassRegistrar<ByteBuffer, engine::Object> reg("ByteBuffer", [](engine::ClassBuilder<ByteBuffer>& c) {
    using B = ByteBuffer;
    // The arguments choose the mode: New() makes a buffer for writing, New(bytes) one for reading
    // from the first byte.
    c.staticMethod("New", +[]() { return std::make_shared<B>(); });
    c.staticMethod("New", +[](const std::string& bytes) {
        return std::make_shared<B>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    });
    c.method("Close", &B::Close);
    c.method("WriteSByte", &B::WriteSByte);
    c.method("WriteByte", &B::WriteByte);
    c.method("WriteInt", &B::WriteInt);
    c.method("WriteUInt", &B::WriteUInt);
    c.method("WriteShort", &B::WriteShort);
    c.method("WriteUShort", &B::WriteUShort);
    c.method("WriteLong", &B::WriteLong);
    c.method("WriteFloat", &B::WriteFloat);
    c.method("WriteDouble", &B::WriteDouble);
    c.method("WriteString", +[](B* b, const std::string& v) { b->WriteString(v); });
    c.method("WriteStringWithLength", +[](B* b, const std::string& v) { b->WriteStringWithLength(v); });
    c.method("WriteBytes", +[](B* b, const std::string& v) { b->WriteBytes(Bytes(v)); });
    c.method("WriteBytesWithLength", +[](B* b, const std::string& v) { b->WriteBytesWithLength(Bytes(v)); });
    c.method("ReadByte", &B::ReadByte);
    c.method("ReadSByte", &B::ReadSByte);
    c.method("ReadInt", &B::ReadInt);
    c.method("ReadUInt", &B::ReadUInt);
    c.method("ReadShort", &B::ReadShort);
    c.method("ReadUShort", &B::ReadUShort);
    c.method("ReadLong", &B::ReadLong);
    c.method("ReadFloat", &B::ReadFloat);
    c.method("ReadDouble", &B::ReadDouble);
    c.method("ReadString", &B::ReadString);
    c.method("ReadStringWithLen", &B::ReadStringWithLen);
    c.method("ReadBytes", +[](B* b) { return Text(b->ReadBytes()); });
    c.method("ReadBytesWithLen", +[](B* b, uint16_t len) { return Text(b->ReadBytesWithLen(len)); });
    // Gives the whole content whatever the read position, so bytes already read are included.
    c.method("ToBytes", +[](B* b) { return Text(b->ToBytes()); });
    c.method("Flush", &B::Flush);
    c.method("Len", &B::Len);
});
}  // namespace
}  // namespace game
