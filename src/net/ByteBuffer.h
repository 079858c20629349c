#pragma once
// The binary message buffer of the game protocol, written and read by native code and
// by the scripts. Integers are little-endian, float and double big-endian; strings and
// byte arrays carry an unsigned 16-bit little-endian count. Created empty it writes;
// created over bytes it reads. Reads never go past the end: an integer read there logs
// the end-of-stream message and gives 0, a counted read gives what is left.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"
#include "src/net/ByteLayout.h"

namespace game {

class ByteBuffer : public engine::Object {
public:
    static const char* StaticClassName() { return "ByteBuffer"; }
    // The text logged (and raised by the float reads) at the end of the bytes.
    static constexpr const char* kEndOfStream = game::kEndOfStream;

    // Write mode.
    ByteBuffer();
    // Read mode over `data`, starting at `position`.
    explicit ByteBuffer(std::vector<uint8_t> data, size_t position = 0);

    bool CanWrite() const { return mode_ == Mode::Write; }
    bool CanRead() const { return mode_ == Mode::Read; }
    bool IsClosed() const { return mode_ == Mode::Closed; }

    void WriteByte(int32_t v);
    void WriteSByte(int32_t v);
    void WriteShort(int16_t v);
    void WriteUShort(uint16_t v);
    void WriteInt(int32_t v);
    void WriteUInt(uint32_t v);
    void WriteLong(int64_t v);
    void WriteFloat(float v);
    void WriteDouble(double v);
    void WriteString(std::string_view v);
    void WriteStringWithLength(std::string_view v);
    void WriteBytes(std::span<const uint8_t> v);
    void WriteBytesWithLength(std::span<const uint8_t> v);

    int32_t ReadByte();
    int32_t ReadSByte();
    int16_t ReadShort();
    uint16_t ReadUShort();
    int32_t ReadInt();
    uint32_t ReadUInt();
    int64_t ReadLong();
    // Throw std::out_of_range(kEndOfStream), without a log line, when fewer than 4 (8) bytes are left.
    float ReadFloat();
    double ReadDouble();
    std::string ReadString();
    std::string ReadStringWithLen(uint16_t len);
    std::vector<uint8_t> ReadBytes();
    std::vector<uint8_t> ReadBytesWithLen(uint16_t len);

    // The whole content from the first byte.
    const std::vector<uint8_t>& ToBytes() const { return data_; }
    void Flush() {}
    uint32_t Len() const { return static_cast<uint32_t>(data_.size()); }
    // Drops the content; the buffer then neither reads nor writes.
    void Close();

    size_t position() const { return pos_; }
    size_t remaining() const { return data_.size() - pos_; }

private:
    enum class Mode : uint8_t { Write, Read, Closed };
    auto Writer();
    ByteReader Reader();

    std::vector<uint8_t> data_;
    size_t pos_ = 0;
    Mode mode_ = Mode::Write;
};

}  // namespace game
