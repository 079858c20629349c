#pragma once
// The "pb" extension module: protocol buffer messages for scripts, by message type name,
// on libprotobuf's descriptor pool and dynamic messages. Each Lua state has its own pool.
//
//   pb.load(bytes)            adds a serialized FileDescriptorSet; true, or false and a message
//   pb.encode(type, table)    the message's bytes as a string
//   pb.decode(type, bytes)    a table, or nil and a message when the bytes do not parse
//   pb.clear()                forgets every loaded file
//   pb.types()                the loaded message type names, sorted
//
// Decoded tables hold the fields that are set: proto3 fields without presence are left out
// while they hold their default value; enums decode to their value names (numbers no value
// is declared for stay numbers); 64-bit integers are Lua integers (uint64 above 2^63 as the
// negative integer of the same bits).
#include <lua.hpp>

// Opens the module and leaves its table on the stack; the script host registers it with
// luaL_requiref(L, "pb", luaopen_pb, 1).
extern "C" int luaopen_pb(lua_State* L);
