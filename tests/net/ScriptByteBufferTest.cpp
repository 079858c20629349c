/*
 * Holds the ByteBuffer that scripts see to the behaviour of the native one. Ok and Raises run a
 * chunk that must succeed or fail, and Text and BytesOf fetch a result through the Lua global
 * `result`. Buffers cross in both directions as copies: Push and PushValue give the script its
 * own, while AddEvent and ToValue give one to native code. The tests compare layout and reading
 * with native buffers, then cover short input, modes, growth, memory use and wrong arguments.
 */
#include <gtest/gtest.h>
#include <lua.hpp>

#include <functional>
#include <string>
#include <vector>

#include "engine/lua/LuaBindings.h"
#include "engine/lua/LuaRuntime.h"
#include "src/net/ByteBuffer.h"
#include "src/net/NetworkManager.h"
#include "src/net/ScriptByteBuffer.h"
#include "tests/support/TestWorld.h"

using namespace game;

namespace {

using Bytes = std::vector<uint8_t>;

// Gives each test a Lua runtime of its own with the engine bindings open. Error messages from the
// runtime collect in `errors`.
class ScriptByteBufferTest : public ::testing::Test {
protected:
    // The event queue is static, so it is cleared here and again in the destructor; otherwise
    // buffers queued by one test would show up in another.
    ScriptByteBufferTest() {
        rt.SetErrorSink([this](const std::string& m) { errors.push_back(m); });
        engine::lua::OpenBindings(rt);
        NetworkManager::ClearEvents();
    }
    ~ScriptByteBufferTest() override { NetworkManager::ClearEvents(); }

    lua_State* L() { return rt.state(); }
    // Clears `errors` first, so a message printed on failure belongs to this chunk. A failure is
    // recorded and the test goes on.
    void Ok(const std::string& code) {
        errors.clear();
        EXPECT_TRUE(rt.DoString(code, "=test")) << code << "\n" << (errors.empty() ? "" : errors.back());
    }
    // Runs a chunk that has to fail and returns the last reported message, or an empty string if
    // none was reported, which callers then search.
    std::string Raises(const std::string& code) {
        errors.clear();
        EXPECT_FALSE(rt.DoString(code, "=test")) << code;
        return errors.empty() ? "" : errors.back();
    }
    // Stores the expression in a global, then reads it by length so that zero bytes survive.
    // Numbers are converted to text, but a boolean or nil gives "(not a string)", which is why
    // callers wrap those in tostring.
    std::string Text(const std::string& expr) {
        Ok("result = " + expr);
        lua_getglobal(L(), "result");
        size_t n = 0;
        const char* s = lua_tolstring(L(), -1, &n);
        std::string v = s ? std::string(s, n) : "(not a string)";
        lua_pop(L(), 1);
        return v;
    }
    // Turns a Lua byte string into the vector type that native ToBytes results are compared with.
    Bytes BytesOf(const std::string& expr) {
        const std::string s = Text(expr);
        return Bytes(s.begin(), s.end());
    }
    // Push leaves one value on the stack and lua_setglobal pops it, so the stack height does not
    // change.
    void SetNative(const char* name, const ByteBuffer& b) {
        ScriptByteBuffer::Push(L(), b);
        lua_setglobal(L(), name);
    }

    testing_support::TestWorld world;
    engine::lua::LuaRuntime rt;
    std::vector<std::string> errors;
};

// Every writer, called from a script, gives the bytes the native buffer gives for the same
// call, edge values included (whose conversions native operations make the same way).
TEST_F(ScriptByteBufferTest, ScriptWritersLayOutWhatNativeWritersLayOut) {
    const std::string big(70000, 'x');
    // The script's copy of the C++ string above, for the last row. At 70000 bytes it exceeds a
    // two-byte count, so both sides must cut it at the same place.
    rt.DoString("big = string.rep('x', 70000)");
    struct Case {
        const char* script;
        std::function<void(ByteBuffer&)> native;
    };
    // Out-of-range integers keep their low bits: WriteByte(300) stores 44, WriteShort(70000)
    // stores 4464 and WriteInt(1 << 40) stores 0. From a script, 2.9 is cut to 2, true counts as
    // 1, nil is written as an empty string and the number 12 as the text "12"; the native calls
    // spell out those converted values.
    const Case cases[] = {
        {"b:WriteByte(0xAB) b:WriteByte(300) b:WriteByte(-1)",
         [](ByteBuffer& b) { b.WriteByte(0xAB), b.WriteByte(300), b.WriteByte(-1); }},
        {"b:WriteSByte(-2) b:WriteSByte(200)", [](ByteBuffer& b) { b.WriteSByte(-2), b.WriteSByte(200); }},
        {"b:WriteShort(-2) b:WriteShort(70000)",
         [](ByteBuffer& b) { b.WriteShort(-2), b.WriteShort(int16_t(70000)); }},
        {"b:WriteUShort(0x1234) b:WriteUShort(-1)",
         [](ByteBuffer& b) { b.WriteUShort(0x1234), b.WriteUShort(uint16_t(-1)); }},
        {"b:WriteInt(0x01020304) b:WriteInt(-7) b:WriteInt(2.9) b:WriteInt(true)",
         [](ByteBuffer& b) { b.WriteInt(0x01020304), b.WriteInt(-7), b.WriteInt(2), b.WriteInt(1); }},
        {"b:WriteUInt(0xF0000001) b:WriteInt(1 << 40)",
         [](ByteBuffer& b) { b.WriteUInt(0xF0000001u), b.WriteInt(int32_t(int64_t(1) << 40)); }},
        {"b:WriteLong(-2) b:WriteLong(math.maxinteger)",
         [](ByteBuffer& b) { b.WriteLong(-2), b.WriteLong(INT64_MAX); }},
        {"b:WriteFloat(1.0) b:WriteFloat(-0.5) b:WriteDouble(1.0) b:WriteDouble(3)",
         [](ByteBuffer& b) {
             b.WriteFloat(1.0f), b.WriteFloat(-0.5f), b.WriteDouble(1.0), b.WriteDouble(3);
         }},
        {"b:WriteString('h\\xC3\\xA9') b:WriteString('') b:WriteString(nil)",
         [](ByteBuffer& b) { b.WriteString("h\xC3\xA9"), b.WriteString(""), b.WriteString(""); }},
        {"b:WriteStringWithLength('ab') b:WriteStringWithLength(12)",
         [](ByteBuffer& b) { b.WriteStringWithLength("ab"), b.WriteStringWithLength("12"); }},
        {"b:WriteBytes('\\9\\8') b:WriteBytesWithLength('\\7')",
         [](ByteBuffer& b) {
             b.WriteBytes(Bytes{9, 8}), b.WriteBytesWithLength(Bytes{7});
         }},
        {"b:WriteString(big)", [&](ByteBuffer& b) { b.WriteString(big); }},
    };
    for (const Case& c : cases) {
        // `b` is a global, so the later chunks that ask for its bytes and length can still reach
        // it, and each row replaces it with a new buffer.
        Ok(std::string("b = ByteBuffer.New() ") + c.script);
        ByteBuffer native;
        c.native(native);
        EXPECT_EQ(BytesOf("b:ToBytes()"), native.ToBytes()) << c.script;
        EXPECT_EQ(Text("tostring(b:Len())"), std::to_string(native.Len())) << c.script;
    }
}

// A native buffer handed over keeps its content and position; the script reads every type.
TEST_F(ScriptByteBufferTest, ScriptReadersGiveBackWhatNativeWritersWrote) {
    ByteBuffer w;
    w.WriteShort(77);  // read past by the position handed over
    w.WriteByte(0xFE), w.WriteSByte(-3), w.WriteShort(-300), w.WriteUShort(65000);
    // 4000000000 does not fit a signed 32-bit number and -9000000000 does not fit 32 bits at all,
    // so a reader that is too narrow or has the wrong sign shows.
    w.WriteInt(-123456), w.WriteUInt(4000000000u), w.WriteLong(-9000000000LL);
    w.WriteFloat(0.25f), w.WriteDouble(-1.5);
    w.WriteString("h\xC3\xA9llo"), w.WriteBytes(Bytes{1, 2, 3});
    w.WriteBytesWithLength(Bytes{'x', 'y', 'z', 'w'});
    // Position 2 lies just behind the short 77, so the script's first ReadByte gets 0xFE, which is
    // 254.
    SetNative("r", ByteBuffer(w.ToBytes(), 2));
    EXPECT_EQ(
        Text("string.format('%d %d %d %d', r:ReadByte(), r:ReadSByte(), r:ReadShort(), r:ReadUShort())"),
        "254 -3 -300 65000");
    EXPECT_EQ(Text("string.format('%d %d %d', r:ReadInt(), r:ReadUInt(), r:ReadLong())"),
              "-123456 4000000000 -9000000000");
    EXPECT_EQ(Text("string.format('%g %g', r:ReadFloat(), r:ReadDouble())"), "0.25 -1.5");
    EXPECT_EQ(Text("r:ReadString()"), "h\xC3\xA9llo");
    EXPECT_EQ(BytesOf("r:ReadBytes()"), (Bytes{1, 2, 3}));
    EXPECT_EQ(Text("r:ReadStringWithLen(2)"), "xy");
    // Four bytes were written without a count and two are already taken, so a request for 9
    // returns the last two.
    EXPECT_EQ(Text("r:ReadBytesWithLen(9)"), "zw");
    // ToBytes gives the whole content regardless of the position, including the short that was
    // skipped.
    EXPECT_EQ(BytesOf("r:ToBytes()"), w.ToBytes());
    EXPECT_TRUE(errors.empty());
}

TEST_F(ScriptByteBufferTest, ReadsPastTheEndGiveZeroOrWhatIsLeftAndFloatsRaise) {
    Ok("r = ByteBuffer.New('\\1') a = r:ReadInt() b = r:ReadByte()");
    EXPECT_EQ(Text("a .. ' ' .. b"), "0 0") << "a short read moves to the end";
    EXPECT_TRUE(world.console().Contains(kEndOfStream));
    Ok("r = ByteBuffer.New('\\10\\0abc')");
    EXPECT_EQ(Text("r:ReadString()"), "abc") << "a count larger than what is left";
    // The count reads as 65535, so ReadBytes takes the single byte left. ReadString then finds no
    // count and returns an empty string, leaving nothing after the bar.
    Ok("r = ByteBuffer.New('\\255\\255\\1')");
    EXPECT_EQ(Text("r:ReadBytes() .. '|' .. r:ReadString()"), "\x01|");
    EXPECT_NE(Raises("ByteBuffer.New('\\63\\128'):ReadFloat()").find(kEndOfStream), std::string::npos);
    EXPECT_NE(Raises("ByteBuffer.New('1234567'):ReadDouble()").find(kEndOfStream), std::string::npos);
    // A failed float read leaves the buffer usable: the integer read after it still returns 0
    // instead of raising.
    Ok("r = ByteBuffer.New('') ok = pcall(r.ReadFloat, r) n = r:ReadUShort()");
    EXPECT_EQ(Text("tostring(ok) .. n"), "false0");
}

TEST_F(ScriptByteBufferTest, ModesAndClose) {
    // As with the native class, New with a string makes a reading buffer and New without arguments
    // a writing one.
    Ok("r = ByteBuffer.New('\\1\\2') r:WriteInt(5) w = ByteBuffer.New() w:WriteShort(3)");
    EXPECT_EQ(BytesOf("r:ToBytes()"), (Bytes{1, 2})) << "writes on a reading buffer do nothing";
    // Clears the console so that the message found below can only come from the read that follows.
    world.console().Clear();
    EXPECT_EQ(Text("tostring(w:ReadShort())"), "0") << "reads on a writing buffer find nothing";
    EXPECT_TRUE(world.console().Contains(kEndOfStream));
    Ok("w:Close() w:WriteInt(1) r:Close() w:Flush()");
    // Both lengths, the byte count and ReadInt give the four zeros, and ReadString adds nothing.
    EXPECT_EQ(Text("w:Len() .. r:Len() .. #w:ToBytes() .. r:ReadInt() .. r:ReadString()"), "0000");
}

TEST_F(ScriptByteBufferTest, AWritingBufferGrowsAndKeepsEveryByte) {
    // 100000 ints of 4 bytes make 400000 bytes. The sum 100000 * 100001 / 2 is 5000050000, so a
    // value lost or damaged while the buffer grows would normally change it.
    Ok("w = ByteBuffer.New() for i = 1, 100000 do w:WriteInt(i) end "
       "r = ByteBuffer.New(w:ToBytes()) sum = 0 for i = 1, 100000 do sum = sum + r:ReadInt() end");
    EXPECT_EQ(Text("tostring(w:Len())"), "400000");
    EXPECT_EQ(Text("tostring(sum)"), "5000050000");
}

// Buffers the scripts drop are collected like any script value: many made and dropped
// leave the runtime's memory where it was.
TEST_F(ScriptByteBufferTest, DroppedBuffersAreCollected) {
    // Two collections follow the loop because Lua frees an object with a finalizer only in a cycle
    // after the one that found it dead.
    Ok("collectgarbage() before = collectgarbage('count') "
       "for i = 1, 200000 do local b = ByteBuffer.New(string.rep('m', 64)) b:ReadInt() "
       "local w = ByteBuffer.New() w:WriteString('abc') end "
       "collectgarbage() collectgarbage() after = collectgarbage('count')");
    lua_getglobal(L(), "before");
    lua_getglobal(L(), "after");
    // `after` is on top of the stack and `before` below it. The loop makes 400000 buffers, so
    // keeping even one byte of each would add about 390 KiB, well over the 64 allowed.
    EXPECT_LT(lua_tonumber(L(), -1), lua_tonumber(L(), -2) + 64) << "KiB";
    lua_pop(L(), 2);
}

// What native operations get is a copy with the same content, mode and position, no longer
// tied to the script's buffer.
TEST_F(ScriptByteBufferTest, NativeOperationsGetAnIndependentCopy) {
    // Each of `r` and `w` is used again after being queued, so a copy that still shared state
    // would show the later position or the later bytes. Event 3 carries a closed buffer and event
    // 4 none.
    Ok("r = ByteBuffer.New('\\1\\0\\2\\0\\3\\0') r:ReadShort() NetworkManager.AddEvent(1, r) r:ReadShort() "
       "w = ByteBuffer.New() w:WriteShort(9) NetworkManager.AddEvent(2, w) w:WriteShort(10) "
       "c = ByteBuffer.New() c:Close() NetworkManager.AddEvent(3, c) NetworkManager.AddEvent(4, nil)");
    NetworkManager::Event e;
    ASSERT_TRUE(NetworkManager::TakeEvent(e));
    ASSERT_TRUE(e.second);
    EXPECT_TRUE(e.second->CanRead());
    EXPECT_EQ(e.second->position(), 2u) << "the position when it was queued";
    // The copy starts behind the first short and reads its own 2, although the script has read
    // that value too.
    EXPECT_EQ(e.second->ReadShort(), 2);
    ASSERT_TRUE(NetworkManager::TakeEvent(e));
    EXPECT_TRUE(e.second->CanWrite());
    EXPECT_EQ(e.second->ToBytes(), (Bytes{9, 0})) << "the content when it was queued";
    ASSERT_TRUE(NetworkManager::TakeEvent(e));
    EXPECT_TRUE(e.second->IsClosed());
    ASSERT_TRUE(NetworkManager::TakeEvent(e));
    EXPECT_EQ(e.first, 4);
    // nil arrives as an empty pointer, not as an empty buffer.
    EXPECT_FALSE(e.second);
    EXPECT_EQ(BytesOf("w:ToBytes()"), (Bytes{9, 0, 10, 0})) << "the script's own buffer is still its own";
}

// A native buffer reaching the scripts through any native operation or value arrives as a
// script buffer, and one read back as a value is a native buffer.
TEST_F(ScriptByteBufferTest, NativeBuffersCrossAsScriptBuffersEverywhere) {
    auto native = std::make_shared<ByteBuffer>(Bytes{5, 0, 0, 0});
    engine::lua::PushValue(L(), engine::Value(std::static_pointer_cast<engine::Object>(native)));
    lua_setglobal(L(), "v");
    // Joins four checks: the value read, the tostring name, the result of getmetatable and IsNull.
    // getmetatable gives the type name here, so a script does not get the real metatable from it.
    EXPECT_EQ(Text("tostring(v:ReadInt()) .. tostring(v) .. getmetatable(v) .. tostring(IsNull(v))"),
              "5ByteBufferByteBufferfalse");
    EXPECT_EQ(native->position(), 0u) << "the script read its own copy";
    lua_getglobal(L(), "v");
    const engine::Value back = engine::lua::ToValue(L(), -1);
    lua_pop(L(), 1);
    auto* b = dynamic_cast<ByteBuffer*>(back.asObject());
    ASSERT_NE(b, nullptr);
    // The script's ReadInt moved its buffer on by 4, and the native copy made from it carries that
    // position.
    EXPECT_EQ(b->position(), 4u);
    EXPECT_EQ(b->ToBytes(), native->ToBytes());
}

// The operations take only buffers: anything else given as the buffer, or the wrong kind
// of argument, is a script error naming the operation, never a read of foreign memory.
TEST_F(ScriptByteBufferTest, WrongBuffersAndArgumentsAreScriptErrors) {
    // The first three rows detach a method and call it on something else: a file handle, a table,
    // or nothing. The file handle matters because it is userdata too, so a check for userdata
    // alone would let it through.
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"local f = ByteBuffer.New().ReadInt f(io.stdout)", "'ByteBuffer.ReadInt' needs an object"},
        {"local f = ByteBuffer.New().WriteInt f({}, 1)", "'ByteBuffer.WriteInt' needs an object"},
        {"local f = ByteBuffer.New().Len f()", "'ByteBuffer.Len' needs an object"},
        {"ByteBuffer.New():WriteInt('x')",
         "bad arguments to 'ByteBuffer.WriteInt' (expected (int), got (string))"},
        {"ByteBuffer.New():WriteDouble({})",
         "bad arguments to 'ByteBuffer.WriteDouble' (expected (double), got (table))"},
        {"ByteBuffer.New():WriteString({})",
         "bad arguments to 'ByteBuffer.WriteString' (expected (string), got (table))"},
        {"ByteBuffer.New(5)", "bad arguments to 'ByteBuffer.New'"},
    };
    // Searches within the message, because Lua may put the chunk name and line in front of the
    // text.
    for (const auto& c : cases) EXPECT_NE(Raises(c.code).find(c.message), std::string::npos) << c.code;
}

}  // namespace
