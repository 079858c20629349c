#include "src/net/ScriptByteBuffer.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include "engine/lua/LuaBindings.h"

namespace game {
namespace {

const engine::lua::CopiedClass& Copied();
// The number the bindings know the class by.
int Registered();

enum class Mode : uint8_t { Write, Read, Closed };

// The userdata's start. A reading buffer's bytes follow it in the same block; a writing
// buffer's bytes sit in a block kept as its one user value, replaced as it grows. Lua never
// moves a live block, so `data` stays valid while its owner is alive.
// Kept small: it is allocated with every message the scripts receive.
struct Header {
    uint8_t* data;
    uint32_t size;
    uint32_t capacity;
    uint32_t pos;
    Mode mode;
};
static_assert(sizeof(Header) == 24);

// Gives the userdata on top its metatable: the one at `metatable`, or (0) the runtime's.
void SetMetatable(lua_State* L, int metatable = 0) {
    if (metatable)
        lua_pushvalue(L, metatable);
    else
        engine::lua::PushCopiedMetatable(L, Registered());
    lua_setmetatable(L, -2);
}

constexpr size_t kMostBytes = std::numeric_limits<uint32_t>::max();

Header* NewReading(lua_State* L, std::span<const uint8_t> bytes, size_t position, int metatable = 0) {
    if (bytes.size() > kMostBytes) luaL_error(L, "a ByteBuffer holds at most %u bytes", unsigned{kMostBytes});
    auto* h = static_cast<Header*>(lua_newuserdatauv(L, sizeof(Header) + bytes.size(), 0));
    h->data = reinterpret_cast<uint8_t*>(h + 1);
    if (!bytes.empty()) std::memcpy(h->data, bytes.data(), bytes.size());
    h->size = static_cast<uint32_t>(bytes.size());
    h->capacity = h->size;
    h->pos = static_cast<uint32_t>(std::min(position, bytes.size()));
    h->mode = Mode::Read;
    SetMetatable(L, metatable);
    return h;
}

Header* NewWriting(lua_State* L) {
    auto* h = static_cast<Header*>(lua_newuserdatauv(L, sizeof(Header), 1));
    *h = Header{nullptr, 0, 0, 0, Mode::Write};
    SetMetatable(L);
    return h;
}

// Room for n more bytes of the writing buffer at `index`. May raise a memory error, so it
// runs with no C++ object alive.
void Reserve(lua_State* L, int index, Header* h, size_t n) {
    if (h->capacity - h->size >= n) return;
    if (n > kMostBytes - h->size) luaL_error(L, "a ByteBuffer holds at most %u bytes", unsigned{kMostBytes});
    const size_t capacity =
        std::min(kMostBytes, std::max({size_t{64}, size_t{h->capacity} * 2, size_t{h->size} + n}));
    auto* block = static_cast<uint8_t*>(lua_newuserdatauv(L, capacity, 0));
    if (h->size) std::memcpy(block, h->data, h->size);
    lua_setiuservalue(L, index, 1);
    h->data = block;
    h->capacity = static_cast<uint32_t>(capacity);
}

// The calling operation's name (its second upvalue), for messages.
const char* OperationName(lua_State* L) {
    return lua_tostring(L, lua_upvalueindex(2));
}

Header* Self(lua_State* L) {
    auto* h = static_cast<Header*>(lua_touserdata(L, 1));
    if (h && lua_getmetatable(L, 1)) {
        // Tables are equal only when they are the same table: their addresses tell.
        const bool ours = lua_topointer(L, -1) == lua_topointer(L, lua_upvalueindex(1));
        lua_pop(L, 1);
        if (ours) return h;
    }
    const char* name = OperationName(L);
    luaL_error(L, "'ByteBuffer.%s' needs an object: call it as obj:%s(...)", name, name);
    return nullptr;
}

[[noreturn]] void BadArgument(lua_State* L, const char* expected, int index) {
    luaL_error(L, "bad arguments to 'ByteBuffer.%s' (expected (%s), got (%s))", OperationName(L), expected,
               luaL_typename(L, index));
    std::terminate();  // not reached: luaL_error does not return
}

// Integers as native operations take them: a number (a fraction is cut toward zero), or a
// flag as 0 or 1.
int64_t IntegerArgument(lua_State* L, int index) {
    int isInteger = 0;
    const lua_Integer i = lua_tointegerx(L, index, &isInteger);
    if (isInteger && lua_type(L, index) == LUA_TNUMBER) return i;
    switch (lua_type(L, index)) {
        case LUA_TNUMBER: {
            const double d = lua_tonumber(L, index);
            if (std::isnan(d)) return 0;
            if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
            if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
            return static_cast<int64_t>(d);
        }
        case LUA_TBOOLEAN:
            return lua_toboolean(L, index) ? 1 : 0;
        default:
            BadArgument(L, "int", index);
    }
}

double NumberArgument(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TNUMBER) BadArgument(L, "double", index);
    return lua_tonumber(L, index);
}

// Byte arrays are strings to the scripts; nil is empty, a number its text.
std::span<const uint8_t> BytesArgument(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type == LUA_TNIL || type == LUA_TNONE) return {};
    if (type != LUA_TSTRING && type != LUA_TNUMBER) BadArgument(L, "string", index);
    size_t n = 0;
    const char* s = lua_tolstring(L, index, &n);
    return {reinterpret_cast<const uint8_t*>(s), n};
}

// Reads at the buffer's position and moves it on when it goes.
class Cursor {
public:
    explicit Cursor(Header* h)
        : h_(h), pos_(h->pos), reader_(h->data, h->size, pos_, h->mode == Mode::Read) {}
    ~Cursor() { h_->pos = static_cast<uint32_t>(pos_); }
    ByteReader* operator->() { return &reader_; }

private:
    Header* h_;
    size_t pos_;
    ByteReader reader_;
};

// Appends `n` bytes at `p` to the buffer at `index`. Writes to a buffer that reads or is
// closed do nothing.
void Append(lua_State* L, int index, Header* h, const void* p, size_t n) {
    if (h->mode != Mode::Write || n == 0) return;
    Reserve(L, index, h, n);
    std::memcpy(h->data + h->size, p, n);
    h->size += static_cast<uint32_t>(n);
}

// The field layouts appended to the buffer the operation was called on (index 1).
auto Writer(lua_State* L, Header* h) {
    return ByteWriter([L, h](const void* p, size_t n) { Append(L, 1, h, p, n); });
}

template <class T>
int WritePlain(lua_State* L) {
    Header* h = Self(L);
    const T v = static_cast<T>(IntegerArgument(L, 2));
    Writer(L, h).Plain(v);
    return 0;
}

template <class T>
int WriteBigEndian(lua_State* L) {
    Header* h = Self(L);
    const T v = static_cast<T>(NumberArgument(L, 2));
    Writer(L, h).BigEndian(v);
    return 0;
}

int WriteCounted(lua_State* L) {
    Header* h = Self(L);
    const std::span<const uint8_t> v = BytesArgument(L, 2);
    Writer(L, h).Counted(v.data(), v.size());
    return 0;
}

int WriteRaw(lua_State* L) {
    Header* h = Self(L);
    const std::span<const uint8_t> v = BytesArgument(L, 2);
    Writer(L, h).Raw(v.data(), v.size());
    return 0;
}

template <class T>
int ReadPlain(lua_State* L) {
    Header* h = Self(L);
    // The usual read, of a reading buffer with the bytes there, straight from its bytes.
    if (h->mode == Mode::Read && h->size - h->pos >= sizeof(T)) {
        T v;
        std::memcpy(&v, h->data + h->pos, sizeof(T));
        h->pos += static_cast<uint32_t>(sizeof(T));
        lua_pushinteger(L, static_cast<lua_Integer>(v));
        return 1;
    }
    lua_pushinteger(L, static_cast<lua_Integer>(Cursor(h)->Plain<T>()));
    return 1;
}

template <class T>
int ReadBigEndian(lua_State* L) {
    Header* h = Self(L);
    double v = 0;
    bool past = false;
    try {
        v = Cursor(h)->BigEndian<T>();
    } catch (const std::out_of_range&) {
        past = true;
    }
    if (past) return luaL_error(L, "%s", kEndOfStream);
    lua_pushnumber(L, v);
    return 1;
}

int PushBytes(lua_State* L, std::span<const uint8_t> b) {
    lua_pushlstring(L, reinterpret_cast<const char*>(b.data()), b.size());
    return 1;
}

int ReadCounted(lua_State* L) {
    return PushBytes(L, Cursor(Self(L))->Counted());
}

int ReadWithLen(lua_State* L) {
    Header* h = Self(L);
    const auto len = static_cast<uint16_t>(IntegerArgument(L, 2));
    return PushBytes(L, Cursor(h)->TakeUpTo(len));
}

int ToBytes(lua_State* L) {
    Header* h = Self(L);
    return PushBytes(L, {h->data, h->size});
}

int Flush(lua_State* L) {
    Self(L);
    return 0;
}

int Len(lua_State* L) {
    Header* h = Self(L);
    lua_pushinteger(L, static_cast<uint32_t>(h->size));
    return 1;
}

int Close(lua_State* L) {
    Header* h = Self(L);
    const bool writing = h->mode == Mode::Write;
    *h = Header{nullptr, 0, 0, 0, Mode::Closed};
    if (writing) {
        lua_pushnil(L);
        lua_setiuservalue(L, 1, 1);
    }
    return 0;
}

int New(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        NewWriting(L);
        return 1;
    }
    if (lua_type(L, 1) != LUA_TSTRING) {
        return luaL_error(L, "bad arguments to 'ByteBuffer.New' (expected () or (string), got (%s))",
                          luaL_typename(L, 1));
    }
    size_t n = 0;
    const char* s = lua_tolstring(L, 1, &n);
    NewReading(L, {reinterpret_cast<const uint8_t*>(s), n}, 0);
    return 1;
}

int ToString(lua_State* L) {
    lua_pushliteral(L, "ByteBuffer");
    return 1;
}

const luaL_Reg kOperations[] = {
    {"Close", Close},
    {"WriteSByte", WritePlain<int8_t>},
    {"WriteByte", WritePlain<uint8_t>},
    {"WriteInt", WritePlain<int32_t>},
    {"WriteUInt", WritePlain<uint32_t>},
    {"WriteShort", WritePlain<int16_t>},
    {"WriteUShort", WritePlain<uint16_t>},
    {"WriteLong", WritePlain<int64_t>},
    {"WriteFloat", WriteBigEndian<float>},
    {"WriteDouble", WriteBigEndian<double>},
    {"WriteString", WriteCounted},
    {"WriteStringWithLength", WriteRaw},
    {"WriteBytes", WriteCounted},
    {"WriteBytesWithLength", WriteRaw},
    {"ReadByte", ReadPlain<uint8_t>},
    {"ReadSByte", ReadPlain<int8_t>},
    {"ReadInt", ReadPlain<int32_t>},
    {"ReadUInt", ReadPlain<uint32_t>},
    {"ReadShort", ReadPlain<int16_t>},
    {"ReadUShort", ReadPlain<uint16_t>},
    {"ReadLong", ReadPlain<int64_t>},
    {"ReadFloat", ReadBigEndian<float>},
    {"ReadDouble", ReadBigEndian<double>},
    {"ReadString", ReadCounted},
    {"ReadStringWithLen", ReadWithLen},
    {"ReadBytes", ReadCounted},
    {"ReadBytesWithLen", ReadWithLen},
    {"ToBytes", ToBytes},
    {"Flush", Flush},
    {"Len", Len},
};

// The global table ByteBuffer (with New) and the copies' metatable, whose __index is the
// table of operations; each operation knows the metatable to tell its own copies.
void Open(lua_State* L) {
    lua_newtable(L);  // metatable
    const int meta = lua_gettop(L);
    engine::lua::MarkCopiedMetatable(L, meta, Copied());
    lua_newtable(L);  // operations
    for (const luaL_Reg& op : kOperations) {
        lua_pushvalue(L, meta);
        lua_pushstring(L, op.name);
        lua_pushcclosure(L, op.func, 2);
        lua_setfield(L, -2, op.name);
    }
    lua_setfield(L, meta, "__index");
    lua_pushcfunction(L, ToString);
    lua_setfield(L, meta, "__tostring");
    lua_pushliteral(L, "ByteBuffer");
    lua_setfield(L, meta, "__name");
    lua_pushliteral(L, "ByteBuffer");
    lua_setfield(L, meta, "__metatable");

    // The class table offers the same operations, called with the buffer first
    // (ByteBuffer.ReadInt(buffer)).
    lua_newtable(L);
    lua_getfield(L, meta, "__index");
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -5);
    }
    lua_pop(L, 1);
    lua_pushcfunction(L, New);
    lua_setfield(L, -2, "New");
    lua_setglobal(L, "ByteBuffer");
    lua_pop(L, 1);  // the metatable
}

void PushNative(lua_State* L, engine::Object& o) {
    ScriptByteBuffer::Push(L, static_cast<const ByteBuffer&>(o));
}

std::shared_ptr<engine::Object> ToNativeObject(lua_State* L, int index) {
    return ScriptByteBuffer::ToNative(L, index);
}

const engine::lua::CopiedClass kCopied{"ByteBuffer", Open, PushNative, ToNativeObject};
const engine::lua::CopiedClass& Copied() {
    return kCopied;
}
const int kRegistered = engine::lua::RegisterCopiedClass(kCopied);
int Registered() {
    return kRegistered;
}

}  // namespace

void ScriptByteBuffer::PushReading(lua_State* L, std::span<const uint8_t> bytes, size_t position) {
    NewReading(L, bytes, position);
}

void ScriptByteBuffer::PushReading(lua_State* L, std::span<const uint8_t> bytes, size_t position,
                                   int metatable) {
    NewReading(L, bytes, position, metatable);
}

void ScriptByteBuffer::PushMetatable(lua_State* L) {
    engine::lua::PushCopiedMetatable(L, Registered());
}

void ScriptByteBuffer::Push(lua_State* L, const ByteBuffer& buffer) {
    const std::vector<uint8_t>& bytes = buffer.ToBytes();
    if (buffer.CanRead()) {
        NewReading(L, bytes, buffer.position());
        return;
    }
    Header* h = NewWriting(L);
    if (buffer.IsClosed()) {
        h->mode = Mode::Closed;
        return;
    }
    Append(L, lua_gettop(L), h, bytes.data(), bytes.size());
}

bool ScriptByteBuffer::Is(lua_State* L, int index) {
    return engine::lua::ToCopied(L, index) == &kCopied;
}

std::shared_ptr<ByteBuffer> ScriptByteBuffer::ToNative(lua_State* L, int index) {
    if (!Is(L, index)) return nullptr;
    const auto* h = static_cast<const Header*>(lua_touserdata(L, index));
    switch (h->mode) {
        case Mode::Read:
            return std::make_shared<ByteBuffer>(std::vector<uint8_t>(h->data, h->data + h->size), h->pos);
        case Mode::Write: {
            auto b = std::make_shared<ByteBuffer>();
            b->WriteBytesWithLength({h->data, h->size});
            return b;
        }
        case Mode::Closed:
            break;
    }
    auto b = std::make_shared<ByteBuffer>();
    b->Close();
    return b;
}

void PushArgument(lua_State* L, const std::shared_ptr<ByteBuffer>& buffer) {
    if (buffer)
        ScriptByteBuffer::Push(L, *buffer);
    else
        lua_pushnil(L);
}

}  // namespace game
