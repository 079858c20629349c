// pb.decode on arbitrary bytes as one fixed message type with every kind of field.
// Besides not crashing, whatever decodes must encode again and decode to the same table.
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/text_format.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/lua/LuaPbModule.h"

namespace {

// The schema in protobuf text format, turned into a binary descriptor set at start-up. Node refers
// to itself through children, attrs and child, so a few bytes can nest messages deeply. The two
// maps cover a string key with a message value and a bool key with a fixed-width value, and server
// and zone share a oneof, so setting one clears the other. In proto3 the repeated numeric fields
// are packed by default, while a parser must accept both forms.
const char* const kFile = R"pb(
    name: "fuzz.proto"
    package: "fuzz"
    syntax: "proto3"
    enum_type {
      name: "Kind"
      value { name: "ZERO" number: 0 }
      value { name: "ONE" number: 1 }
    }
    message_type {
      name: "Node"
      field { name: "i32" number: 1 label: LABEL_OPTIONAL type: TYPE_INT32 }
      field { name: "i64" number: 2 label: LABEL_OPTIONAL type: TYPE_INT64 }
      field { name: "u32" number: 3 label: LABEL_OPTIONAL type: TYPE_UINT32 }
      field { name: "u64" number: 4 label: LABEL_OPTIONAL type: TYPE_UINT64 }
      field { name: "s32" number: 5 label: LABEL_OPTIONAL type: TYPE_SINT32 }
      field { name: "s64" number: 6 label: LABEL_OPTIONAL type: TYPE_SINT64 }
      field { name: "f32" number: 7 label: LABEL_OPTIONAL type: TYPE_FIXED32 }
      field { name: "f64" number: 8 label: LABEL_OPTIONAL type: TYPE_FIXED64 }
      field { name: "sf32" number: 9 label: LABEL_OPTIONAL type: TYPE_SFIXED32 }
      field { name: "sf64" number: 10 label: LABEL_OPTIONAL type: TYPE_SFIXED64 }
      field { name: "fl" number: 11 label: LABEL_OPTIONAL type: TYPE_FLOAT }
      field { name: "db" number: 12 label: LABEL_OPTIONAL type: TYPE_DOUBLE }
      field { name: "flag" number: 13 label: LABEL_OPTIONAL type: TYPE_BOOL }
      field { name: "text" number: 14 label: LABEL_OPTIONAL type: TYPE_STRING }
      field { name: "data" number: 15 label: LABEL_OPTIONAL type: TYPE_BYTES }
      field { name: "kind" number: 16 label: LABEL_OPTIONAL type: TYPE_ENUM type_name: ".fuzz.Kind" }
      field { name: "children" number: 17 label: LABEL_REPEATED type: TYPE_MESSAGE type_name: ".fuzz.Node" }
      field {
        name: "attrs"
        number: 18
        label: LABEL_REPEATED
        type: TYPE_MESSAGE
        type_name: ".fuzz.Node.AttrsEntry"
      }
      field { name: "packed" number: 19 label: LABEL_REPEATED type: TYPE_SINT64 }
      field { name: "names" number: 20 label: LABEL_REPEATED type: TYPE_STRING }
      field { name: "kinds" number: 21 label: LABEL_REPEATED type: TYPE_ENUM type_name: ".fuzz.Kind" }
      field {
        name: "counts"
        number: 22
        label: LABEL_REPEATED
        type: TYPE_MESSAGE
        type_name: ".fuzz.Node.CountsEntry"
      }
      field { name: "server" number: 23 label: LABEL_OPTIONAL type: TYPE_STRING oneof_index: 0 }
      field { name: "zone" number: 24 label: LABEL_OPTIONAL type: TYPE_INT32 oneof_index: 0 }
      field { name: "child" number: 25 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".fuzz.Node" }
      nested_type {
        name: "AttrsEntry"
        field { name: "key" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING }
        field { name: "value" number: 2 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".fuzz.Node" }
        options { map_entry: true }
      }
      nested_type {
        name: "CountsEntry"
        field { name: "key" number: 1 label: LABEL_OPTIONAL type: TYPE_BOOL }
        field { name: "value" number: 2 label: LABEL_OPTIONAL type: TYPE_FIXED64 }
        options { map_entry: true }
      }
      oneof_decl { name: "target" }
    }
)pb";

const char* const kCheck = R"lua(
local function same(a, b)
  if type(a) ~= type(b) then return false end
  if type(a) == 'number' then return math.type(a) == math.type(b) and (a == b or (a ~= a and b ~= b)) end
  if type(a) ~= 'table' then return a == b end
  for k, v in pairs(a) do if not same(v, b[k]) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end
return function(bytes)
  local t, err = pb.decode('fuzz.Node', bytes)
  if t == nil then
    assert(err == "pb.decode: cannot parse bytes as 'fuzz.Node'", err)
    return
  end
  local again = assert(pb.decode('fuzz.Node', pb.encode('fuzz.Node', t)))
  assert(same(t, again), 'decode, encode and decode gave another table')
end
)lua";

// One state serves all inputs, with the check function kept at stack index 1 between calls.
lua_State* L = nullptr;

// Expects the error message on top of the stack, so call it before anything else is pushed or
// popped.
void Fail(const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, lua_tostring(L, -1));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    google::protobuf::FileDescriptorSet set;
    // add_file returns a message owned by the set, so the text is parsed straight into its place
    // there.
    if (!google::protobuf::TextFormat::ParseFromString(kFile, set.add_file())) std::abort();
    const std::string bytes = set.SerializeAsString();
    L = luaL_newstate();
    luaL_openlibs(L);
    // The last argument also sets the global pb, which the check chunk uses by name. The module
    // stays on the stack for the lua_getfield below.
    luaL_requiref(L, "pb", luaopen_pb, 1);
    lua_getfield(L, -1, "load");
    lua_pushlstring(L, bytes.data(), bytes.size());
    // Two results are asked for, success at -2 and the message at -1. When the call itself throws,
    // only the error is pushed, and the short circuit keeps -2 from being read.
    if (lua_pcall(L, 1, 2, 0) != LUA_OK || !lua_toboolean(L, -2)) Fail("pb.load");
    // Clears the module and the results, so that what the next chunk returns lands at index 1.
    lua_settop(L, 0);
    if (luaL_dostring(L, kCheck) != LUA_OK) Fail("check");  // leaves the check function at index 1
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A call consumes the function it runs, so a copy is pushed and the original stays at index 1.
    lua_pushvalue(L, 1);
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    // Asking for no results leaves the stack as it was before the input, so it does not grow over
    // a long run.
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) Fail("pb.decode");
    // Collects a little after each input, so the tables of past inputs do not pile up.
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
