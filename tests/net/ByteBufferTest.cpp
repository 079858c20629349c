/*
 * Fixes the byte format of ByteBuffer and the swaps of Converter by example. A table runs one
 * writer at a time and compares the exact bytes, then a round trip hands the bytes of a writing
 * buffer to a reading one, which must take the values in the order they were written. The other
 * tests cover input that ends too soon, the read and write modes, closing, and text longer than a
 * two-byte count can express. Integers and counts are little-endian, float and double big-endian.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "engine/core/Debug.h"
#include "src/net/ByteBuffer.h"
#include "src/net/Converter.h"

using namespace game;

namespace {
using Bytes = std::vector<uint8_t>;

// One row of the layout table: `write` fills a fresh buffer, `bytes` is its whole expected
// content, and `what` names the row in a failure message.
struct LayoutCase {
    const char* what;
    std::function<void(ByteBuffer&)> write;
    Bytes bytes;
};
}  // namespace

TEST(ByteBuffer, WritersLayOutEveryTypeExactly) {
    // The expected bytes are spelled out, so a changed byte order shows at once: 0x1234 gives
    // 0x34, 0x12, while 1.0f, whose bits are 0x3F800000, starts with 0x3F. WriteString and
    // WriteBytes put a two-byte count first, and the WithLength forms write the data alone. The
    // count is in bytes, not characters: the h and the accented letter count as 3.
    const LayoutCase cases[] = {
        {"byte", [](ByteBuffer& b) { b.WriteByte(0xAB); }, {0xAB}},
        {"sbyte", [](ByteBuffer& b) { b.WriteSByte(-2); }, {0xFE}},
        {"short", [](ByteBuffer& b) { b.WriteShort(-2); }, {0xFE, 0xFF}},
        {"ushort", [](ByteBuffer& b) { b.WriteUShort(0x1234); }, {0x34, 0x12}},
        {"int", [](ByteBuffer& b) { b.WriteInt(0x01020304); }, {4, 3, 2, 1}},
        {"uint", [](ByteBuffer& b) { b.WriteUInt(0xF0000001u); }, {0x01, 0, 0, 0xF0}},
        {"long", [](ByteBuffer& b) { b.WriteLong(-2); }, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"float big-endian", [](ByteBuffer& b) { b.WriteFloat(1.0f); }, {0x3F, 0x80, 0x00, 0x00}},
        {"double big-endian", [](ByteBuffer& b) { b.WriteDouble(1.0); }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"string", [](ByteBuffer& b) { b.WriteString("h\xC3\xA9"); }, {3, 0, 'h', 0xC3, 0xA9}},
        {"empty string", [](ByteBuffer& b) { b.WriteString(""); }, {0, 0}},
        {"string without count", [](ByteBuffer& b) { b.WriteStringWithLength("ab"); }, {'a', 'b'}},
        {"empty string without count", [](ByteBuffer& b) { b.WriteStringWithLength(""); }, {}},
        {"bytes", [](ByteBuffer& b) { b.WriteBytes(Bytes{9, 8}); }, {2, 0, 9, 8}},
        {"bytes without count", [](ByteBuffer& b) { b.WriteBytesWithLength(Bytes{9, 8}); }, {9, 8}},
    };
    for (const auto& c : cases) {
        ByteBuffer b;
        c.write(b);
        EXPECT_EQ(b.ToBytes(), c.bytes) << c.what;
        EXPECT_EQ(b.Len(), c.bytes.size()) << c.what;
    }
}

TEST(ByteBuffer, ReadersGiveBackWhatTheWritersWrote) {
    ByteBuffer w;
    // Values that come back wrong if a reader has the wrong sign: 200 as a signed byte would be
    // -56, and 60000 as a signed short would be -5536.
    w.WriteByte(200);
    w.WriteSByte(-100);
    w.WriteShort(-30000);
    w.WriteUShort(60000);
    w.WriteInt(-7);
    w.WriteUInt(4294967295u);
    w.WriteLong(1LL << 62);
    w.WriteFloat(-0.5f);
    w.WriteDouble(3.141592653589793);
    w.WriteString("text");
    w.WriteBytes(Bytes{1, 2, 3});
    w.WriteStringWithLength("xy");
    ByteBuffer r(w.ToBytes());
    EXPECT_EQ(r.ReadByte(), 200);
    EXPECT_EQ(r.ReadSByte(), -100);
    EXPECT_EQ(r.ReadShort(), -30000);
    EXPECT_EQ(r.ReadUShort(), 60000);
    EXPECT_EQ(r.ReadInt(), -7);
    EXPECT_EQ(r.ReadUInt(), 4294967295u);
    EXPECT_EQ(r.ReadLong(), 1LL << 62);
    EXPECT_EQ(r.ReadFloat(), -0.5f);
    EXPECT_EQ(r.ReadDouble(), 3.141592653589793);
    EXPECT_EQ(r.ReadString(), "text");
    EXPECT_EQ(r.ReadBytes(), (Bytes{1, 2, 3}));
    // This text was written without a count, so the caller has to supply the length.
    EXPECT_EQ(r.ReadStringWithLen(2), "xy");
}

TEST(ByteBuffer, ReadsPastTheEndGiveZeroOrWhatIsLeftAndNeverMore) {
    engine::DebugCapture console;
    {
        ByteBuffer r(Bytes{0x01});
        EXPECT_EQ(r.ReadInt(), 0) << "one byte cannot make an int";
        EXPECT_EQ(r.ReadByte(), 0) << "the failed read used up what was left";
        EXPECT_TRUE(console.Contains(ByteBuffer::kEndOfStream));
    }
    {
        ByteBuffer r(Bytes{});
        EXPECT_EQ(r.ReadString(), "") << "no count, no text";
        EXPECT_EQ(r.ReadBytes(), Bytes{});
        EXPECT_EQ(r.ReadShort(), 0);
        EXPECT_EQ(r.ReadLong(), 0);
    }
    {
        ByteBuffer r(Bytes{10, 0, 'a', 'b', 'c'});
        EXPECT_EQ(r.ReadString(), "abc") << "a count beyond the end gives the bytes left";
        EXPECT_EQ(r.remaining(), 0u);
    }
    {
        // The count reads as 65535 with one byte left, so that byte is the result and the next
        // read finds nothing.
        ByteBuffer r(Bytes{0xFF, 0xFF, 1});
        EXPECT_EQ(r.ReadBytes(), Bytes{1});
        EXPECT_EQ(r.ReadBytesWithLen(100), Bytes{});
    }
    {
        // Float and double do not fall back to 0 as the integers do: with 2 of 4 or 7 of 8 bytes
        // present they throw.
        ByteBuffer r(Bytes{0x3F, 0x80});
        EXPECT_THROW(r.ReadFloat(), std::out_of_range);
        ByteBuffer d(Bytes{1, 2, 3, 4, 5, 6, 7});
        EXPECT_THROW(d.ReadDouble(), std::out_of_range);
    }
}

TEST(ByteBuffer, ModesAndClose) {
    // The constructor picks the mode: given bytes, the buffer reads; given nothing, it writes.
    ByteBuffer r(Bytes{1, 2});
    r.WriteInt(5);
    EXPECT_EQ(r.ToBytes(), (Bytes{1, 2})) << "writes on a read-mode buffer do nothing";
    ByteBuffer w;
    EXPECT_EQ(w.ReadByte(), 0) << "a write-mode buffer has nothing to read";
    w.WriteInt(1);
    w.Flush();
    EXPECT_EQ(w.Len(), 4u);
    w.Close();
    EXPECT_EQ(w.Len(), 0u);
    w.WriteInt(1);
    EXPECT_EQ(w.Len(), 0u) << "a closed buffer takes nothing";
    ByteBuffer at(Bytes{1, 0, 2, 0}, 2);
    EXPECT_EQ(at.ReadShort(), 2) << "a buffer may start reading past its first bytes";
}

TEST(ByteBuffer, CountedWritesStopAtWhatACountCanSay) {
    ByteBuffer w;
    // 70000 bytes do not fit a two-byte count, so the text is cut at 65535. Reading it back to
    // exactly 0 remaining shows that the count and the bytes written agree.
    w.WriteString(std::string(70000, 'x'));
    EXPECT_EQ(w.Len(), 2u + 65535u);
    ByteBuffer r(w.ToBytes());
    EXPECT_EQ(r.ReadString().size(), 65535u);
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(Converter, BigEndianReversesLittleEndianKeeps) {
    EXPECT_EQ(Converter::GetBigEndian(int16_t{0x0102}), int16_t{0x0201});
    EXPECT_EQ(Converter::GetBigEndian(uint32_t{0x01020304}), uint32_t{0x04030201});
    EXPECT_EQ(Converter::GetBigEndian(int64_t{1}), int64_t{1} << 56);
    EXPECT_EQ(Converter::GetLittleEndian(uint32_t{0x01020304}), uint32_t{0x01020304});
    EXPECT_EQ(Converter::swapByteOrder(Converter::swapByteOrder(2.5)), 2.5);
    // A single swap must change the value; otherwise the double swap above would also pass with a
    // function that does nothing.
    EXPECT_NE(Converter::GetBigEndian(2.5), 2.5);
}
