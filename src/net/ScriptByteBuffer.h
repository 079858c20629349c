#pragma once
// The scripts' own form of ByteBuffer: a userdata that holds its bytes, with no native
// object behind it and no finalizer. A message handed to the scripts then costs one
// allocation of the script runtime and is collected like any script value, and the
// buffer belongs to the scripts outright. Native code and the scripts exchange buffers by
// copy: a native buffer pushed to a script arrives as a script buffer with the same
// content, position and mode, and a script buffer passed to a native operation (sending
// it, queueing it as an event) arrives there as a native copy.
//
// In the scripts: ByteBuffer.New() writes, ByteBuffer.New(bytes) reads over a copy of the
// string `bytes`; every reader and writer of ByteBuffer, with the same layouts and the
// same handling of reads past the end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "src/net/ByteBuffer.h"

struct lua_State;

namespace game {

class ScriptByteBuffer {
public:
    // A read-mode buffer over a copy of `bytes`, positioned at `position`.
    static void PushReading(lua_State* L, std::span<const uint8_t> bytes, size_t position);
    // The same with the buffers' metatable already at `metatable` (pushed by PushMetatable),
    // for a run of buffers made together.
    static void PushReading(lua_State* L, std::span<const uint8_t> bytes, size_t position, int metatable);
    static void PushMetatable(lua_State* L);
    static void Push(lua_State* L, const ByteBuffer& buffer);
    // A native copy of the script buffer at `index`; null for anything else.
    static std::shared_ptr<ByteBuffer> ToNative(lua_State* L, int index);
    static bool Is(lua_State* L, int index);
};

// A native buffer handed to a script function (LuaFunction::Invoke) as a script copy; nil
// for none.
void PushArgument(lua_State* L, const std::shared_ptr<ByteBuffer>& buffer);

}  // namespace game
