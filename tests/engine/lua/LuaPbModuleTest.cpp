/*
 * Checks the Lua protobuf module from both sides: scripts load descriptor sets, encode tables and
 * decode bytes, while libprotobuf with dynamic messages serves as the independent judge of the
 * wire format. The fixture runs protoc to make the descriptor sets in a temporary folder and
 * prepares a Lua state with helper functions; a test then loads the sets it needs before it names
 * a message type. Most checks travel as script text, and the string that comes back is either the
 * result or the error. The later tests cover the pool of loaded files, its separation between
 * states, and behaviour when Lua runs out of memory.
 */
#include "engine/lua/LuaPbModule.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "tests/engine/lua/LuaTestState.h"
#include "tests/support/TempDir.h"

using lua_testing::LuaState;
using testing_support::TempDir;
namespace gp = google::protobuf;

namespace {

// CLIENT_SOURCE_DIR comes from the build as a string literal, so the fixtures are found whatever
// the working directory is. The path goes unquoted into a shell command, so it must not contain
// spaces.
const std::string kFixtures = std::string(CLIENT_SOURCE_DIR) + "/tests/engine/lua/fixtures";

// Script helpers: deepeq(a, b) compares tables, number subtypes included, and names the
// first difference; show(v) prints a value.
const char* const kPrelude = R"lua(
function show(v)
  if type(v) == 'string' then return string.format('%q', v) end
  if type(v) == 'number' then return tostring(v) .. ':' .. math.type(v) end
  return tostring(v)
end
function deepeq(a, b, path)
  path = path or 'value'
  if type(a) ~= type(b) then return false, path .. ': ' .. show(a) .. ' vs ' .. show(b) end
  if type(a) ~= 'table' then
    if a == b and math.type(a) == math.type(b) then return true end
    return false, path .. ': ' .. show(a) .. ' vs ' .. show(b)
  end
  for k, v in pairs(a) do
    local ok, why = deepeq(v, b[k], path .. '[' .. show(k) .. ']')
    if not ok then return false, why end
  end
  for k, v in pairs(b) do
    if a[k] == nil then return false, path .. '[' .. show(k) .. ']: nil vs ' .. show(v) end
  end
  return true
end
function readfile(path)
  local f = assert(io.open(path, 'rb'))
  local s = f:read('a')
  f:close()
  return s
end
)lua";

// Descriptor sets made by protoc from the fixture files, in a temporary folder.
class PbTest : public ::testing::Test {
protected:
    // gtest makes a new fixture object for each test, so the descriptor sets, the folder and the
    // state are never shared between tests. A failed protoc run is a fatal failure inside SetUp,
    // and gtest then skips the test body.
    void SetUp() override {
        // With its imports included, this set also carries common.proto and loads into an empty
        // pool. The next one holds demo.proto alone, which lets a test show what happens when the
        // import is absent.
        Protoc("full.pb", "--include_imports demo.proto");
        Protoc("demo_only.pb", "demo.proto");
        Protoc("common.pb", "common.proto");
        Protoc("legacy.pb", "legacy.proto");
        Protoc("legacy_and_demo.pb", "legacy.proto demo.proto");
        // The folder argument makes protoc record this file as plain common.proto, the same name
        // as the fixture one level up. Two different files under one name are what the conflict
        // test needs.
        Protoc("other_common.pb", "-I" + kFixtures + "/other common.proto", "/other");
        Protoc("duplicate.pb", "-I" + kFixtures + "/other duplicate.proto", "/other");
        Prepare(lua);
    }

    // Writes one descriptor set under the name out. The folder is relative to the fixtures and
    // decides the import root, hence the file names stored in the set. The assertion returns from
    // this helper only, so SetUp still runs the remaining commands and several failures can be
    // reported together.
    void Protoc(const std::string& out, const std::string& args, const std::string& folder = "") {
        const std::string command =
            "protoc -I" + kFixtures + folder + " --descriptor_set_out=" + Path(out) + " " + args + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    std::string Path(const std::string& name) const { return (dir.path() / name).string(); }

    // A state needs this before Load, which calls readfile and reads DIR. SetUp prepares the
    // fixture's own state; a test that makes a second LuaState has to call it itself. DIR ends in
    // a slash so that scripts can append a bare file name.
    void Prepare(LuaState& state) const {
        ASSERT_EQ(state.Run(kPrelude), "");
        state.SetString("DIR", dir.str() + "/");
    }

    // Loads a descriptor set in the script's pool; "" on success.
    std::string Load(LuaState& state, const std::string& set) const {
        // The set name is pasted between single quotes, so it must hold no quote or backslash. The
        // test is for exactly true, so a load that returned some other truthy value would be
        // reported rather than pass as success. A missing file raises an error in readfile instead
        // of reaching pb.load.
        return state.RunString("local ok, err = pb.load(readfile(DIR .. '" + set +
                               "'))\nif ok ~= true then return tostring(err) end\nreturn ''");
    }

    // Declared before the state, so it is destroyed after it: the folder outlives the scripts that
    // read from it.
    TempDir dir;
    LuaState lua;
};

// The same descriptor set in a pool of our own: libprotobuf's side of the wire.
class NativeTypes {
public:
    // BuildFile needs the imports of a file to be in the pool already, so the set must hold them
    // and list them first, which is how protoc writes a set made with --include_imports. A file
    // that cannot be built gives null and is reported by name.
    explicit NativeTypes(const std::string& setFile) {
        gp::FileDescriptorSet set;
        std::ifstream in(setFile, std::ios::binary);
        EXPECT_TRUE(set.ParseFromIstream(&in)) << setFile;
        for (const auto& file : set.file()) EXPECT_NE(pool_.BuildFile(file), nullptr) << file.name();
    }
    // The prototype belongs to the factory; New makes a separate message that the caller owns. A
    // dynamic message depends on its factory and descriptors, so it must be destroyed before this
    // object. Type names are given without the leading dot that the script side also accepts.
    std::unique_ptr<gp::Message> FromText(const std::string& type, const std::string& text) {
        const gp::Descriptor* d = pool_.FindMessageTypeByName(type);
        EXPECT_NE(d, nullptr) << type;
        std::unique_ptr<gp::Message> msg(factory_.GetPrototype(d)->New());
        EXPECT_TRUE(gp::TextFormat::ParseFromString(text, msg.get())) << text;
        return msg;
    }
    // The type must be one the pool knows, since the descriptor goes straight to the factory.
    // Parsing here is libprotobuf's own, so bytes from the script module are judged by a reader
    // that shares no Lua code with the writer.
    std::unique_ptr<gp::Message> FromBytes(const std::string& type, const std::string& bytes) {
        std::unique_ptr<gp::Message> msg(factory_.GetPrototype(pool_.FindMessageTypeByName(type))->New());
        EXPECT_TRUE(msg->ParseFromString(bytes));
        return msg;
    }

private:
    // The order of the two members matters: the factory is destroyed first, while the descriptors
    // its prototypes refer to still exist.
    gp::DescriptorPool pool_;
    gp::DynamicMessageFactory factory_;
};

}  // namespace

TEST_F(PbTest, EveryKindOfFieldRoundTrips) {
    ASSERT_EQ(Load(lua, "full.pb"), "");
    ASSERT_EQ(Load(lua, "legacy.pb"), "");
    // A null expected means that decoding must give the input back unchanged. The other rows show
    // a normal form: color = 2 comes back as 'GREEN' while 42, which has no name, stays a number;
    // db = 3 comes back as 3.0; and fl = 0.1 comes back as the nearest 32-bit float, which pack
    // and unpack compute.
    const struct {
        const char* type;
        const char* input;
        const char* expected;  // what decode gives when it is not the input itself
    } cases[] = {
        {"demo.Scalars", "{i32 = -1}", nullptr},
        {"demo.Scalars", "{i32 = 2147483647}", nullptr},
        {"demo.Scalars", "{i32 = -2147483648}", nullptr},
        {"demo.Scalars", "{i64 = math.maxinteger}", nullptr},
        {"demo.Scalars", "{i64 = math.mininteger}", nullptr},
        {"demo.Scalars", "{u32 = 4294967295}", nullptr},
        {"demo.Scalars", "{u64 = 1 << 62}", nullptr},
        // uint64 above 2^63 travels as the negative integer of the same bits.
        {"demo.Scalars", "{u64 = -1}", nullptr},
        {"demo.Scalars", "{u64 = math.mininteger}", nullptr},
        {"demo.Scalars", "{u64 = 2.0^63}", "{u64 = math.mininteger}"},
        {"demo.Scalars", "{s32 = -123456}", nullptr},
        {"demo.Scalars", "{s64 = math.mininteger}", nullptr},
        {"demo.Scalars", "{f32 = 4294967295}", nullptr},
        {"demo.Scalars", "{f64 = -2}", nullptr},
        {"demo.Scalars", "{sf32 = -2147483648}", nullptr},
        {"demo.Scalars", "{sf64 = math.mininteger + 1}", nullptr},
        {"demo.Scalars", "{fl = 0.5}", nullptr},
        {"demo.Scalars", "{fl = -1024.75}", nullptr},
        {"demo.Scalars", "{fl = math.huge}", nullptr},
        {"demo.Scalars", "{fl = 0.1}", "{fl = string.unpack('f', string.pack('f', 0.1))}"},
        {"demo.Scalars", "{db = 0.1}", nullptr},
        {"demo.Scalars", "{db = -1e308}", nullptr},
        {"demo.Scalars", "{db = -math.huge}", nullptr},
        {"demo.Scalars", "{db = 3}", "{db = 3.0}"},
        {"demo.Scalars", "{flag = true}", nullptr},
        {"demo.Scalars", "{text = 'h\\u{E9}llo \\u{1F3AE}'}", nullptr},
        {"demo.Scalars", "{data = '\\0\\1\\255 binary'}", nullptr},
        {"demo.Scalars", "{color = 'BLUE'}", nullptr},
        {"demo.Scalars", "{color = 2}", "{color = 'GREEN'}"},
        {"demo.Scalars", "{color = 42}", nullptr},  // proto3 enums are open
        // Whole floats count as integers; 32-bit fields take either sign of a bit pattern.
        {"demo.Scalars", "{i64 = 3.0}", "{i64 = 3}"},
        {"demo.Scalars", "{i32 = 0xffffffff}", "{i32 = -1}"},
        {"demo.Scalars", "{u32 = -1}", "{u32 = 4294967295}"},
        // Defaults of fields without presence are not on the wire; optional ones are.
        {"demo.Scalars", "{i32 = 0, text = '', flag = false, color = 'COLOR_NONE', db = 0}", "{}"},
        {"demo.Scalars", "{maybe = 0}", nullptr},
        {"demo.Scalars",
         "{i32 = 1, i64 = 2, u32 = 3, u64 = 4, s32 = -5, s64 = -6, f32 = 7, f64 = 8, sf32 = -9, sf64 = -10,"
         " fl = 11.5, db = 12.25, flag = true, text = 'x', data = 'y', color = 'RED', maybe = 17}",
         nullptr},
        {"demo.Login", "{account = 'ann', player_id = 1 << 40, device = {model = 'pixel', memory = 4096}}",
         nullptr},
        {"demo.Login", "{device = {}}", nullptr},
        {"demo.Login", "{tags = {'a', 'b', ''}, scores = {1, -1, 300000}, colors = {'RED', 'BLUE', 'RED'}}",
         nullptr},
        {"demo.Login", "{weights = {0.5, -2.0}, ids = {1, -1, math.mininteger}}", nullptr},
        {"demo.Login", "{tags = {}}", "{}"},
        {"demo.Login", "{items = {{id = 1, count = 2, name = 'sword'}, {id = 2}, {}}}", nullptr},
        {"demo.Login", "{counters = {gold = 100, gems = -5, [''] = 0}}", nullptr},
        {"demo.Login", "{inventory = {[math.maxinteger] = {id = 9}, [-3] = {name = 'x'}, [0] = {}}}",
         nullptr},
        {"demo.Login", "{switches = {[true] = 'on', [false] = 'off'}}", nullptr},
        {"demo.Login", "{server = 'eu-1'}", nullptr},
        {"demo.Login", "{zone = 0}", nullptr},
        {"demo.Login", "{parent = {parent = {account = 'grandparent', tags = {'old'}}}}", nullptr},
        {".demo.Login", "{account = 'leading dot'}", nullptr},
        {"demo.Login.Device", "{model = 'nested type'}", nullptr},
        {"common.Item", "{id = 1, count = 4294967295, name = 'shield'}", nullptr},
        {"legacy.Soldier",
         "{name = 'Rex', hp = 0, rank = 'CAPTAIN', medals = {1, -2}, badge = {level = 3}, ranks = "
         "{'PRIVATE'}}",
         nullptr},
        {"legacy.Soldier", "{name = 'Rex'}", nullptr},  // unset proto2 fields stay unset
        {"legacy.Soldier", "{name = '', rank = 5}", "{name = '', rank = 'CAPTAIN'}"},
    };
    for (const auto& c : cases) {
        // The input text is pasted a second time for want instead of reusing the variable. The two
        // are separate tables, so an encode that changed its argument could not change the
        // expectation along with it.
        const std::string code = std::string("local input = ") + c.input +
                                 "\nlocal want = " + (c.expected ? c.expected : c.input) +
                                 "\nlocal bytes = pb.encode('" + c.type + "', input)" +
                                 "\nlocal got, err = pb.decode('" + c.type + "', bytes)" +
                                 "\nassert(got, err)\nassert(deepeq(got, want))";
        // An empty result means that the script ran to its end. Decoding is asserted before the
        // comparison, so a refused message shows the module's error and not a difference against
        // nil.
        EXPECT_EQ(lua.Run(code), "") << c.type << " " << c.input;
    }
}

TEST_F(PbTest, BytesMatchTheWireFormat) {
    ASSERT_EQ(Load(lua, "full.pb"), "");
    // The encoding examples everybody knows, and maps written in key order.
    EXPECT_EQ(lua.RunString("return pb.encode('common.Item', {id = 150})"), "\x08\x96\x01");
    // The tag is the field number times 8 plus the wire type: field 3 with type 2 gives 26, or
    // 0x1a. The length 7 and the text follow.
    EXPECT_EQ(lua.RunString("return pb.encode('common.Item', {name = 'testing'})"), "\x1a\x07testing");
    // A negative int32 is widened to 64 bits before it is written as a varint, so -1 takes ten
    // bytes after the tag: nine of 0xff and a final 0x01.
    EXPECT_EQ(lua.RunString("return pb.encode('common.Item', {id = -1})"),
              "\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01");
    // Repeated numbers are packed behind a single tag and a byte length. 3 takes one byte; 270 is
    // 2 * 128 + 14, so it becomes 0x8e and 0x02, which makes three bytes in total.
    EXPECT_EQ(lua.RunString("return pb.encode('demo.Login', {scores = {3, 270}})"),
              std::string("\x2a\x03\x03\x8e\x02"));
    // A map is written as repeated entries with the key as field 1 and the value as field 2. The
    // table lists b first and the bytes start with a, so the output does not depend on Lua's table
    // order. The expected literal is split because in one piece the letter a after \x01 would be
    // read as another hex digit.
    EXPECT_EQ(lua.RunString("return pb.encode('demo.Login', {counters = {b = 2, a = 1}})"),
              std::string("\x42\x05\x0a\x01"
                          "a\x10\x01"
                          "\x42\x05\x0a\x01"
                          "b\x10\x02"));
    // sint32 uses zigzag, which maps -1 to 1, so one byte is enough. sfixed32 writes four bytes
    // with the lowest first, so -2 becomes fe ff ff ff.
    EXPECT_EQ(lua.RunString("return pb.encode('demo.Scalars', {s32 = -1, sf32 = -2})"),
              std::string("\x28\x01\x4d\xfe\xff\xff\xff"));
    EXPECT_EQ(lua.RunString("return pb.encode('demo.Scalars', {})"), "");
}

TEST_F(PbTest, DecodesWhatLibprotobufEncodes) {
    ASSERT_EQ(Load(lua, "full.pb"), "");
    NativeTypes native(Path("full.pb"));
    // One message written twice, for libprotobuf and for Lua. The notations differ in places: the
    // largest uint64 is -1 in Lua, and the octal escapes 303 251 in the text are the two UTF-8
    // bytes of U+00E9.
    const struct {
        const char* type;
        const char* text;  // libprotobuf's text format
        const char* table;
    } cases[] = {
        {"demo.Scalars",
         "i32: -7 i64: -9000000000 u32: 4000000000 u64: 18446744073709551615 s32: -1 s64: 5 f32: 1 f64: 2"
         " sf32: -3 sf64: -4 fl: 1.5 db: -0.25 flag: true text: \"caf\\303\\251\" data: \"\\000\\377\""
         " color: GREEN maybe: 0",
         "{i32 = -7, i64 = -9000000000, u32 = 4000000000, u64 = -1, s32 = -1, s64 = 5, f32 = 1, f64 = 2,"
         " sf32 = -3, sf64 = -4, fl = 1.5, db = -0.25, flag = true, text = 'caf\\u{E9}', data = '\\0\\255',"
         " color = 'GREEN', maybe = 0}"},
        {"demo.Login",
         "account: \"bob\" device { model: \"tab\" } tags: \"x\" tags: \"y\" scores: [1, 2] colors: [RED, "
         "BLUE]"
         " items { id: 5 } items { name: \"n\" } counters { key: \"k\" value: 3 }"
         " inventory { key: -8 value { count: 1 } } switches { key: true value: \"t\" } zone: 4"
         " parent { player_id: 77 }",
         "{account = 'bob', device = {model = 'tab'}, tags = {'x', 'y'}, scores = {1, 2}, colors = {'RED', "
         "'BLUE'},"
         " items = {{id = 5}, {name = 'n'}}, counters = {k = 3}, inventory = {[-8] = {count = 1}},"
         " switches = {[true] = 't'}, zone = 4, parent = {player_id = 77}}"},
        // A map entry without its value decodes to the value's default.
        {"demo.Login", "counters { key: \"empty\" } inventory { key: 1 }",
         "{counters = {empty = 0}, inventory = {[1] = {}}}"},
    };
    for (const auto& c : cases) {
        std::string bytes;
        ASSERT_TRUE(native.FromText(c.type, c.text)->SerializeToString(&bytes));
        // The bytes go in through a global and not through the script source, because they can
        // contain zeros, quotes and line breaks that would need escaping in a literal.
        lua.SetString("wire", bytes);
        EXPECT_EQ(lua.Run(std::string("local got = assert(pb.decode('") + c.type +
                          "', wire))\nassert(deepeq(got, " + c.table + "))"),
                  "")
            << c.text;
    }
}

TEST_F(PbTest, LibprotobufReadsWhatScriptsEncode) {
    ASSERT_EQ(Load(lua, "full.pb"), "");
    NativeTypes native(Path("full.pb"));
    // The input mixes the accepted forms on purpose: colors holds a name and the number 3, which
    // libprotobuf must read as BLUE, and the -1 in ids must arrive as 18446744073709551615.
    const std::string bytes = lua.RunString(
        "return pb.encode('demo.Login', {account = 'eve', player_id = -1, device = {memory = 2},"
        " tags = {'a', 'b'}, colors = {'GREEN', 3}, items = {{id = 1}}, counters = {x = 1, y = 2},"
        " inventory = {[10] = {name = 'ten'}}, switches = {[false] = 'f'}, server = 's',"
        " parent = {account = 'p'}, ids = {-1}})");
    // A failing script yields text that starts with 'error:'. Catching it here shows the Lua
    // message; otherwise that text would be parsed as a message and give a confusing difference.
    ASSERT_EQ(bytes.rfind("error:", 0), std::string::npos) << bytes;
    auto expected = native.FromText(
        "demo.Login",
        "account: \"eve\" player_id: -1 device { memory: 2 } tags: [\"a\", \"b\"] colors: [GREEN, BLUE]"
        " items { id: 1 } counters { key: \"x\" value: 1 } counters { key: \"y\" value: 2 }"
        " inventory { key: 10 value { name: \"ten\" } } switches { key: false value: \"f\" } server: \"s\""
        " parent { account: \"p\" } ids: 18446744073709551615");
    auto got = native.FromBytes("demo.Login", bytes);
    std::string diff;
    // Messages are compared field by field and not as bytes, so the test does not depend on both
    // encoders choosing the same field order. The report string has to be set before Compare,
    // which fills it.
    gp::util::MessageDifferencer differencer;
    differencer.ReportDifferencesToString(&diff);
    EXPECT_TRUE(differencer.Compare(*expected, *got)) << diff;
}

TEST_F(PbTest, EncodeRefusesWhatDoesNotFitTheMessage) {
    ASSERT_EQ(Load(lua, "full.pb"), "");
    ASSERT_EQ(Load(lua, "legacy.pb"), "");
    // The range rows sit just outside the limits. A uint32 field accepts negative numbers down to
    // -2147483648, so -2147483649 is the first one refused. 2^63 is too large for int64 but fits
    // uint64, whose first refused power is 2^64. For nested values the message gives the path from
    // the outermost message, with list positions counted from 1, as in parent.items[2].id.
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"pb.encode('demo.Nope', {})", "pb.encode: unknown message type 'demo.Nope'"},
        {"pb.encode('.demo.Nope', {})", "pb.encode: unknown message type '.demo.Nope'"},
        {"pb.encode('demo.Color', {})", "pb.encode: unknown message type 'demo.Color'"},
        {"pb.encode('demo.Scalars', {nope = 1})", "pb.encode: message 'demo.Scalars' has no field 'nope'"},
        {"pb.encode('demo.Login', {device = {cpu = 1}})",
         "pb.encode: message 'demo.Login.Device' has no field 'cpu'"},
        {"pb.encode('demo.Scalars', {5})",
         "pb.encode: message 'demo.Scalars' has a key of type number (field names are strings)"},
        {"pb.encode('demo.Scalars', {i32 = '5'})",
         "pb.encode: field 'i32' of 'demo.Scalars' expects int32, got string"},
        {"pb.encode('demo.Scalars', {i32 = 1.5})",
         "pb.encode: field 'i32' of 'demo.Scalars' expects int32, got 1.5 (no integer representation)"},
        {"pb.encode('demo.Scalars', {i32 = 4294967296})",
         "pb.encode: field 'i32' of 'demo.Scalars' expects int32, got 4294967296 (out of range)"},
        {"pb.encode('demo.Scalars', {u32 = -2147483649})",
         "pb.encode: field 'u32' of 'demo.Scalars' expects uint32, got -2147483649 (out of range)"},
        {"pb.encode('demo.Scalars', {i64 = 2^63})",
         "pb.encode: field 'i64' of 'demo.Scalars' expects int64, got 9.2233720368547758e+18 (out of range)"},
        {"pb.encode('demo.Scalars', {u64 = 2^64})",
         "pb.encode: field 'u64' of 'demo.Scalars' expects uint64, got 1.8446744073709552e+19 (out of "
         "range)"},
        {"pb.encode('demo.Scalars', {sf64 = math.huge})",
         "pb.encode: field 'sf64' of 'demo.Scalars' expects sfixed64, got inf (no integer representation)"},
        {"pb.encode('demo.Scalars', {fl = 1e300})",
         "pb.encode: field 'fl' of 'demo.Scalars' expects float, got 1.0000000000000001e+300 (out of range)"},
        {"pb.encode('demo.Scalars', {db = '1'})",
         "pb.encode: field 'db' of 'demo.Scalars' expects double, got string"},
        {"pb.encode('demo.Scalars', {flag = 1})",
         "pb.encode: field 'flag' of 'demo.Scalars' expects bool, got number"},
        {"pb.encode('demo.Scalars', {text = 5})",
         "pb.encode: field 'text' of 'demo.Scalars' expects string, got number"},
        {"pb.encode('demo.Scalars', {text = '\\xff'})",
         "pb.encode: field 'text' of 'demo.Scalars' expects string, got bytes that are not UTF-8 text"},
        {"pb.encode('demo.Scalars', {data = true})",
         "pb.encode: field 'data' of 'demo.Scalars' expects bytes, got boolean"},
        {"pb.encode('demo.Scalars', {color = 'PURPLE'})",
         "pb.encode: field 'color' of 'demo.Scalars' expects a demo.Color value, got 'PURPLE'"},
        {"pb.encode('demo.Scalars', {color = {}})",
         "pb.encode: field 'color' of 'demo.Scalars' expects a demo.Color name or number, got table"},
        {"pb.encode('demo.Login', {device = 'x'})",
         "pb.encode: field 'device' of 'demo.Login' expects a table (demo.Login.Device), got string"},
        {"pb.encode('demo.Login', {device = {memory = 'lots'}})",
         "pb.encode: field 'device.memory' of 'demo.Login' expects int32, got string"},
        {"pb.encode('demo.Login', {tags = 'a'})",
         "pb.encode: field 'tags' of 'demo.Login' expects a list (table with keys 1..n), got string"},
        {"pb.encode('demo.Login', {tags = {'a', 2}})",
         "pb.encode: field 'tags[2]' of 'demo.Login' expects string, got number"},
        {"pb.encode('demo.Login', {tags = {x = 'a'}})",
         "pb.encode: field 'tags' of 'demo.Login' expects a list (table with keys 1..n), got other keys"},
        {"pb.encode('demo.Login', {parent = {items = {{}, {id = 'x'}}}})",
         "pb.encode: field 'parent.items[2].id' of 'demo.Login' expects int32, got string"},
        {"pb.encode('demo.Login', {counters = 1})",
         "pb.encode: field 'counters' of 'demo.Login' expects a table (map<string, int32>), got number"},
        {"pb.encode('demo.Login', {counters = {gold = 'many'}})",
         "pb.encode: field 'counters[gold]' of 'demo.Login' expects int32, got string"},
        {"pb.encode('demo.Login', {counters = {[1] = 5}})",
         "pb.encode: key of field 'counters[1]' of 'demo.Login' expects string, got number"},
        {"pb.encode('demo.Login', {inventory = {[1.5] = {}}})",
         "pb.encode: key of field 'inventory[1.5]' of 'demo.Login' expects int64, got 1.5 (no integer "
         "representation)"},
        {"pb.encode('demo.Login', {server = 'a', zone = 1})", "only one of oneof 'target' may be"},
        {"local t = {}; t.parent = t; pb.encode('demo.Login', t)",
         "pb.encode: 'demo.Login' nests messages deeper than 100 (does a table contain itself?)"},
        {"pb.encode('legacy.Soldier', {hp = 1})", "pb.encode: 'legacy.Soldier' misses required fields: name"},
        {"pb.encode('legacy.Soldier', {name = 'x', rank = 3})",
         "pb.encode: field 'rank' of 'legacy.Soldier' expects a legacy.Rank value, got 3"},
        {"pb.encode('demo.Login')", "bad argument #2 to 'encode' (table expected, got no value)"},
        {"pb.encode(nil, {})", "bad argument #1 to 'encode' (string expected, got nil)"},
    };
    for (const auto& c : cases) {
        // The pcall turns the expected error into a returned string. If encode accepts the input,
        // the script returns 'no error', which matches none of the messages.
        const std::string result = lua.RunString(std::string("local ok, err = pcall(function() ") + c.call +
                                                 " end)\nreturn ok and 'no error' or tostring(err)");
        // A search is used and not equality, because the error starts with the position of the
        // calling line and the oneof row lists just a part of its message.
        EXPECT_NE(result.find(c.message), std::string::npos) << c.call << "\n  gave: " << result;
    }
    // The error points at the script line that called encode.
    EXPECT_EQ(
        lua.RunString("local ok, err = pcall(function()\n\n  pb.encode('demo.Nope', {})\nend)\nreturn err"),
        "[string \"local ok, err = pcall(function()...\"]:3: pb.encode: unknown message type 'demo.Nope'");
}

TEST_F(PbTest, DecodeOfBadBytesGivesNilAndAMessage) {
    ASSERT_EQ(Load(lua, "full.pb"), "");
    ASSERT_EQ(Load(lua, "legacy.pb"), "");
    // bytes is pasted as a Lua expression, so a row can also build its input with rep. In the row
    // for a length beyond its parent, 6a 03 opens field 13 with three bytes, and inside them 6a 05
    // announces five more while one byte is left.
    const struct {
        const char* type;
        const char* bytes;  // a Lua string literal
    } cases[] = {
        {"demo.Login", "'\\xff'"},
        {"demo.Login", "'\\x0a\\xff\\xff\\xff\\xff\\x0f'"},  // a 4 GiB length prefix
        {"demo.Login", "'\\x0a\\x80\\x80\\x80\\x80\\x80\\x80\\x80\\x80\\x01'"},
        {"demo.Login", "'\\x0a\\x05ab'"},                           // truncated string
        {"demo.Login", "'\\x10'"},                                  // truncated varint
        {"demo.Login", "'\\x10' .. ('\\x80'):rep(11) .. '\\x01'"},  // varint too long
        {"demo.Login", "'\\x0f'"},                                  // wire type 7
        {"demo.Login", "'\\x00\\x01'"},                             // field number 0
        {"demo.Login", "'\\x0c'"},                                  // end of a group never started
        {"demo.Login", "'\\x0a\\x01\\xff'"},                        // a proto3 string that is not UTF-8
        {"demo.Login", "'\\x6a\\x03\\x6a\\x05\\x00'"},              // nested length beyond its parent
        {"legacy.Soldier", "''"},                                   // a required field missing
        {"legacy.Soldier", "'\\x10\\x01'"},
    };
    for (const auto& c : cases) {
        // Bad input is a return value and not an error: the script would fail on an error raised
        // by decode, and the assert fails if a table comes back. The message names the type but
        // not the position of the damage, so one expected text serves all rows.
        EXPECT_EQ(lua.RunString(std::string("local t, err = pb.decode('") + c.type + "', " + c.bytes +
                                ")\nassert(t == nil, 'decoded')\nreturn err"),
                  std::string("pb.decode: cannot parse bytes as '") + c.type + "'")
            << c.bytes;
    }
    // A type that is not loaded is a mistake of the script and raises an error, unlike bad bytes.
    // Here decode is called directly by pcall, which has no source line, so the message carries no
    // position and can be compared whole.
    EXPECT_EQ(lua.RunString("local ok, err = pcall(pb.decode, 'demo.Nope', '')\nreturn err"),
              "pb.decode: unknown message type 'demo.Nope'");
    EXPECT_NE(lua.RunString("local ok, err = pcall(function() pb.decode('demo.Login') end)\nreturn err")
                  .find("bad argument #2 to 'decode' (string expected, got no value)"),
              std::string::npos);
}

// The random numbers come from a fixed seed, so a failure repeats with the same label. The seed
// stays below 2^31, which keeps the product within Lua's 64-bit integers. A changed byte can still
// leave a valid message, and prefix 0 is a valid empty one, so the check accepts either a table or
// the exact refusal.
TEST_F(PbTest, DecodeSurvivesTruncatedRandomAndDeepInput) {
    // For the depth script further down, nested wraps a leaf in field 13 again and again:
    // nested(1) is 6a 06 followed by the six bytes 0a 04 leaf. Its varint helper writes the low
    // seven bits first, so 300 becomes ac 02. The exact limit is searched for and not written
    // down; the test just insists on at least 90 levels.
    ASSERT_EQ(Load(lua, "full.pb"), "");
    // Every prefix of a rich message, then the message with bytes flipped, then noise:
    // each gives a table or nil and a message, never an error or a crash.
    EXPECT_EQ(lua.Run(R"lua(
        local full = pb.encode('demo.Login', {account = 'a', device = {model = 'm', memory = 1},
            tags = {'t1', 't2'}, scores = {1, 2, 3}, items = {{id = 1, name = 'n'}}, counters = {k = 1},
            inventory = {[5] = {id = 5}}, switches = {[true] = 'y'}, server = 's',
            parent = {parent = {account = 'deep'}}, weights = {1.5}, ids = {-1}})
        local function check(bytes, what)
            local ok, t, err = pcall(pb.decode, 'demo.Login', bytes)
            assert(ok, what .. ': raised ' .. tostring(t))
            assert(type(t) == 'table' or (t == nil and err == "pb.decode: cannot parse bytes as 'demo.Login'"),
                   what)
        end
        for n = 0, #full do check(full:sub(1, n), 'prefix ' .. n) end
        local seed = 12345
        local function random(n)
            seed = (seed * 1103515245 + 12345) % 2147483648
            return seed % n
        end
        for i = 1, 3000 do
            local pos = random(#full) + 1
            local flipped = full:sub(1, pos - 1) .. string.char(random(256)) .. full:sub(pos + 1)
            check(flipped, 'flip ' .. i)
        end
        for i = 1, 2000 do
            local bytes = {}
            for k = 1, random(40) do bytes[k] = string.char(random(256)) end
            check(table.concat(bytes), 'noise ' .. i)
        end
    )lua"),
              "");
    // Nesting up to libprotobuf's recursion limit decodes, and what decodes encodes again;
    // one level more is refused.
    EXPECT_EQ(lua.Run(R"lua(
        local function varint(n)
            local s = ''
            while n >= 128 do s = s .. string.char(n % 128 + 128); n = n // 128 end
            return s .. string.char(n)
        end
        local function nested(depth)
            local b = '\x0a\x04leaf'
            for i = 1, depth do b = '\x6a' .. varint(#b) .. b end
            return b
        end
        local deepest = 0
        while pb.decode('demo.Login', nested(deepest + 1)) do deepest = deepest + 1 end
        assert(deepest >= 90, 'only ' .. deepest .. ' levels decode')
        local t = assert(pb.decode('demo.Login', nested(deepest)))
        assert(pb.encode('demo.Login', t) == nested(deepest))
        for i = 1, deepest do t = t.parent end
        assert(t.account == 'leaf')
        local none, err = pb.decode('demo.Login', nested(deepest + 1))
        assert(none == nil and err == "pb.decode: cannot parse bytes as 'demo.Login'")
        assert(pb.decode('demo.Login', nested(5000)) == nil)
    )lua"),
              "");
}

TEST_F(PbTest, LoadAddsFilesAndRefusesWhatIsNotADescriptorSet) {
    EXPECT_EQ(lua.RunString("return table.concat(pb.types(), ' ')"), "");
    EXPECT_EQ(Load(lua, "full.pb"), "");
    EXPECT_EQ(Load(lua, "full.pb"), "");  // again: harmless
    // The list is sorted and includes nested messages. The enum demo.Color and the entry types
    // that protobuf generates for map fields do not appear in it.
    EXPECT_EQ(lua.RunString("return table.concat(pb.types(), ' ')"),
              "common.Item demo.Login demo.Login.Device demo.Scalars");
    // These inputs fail at different stages. An empty string is a valid protobuf message with no
    // files. The encoded Login has a string in field 1, the number that a descriptor set uses for
    // its files, so that text is taken for a file and has to be refused as one.
    const char* notSets[] = {
        "''",
        "'hello world'",
        "'\\xff\\xff'",
        "pb.encode('demo.Login', {account = 'not a descriptor set'})",
        "pb.encode('common.Item', {id = 3})",
    };
    for (const char* bytes : notSets) {
        // The assert wants exactly false, so a load that returned nil or raised an error would
        // fail here. The pattern checks just the start of the message, since the wording differs
        // between the inputs.
        EXPECT_EQ(
            lua.RunString(std::string("local ok, err = pb.load(") + bytes +
                          ")\nassert(ok == false)\nreturn err:match('^pb%.load: ') and 'refused' or err"),
            "refused")
            << bytes;
    }
    EXPECT_EQ(lua.RunString("return select(2, pb.load('hello world'))"),
              "pb.load: bytes are not a FileDescriptorSet");
    EXPECT_EQ(lua.RunString("return select(2, pb.load(''))"), "pb.load: the descriptor set holds no files");
    // A wrong argument type raises an error, while bad contents return false and a message.
    // Scripts therefore need pcall for the first case only.
    EXPECT_NE(lua.RunString("local ok, err = pcall(function() pb.load({}) end)\nreturn err")
                  .find("bad argument #1 to 'load'"),
              std::string::npos);
    // The types loaded before still work.
    EXPECT_EQ(lua.RunString("return pb.encode('common.Item', {id = 150})"), "\x08\x96\x01");
}

TEST_F(PbTest, ImportsMustBeLoadedFirstOrComeInTheSet) {
    // The text after the file name comes from libprotobuf, so the test fixes only the module's own
    // prefix and asks that the missing import is mentioned somewhere.
    const std::string missing = Load(lua, "demo_only.pb");
    EXPECT_EQ(missing.rfind("pb.load: cannot add 'demo.proto': ", 0), 0u) << missing;
    EXPECT_NE(missing.find("common.proto"), std::string::npos) << missing;
    EXPECT_EQ(lua.RunString("return table.concat(pb.types(), ' ')"), "");
    // The same bytes that were refused a moment ago load once the import is there, so the failed
    // attempt left nothing behind under the name demo.proto.
    EXPECT_EQ(Load(lua, "common.pb"), "");
    EXPECT_EQ(Load(lua, "demo_only.pb"), "");
    EXPECT_EQ(lua.Run("assert(pb.decode('demo.Login', pb.encode('demo.Login', {items = {{id = "
                      "1}}})).items[1].id == 1)"),
              "");
}

TEST_F(PbTest, ARefusedSetLeavesThePoolAsItWas) {
    ASSERT_EQ(Load(lua, "common.pb"), "");
    // The set holds legacy.proto, which builds, then demo.proto, which needs common.proto:
    // where that is missing the set is refused as a whole.
    LuaState fresh;
    // SetUp prepared just the fixture's own state, so this one still lacks readfile and DIR.
    Prepare(fresh);
    EXPECT_NE(Load(fresh, "legacy_and_demo.pb"), "");
    EXPECT_EQ(fresh.RunString("return table.concat(pb.types(), ' ')"), "");
    // legacy.proto comes first in the set and builds without help, so a loader that added files
    // one by one would leave it behind. The error shows that encode cannot see it either, not
    // merely that the list of types omits it.
    EXPECT_EQ(fresh.RunString("local ok, err = pcall(pb.encode, 'legacy.Soldier', {name = 'x'})\nreturn err"),
              "pb.encode: unknown message type 'legacy.Soldier'");
    // With its import present the same set loads.
    EXPECT_EQ(Load(lua, "legacy_and_demo.pb"), "");
    EXPECT_EQ(lua.RunString("return table.concat(pb.types(), ' ')"),
              "common.Item demo.Login demo.Login.Device demo.Scalars legacy.Soldier legacy.Soldier.Badge");

    // A file under a loaded name with other content, and a new file defining a loaded
    // type, are conflicts; what was loaded keeps working.
    const std::string sameName = Load(lua, "other_common.pb");
    EXPECT_EQ(sameName.rfind("pb.load: cannot add 'common.proto': ", 0), 0u) << sameName;
    const std::string sameType = Load(lua, "duplicate.pb");
    EXPECT_EQ(sameType.rfind("pb.load: cannot add 'duplicate.proto': ", 0), 0u) << sameType;
    // duplicate.proto has a new file name, so the conflict can come only from the type inside it,
    // and the message has to name that type.
    EXPECT_NE(sameType.find("common.Item"), std::string::npos) << sameType;
    // Item still encodes 150 as a number, so neither refused file replaced the definition that was
    // loaded first.
    EXPECT_EQ(lua.RunString("return pb.encode('common.Item', {id = 150})"), "\x08\x96\x01");
    EXPECT_EQ(
        lua.Run("assert(pb.decode('legacy.Soldier', pb.encode('legacy.Soldier', {name = 'x'})).name == 'x')"),
        "");
}

TEST_F(PbTest, ClearForgetsEveryFile) {
    ASSERT_EQ(Load(lua, "full.pb"), "");
    // The bytes are made before pb.clear because encode no longer knows the type afterwards. They
    // are valid, so the later decode error can come only from the forgotten type.
    EXPECT_EQ(lua.Run(R"lua(
        local bytes = pb.encode('common.Item', {id = 1})
        pb.clear()
        assert(#pb.types() == 0)
        local ok, err = pcall(pb.encode, 'common.Item', {id = 1})
        assert(not ok and err == "pb.encode: unknown message type 'common.Item'", err)
        ok, err = pcall(pb.decode, 'common.Item', bytes)
        assert(not ok and err == "pb.decode: unknown message type 'common.Item'", err)
    )lua"),
              "");
    // Other content under the same file name loads once the first is forgotten.
    EXPECT_EQ(Load(lua, "other_common.pb"), "");
    // This common.Item has a text id, while the first definition takes a number and would refuse
    // the string. The round trip therefore proves that the new definition is in use.
    EXPECT_EQ(
        lua.Run(
            "assert(pb.decode('common.Item', pb.encode('common.Item', {id = 'text id'})).id == 'text id')"),
        "");
}

TEST_F(PbTest, EachLuaStateHasItsOwnPool) {
    LuaState other;
    Prepare(other);
    // The two states get different sets, so a pool shared between them would show up as foreign
    // names in either list of types.
    ASSERT_EQ(Load(lua, "full.pb"), "");
    ASSERT_EQ(Load(other, "legacy.pb"), "");
    EXPECT_EQ(lua.RunString("return table.concat(pb.types(), ' ')"),
              "common.Item demo.Login demo.Login.Device demo.Scalars");
    EXPECT_EQ(other.RunString("return table.concat(pb.types(), ' ')"), "legacy.Soldier legacy.Soldier.Badge");
    EXPECT_EQ(other.RunString("local ok, err = pcall(pb.encode, 'common.Item', {})\nreturn err"),
              "pb.encode: unknown message type 'common.Item'");
    // Clearing one leaves the other; closing one leaves the other.
    EXPECT_EQ(other.Run("pb.clear()"), "");
    EXPECT_EQ(lua.RunString("return pb.encode('common.Item', {id = 150})"), "\x08\x96\x01");
    // Closing goes further than clearing, since it ends the whole state. The encode that follows
    // would fail if the pools shared something that is torn down with it.
    other.Close();
    EXPECT_EQ(lua.RunString("return pb.encode('common.Item', {id = 150})"), "\x08\x96\x01");
    // Opening the module again in the same state shares that state's pool.
    luaL_requiref(lua.get(), "pb2", luaopen_pb, 1);
    // luaL_requiref leaves the module on the stack as well as setting the global, so the stack is
    // emptied again.
    lua_settop(lua.get(), 0);
    // pb2 encodes without a load of its own. With a new pool for each opening, common.Item would
    // be unknown here.
    EXPECT_EQ(lua.RunString("return pb2.encode('common.Item', {id = 150})"), "\x08\x96\x01");
}

namespace {

// A Lua allocator that refuses to grow anything once its allowance of allocations is
// spent (shrinking always works, as Lua requires).
struct Allowance {
    long left = -1;  // negative: no limit
};

// Follows Lua's allocator contract: a new size of 0 frees the block, and a null return means
// failure with the old block left as it was. With left = 2, two requests for new or larger blocks
// succeed and the third is refused. The count then stays at 0, so the retry that Lua makes after
// an emergency collection is refused too.
void* LimitedAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* allowance = static_cast<Allowance*>(ud);
    if (nsize == 0) {
        std::free(ptr);
        return nullptr;
    }
    // For a null ptr Lua passes the kind of object in osize and not a size, so the pointer has to
    // be tested first. Otherwise a small new block could be taken for a shrinking one and escape
    // the limit.
    if (ptr && nsize <= osize) return std::realloc(ptr, nsize);
    if (allowance->left == 0) return nullptr;
    if (allowance->left > 0) --allowance->left;
    return std::realloc(ptr, nsize);
}

}  // namespace

// Lua's memory errors unwind through the module's functions; nothing may leak or break
// (the address sanitizer build checks the leaks), and the state stays usable.
TEST_F(PbTest, RunningOutOfLuaMemoryIsALuaErrorAndTheStateGoesOn) {
    // Starts without a limit so that the setup below can succeed. The state keeps a pointer to it,
    // so it has to live until lua_close.
    Allowance allowance;
    // The limit needs its own allocator, so this test opens a plain state and takes only the
    // folder with the descriptor sets from the fixture.
    lua_State* L = lua_newstate(LimitedAlloc, &allowance);
    luaL_openlibs(L);
    luaL_requiref(L, "pb", luaopen_pb, 1);
    lua_settop(L, 0);
    // SET first holds the path; the script then replaces it with the contents of the file. The
    // calls under test can so pass the bytes to pb.load without allocating for file access.
    lua_pushstring(L, (dir.str() + "/full.pb").c_str());
    lua_setglobal(L, "SET");
    ASSERT_EQ(
        luaL_dostring(L,
                      "local f = assert(io.open(SET, 'rb')); SET = f:read('a'); f:close()\n"
                      "assert(pb.load(SET))\n"
                      "VALUE = {account = 'a', device = {model = 'm'}, tags = {'x', 'y'}, items = {{id = 1}},"
                      " counters = {k = 1}, inventory = {[3] = {name = 'n'}}, parent = {zone = 2}}\n"
                      "WIRE = pb.encode('demo.Login', VALUE)"),
        LUA_OK);
    // The first four calls succeed when they have enough memory. The last has encode refuse
    // account = 1 inside the script's own pcall, so the chunk itself still ends with LUA_OK once
    // memory suffices, and the path that builds an error message is exercised as well.
    const char* const calls[] = {
        "return pb.decode('demo.Login', WIRE)",
        "return pb.encode('demo.Login', VALUE)",
        "return pb.load(SET)",
        "return pb.types()",
        "return pcall(pb.encode, 'demo.Login', {account = 1})",
    };
    for (const char* call : calls) {
        // Compiled once, before a limit applies, so the counted allocations belong to running the
        // call and not to parsing it.
        ASSERT_EQ(luaL_loadstring(L, call), LUA_OK);
        const int chunk = lua_gettop(L);
        bool succeeded = false;
        int failures = 0;
        // Moves the point of failure forward by one: n = 0 refuses the first growing request, n =
        // 1 the second, and so on until the call gets through. The upper bound ends the loop if a
        // call never succeeds.
        for (long n = 0; n < 20000 && !succeeded; ++n) {
            // lua_pcall removes the function it runs, so it gets a copy and the compiled chunk
            // stays in its slot for the next attempt.
            lua_pushvalue(L, chunk);
            allowance.left = n;
            const int status = lua_pcall(L, 0, 1, 0);
            // The limit is lifted straight after the call, because the failure report and the
            // collection below use the same state and must not run out of memory themselves.
            allowance.left = -1;
            if (status == LUA_OK) {
                succeeded = true;
            } else {
                ++failures;
                // Another status would mean that the module turned a memory failure into an
                // ordinary error, or that a half-finished call upset a later step.
                EXPECT_EQ(status, LUA_ERRMEM)
                    << call << " with " << n << " allocations: " << lua_tostring(L, -1);
            }
            // Drops the result or the error message but keeps the chunk. The full collection then
            // clears what the broken attempt left behind, so garbage does not pile up over many
            // attempts.
            lua_settop(L, chunk);
            lua_gc(L, LUA_GCCOLLECT);
        }
        EXPECT_TRUE(succeeded) << call;
        // Without at least one failure the limit never took effect, and the loop would have shown
        // nothing about running out of memory.
        EXPECT_GT(failures, 0) << call;
        lua_settop(L, 0);
    }
    // The pool and the WIRE bytes date from before the failures. Decoding them again, down to a
    // map value and a nested message, shows that the interrupted calls and repeated loads left
    // both usable.
    ASSERT_EQ(luaL_dostring(L,
                            "local t = assert(pb.decode('demo.Login', WIRE))\n"
                            "assert(t.inventory[3].name == 'n' and t.parent.zone == 2)"),
              LUA_OK)
        << lua_tostring(L, -1);
    lua_close(L);
}
