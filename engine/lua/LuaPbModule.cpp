/*
 * Gives Lua scripts the `pb` module: protobuf messages handled through descriptors loaded at run
 * time instead of generated classes. Load adds descriptor files to a shared Pool. Encode looks a
 * type up there, fills a dynamic message from a Lua table and serializes it; decode parses bytes
 * into a dynamic message and then walks it to build a table. The functions registered by
 * luaopen_pb share one PbState through their first upvalue, and encode, decode and types copy its
 * pool pointer into a Scratch before working. A type has to be loaded before it can be named.
 */
#include "engine/lua/LuaPbModule.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Lua errors unwind with longjmp (or, in a Lua built as C++, with an exception of its own
// that is no std::exception). Either way no C++ object with a destructor may live in a
// frame a Lua error crosses. So every entry point works like this: objects that must
// outlive a Lua call live in a Lua userdata with a __gc (a Box), the C++ work runs in
// helpers that make only Lua calls that cannot raise and report failure as a string, and
// the Lua error is raised last, from a frame holding nothing but pointers.

namespace engine {
namespace {

namespace gp = google::protobuf;

// The loaded files. Shared, so a decode result still being read keeps the descriptors
// its message refers to even when the script clears the module meanwhile.
struct Pool {
    // Owns the descriptors built in it, so a Descriptor pointer is good only while this Pool
    // lives. Code that keeps one across Lua calls has to hold the shared_ptr as well.
    gp::DescriptorPool pool;
    gp::DynamicMessageFactory factory;  // declared after the pool: its prototypes go first
    // Every file built into `pool`, in build order, to rebuild it after a failed load.
    std::vector<gp::FileDescriptorProto> files;
};

// The module's state in one Lua state: kept in the registry and as an upvalue.
struct PbState {
    // Null only between NewBoxed and the first Clear in luaopen_pb. The functions dereference it
    // without a test, so whatever replaces it must put in a complete Pool.
    std::shared_ptr<Pool> pool;
};

// What one call keeps alive while it talks to Lua.
struct Scratch {
    std::shared_ptr<Pool> pool;  // before the message: the message goes first
    std::unique_ptr<gp::Message> message;
    std::string text;    // the bytes made, or an error message
    std::string buffer;  // scratch space for string fields
    // Filled by TypeNames. The list sits here and not in a local of LuaTypes because pushing the
    // names can raise a Lua error, which would skip a local vector's destructor.
    std::vector<std::string> names;
};

// Only the address matters: it is the registry key under which luaopen_pb keeps the state, so it
// cannot collide with a string key of another library. The value is not read.
const char kStateKey = 0;
const char* const kStateMeta = "engine.pb.State";
const char* const kScratchMeta = "engine.pb.Scratch";

// Serves as the __gc of a Box. Lua releases the memory block itself, so only the destructor runs
// here and nothing is deleted.
template <class T>
int DestroyBoxed(lua_State* L) {
    static_cast<T*>(lua_touserdata(L, 1))->~T();
    return 0;
}

// A default-constructed T in a new userdata on top of the stack, destroyed by the GC.
template <class T>
T* NewBoxed(lua_State* L, const char* meta) {
    // An exception from the constructor would have to travel through Lua's own frames, so a type
    // that can throw while being default-constructed is refused at compile time.
    static_assert(std::is_nothrow_default_constructible_v<T>);
    T* object = new (lua_newuserdatauv(L, sizeof(T), 0)) T();
    // Nonzero only when the name is new in this Lua state, so the metatable is filled once per
    // boxed type. In both cases it is left on top of the stack for lua_setmetatable.
    if (luaL_newmetatable(L, meta)) {
        lua_pushcfunction(L, DestroyBoxed<T>);
        lua_setfield(L, -2, "__gc");
        // With __metatable set to false, getmetatable in a script yields false and setmetatable
        // raises an error, so a script cannot reach __gc that way and run the destructor a second
        // time.
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
    }
    lua_setmetatable(L, -2);
    return object;
}

// Raises `message` prefixed with the calling line's position, as luaL_error does. The
// caller's frame must hold no C++ objects; `message` lives in a Box.
int RaiseWithPosition(lua_State* L, const std::string& message) {
    // The text is pushed with its length and not formatted with %s: a message may quote a table
    // key that contains zero bytes, and a format would cut it there. The message string must stay
    // reachable until the push has copied it, which holds while its Scratch is on the stack.
    luaL_where(L, 1);
    lua_pushlstring(L, message.data(), message.size());
    lua_concat(L, 2);
    return lua_error(L);
}

// Works only inside functions registered with the state userdata as first upvalue, as
// luaL_setfuncs does in luaopen_pb. The cast checks no type, so a function registered another way
// would read a wrong or null pointer.
PbState* State(lua_State* L) {
    return static_cast<PbState*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// "demo.Login" and ".demo.Login" name the same type.
const gp::Descriptor* FindType(const Pool& pool, const char* name) {
    if (*name == '.') ++name;
    return pool.pool.FindMessageTypeByName(name);
}

// ---------------------------------------------------------------------------------------
// pb.load

class LoadErrors : public gp::DescriptorPool::ErrorCollector {
public:
    // Collects the pool's complaints about one file into one line, parted by "; ". The limit is
    // tested before appending, so the text may end somewhat above 400 bytes, but the first
    // complaint is always kept whole. An element equal to the file name is left out because
    // BuildSet already puts that name in front.
    void AddError(const std::string& filename, const std::string& element, const gp::Message*, ErrorLocation,
                  const std::string& message) override {
        if (!text.empty()) {
            if (text.size() > 400) return;  // the first few say enough
            text += "; ";
        }
        if (!element.empty() && element != filename) text += element + ": ";
        text += message;
    }
    std::string text;
};

// Builds `set` into `pool`, imports before the files that need them. Returns "" or the
// reason the first failing file was refused.
std::string BuildSet(Pool& pool, const gp::FileDescriptorSet& set) {
    // Maps a file name to its position in the set. emplace keeps the first of two files with the
    // same name; the second is still handed to the pool by the loop below, which accepts it only
    // when it is identical.
    std::map<std::string, int> index;
    for (int i = 0; i < set.file_size(); ++i) index.emplace(set.file(i).name(), i);
    std::vector<char> state(static_cast<size_t>(set.file_size()), 0);  // 0 new, 1 building, 2 done
    std::string error;
    // Builds depth first. For a set of a.proto, which imports b.proto, followed by b.proto,
    // build(0) first calls build(1), then adds a.proto; when the loop reaches 1 its state is 2 and
    // it returns at once.
    std::function<bool(int)> build = [&](int i) {
        if (state[i] != 0) return true;  // done, or an import cycle the pool will report
        state[i] = 1;
        const gp::FileDescriptorProto& file = set.file(i);
        for (const std::string& dependency : file.dependency()) {
            auto it = index.find(dependency);
            // An import that is not in this set is passed over here: it may have come with an
            // earlier load. If it did not, the pool refuses the importing file below.
            if (it != index.end() && !build(it->second)) return false;
        }
        state[i] = 2;
        // Asked before building, since afterwards the name would be found in any case. Loading an
        // identical file again succeeds in the pool, and this flag keeps it from being recorded
        // twice in `files`.
        const bool known = pool.pool.FindFileByName(file.name()) != nullptr;
        LoadErrors errors;
        if (!pool.pool.BuildFileCollectingErrors(file, &errors)) {
            error = "pb.load: cannot add '" + file.name() + "': " + errors.text;
            return false;
        }
        // Recorded only after success, and after its imports, so replaying `files` from front to
        // back always finds the imports already built.
        if (!known) pool.files.push_back(file);
        return true;
    };
    for (int i = 0; i < set.file_size(); ++i) {
        if (!build(i)) return error;
    }
    return {};
}

// Adds the files or, when one is refused, leaves the module as it was.
std::string Load(PbState& st, const char* data, size_t size) noexcept {
    try {
        gp::FileDescriptorSet set;
        // Nearly any bytes parse as some message; a descriptor set has no fields but its
        // files, and every file has a name.
        const char* notASet = "pb.load: bytes are not a FileDescriptorSet";
        // ParseFromArray takes an int, so a larger size has to be refused before the cast could
        // change it.
        if (size > INT_MAX || !set.ParseFromArray(data, static_cast<int>(size))) return notASet;
        if (!set.GetReflection()->GetUnknownFields(set).empty()) return notASet;
        if (set.file_size() == 0) return "pb.load: the descriptor set holds no files";
        for (const auto& file : set.file()) {
            if (file.name().empty()) return notASet;
        }
        // Marks where the earlier files end. If 3 were loaded and a new set adds 2 before its
        // third is refused, `files` holds 5 and the rebuilt pool gets the first 3.
        const size_t before = st.pool->files.size();
        std::string error = BuildSet(*st.pool, set);
        if (error.empty()) return {};
        // A pool cannot forget files, so a new one is built from those loaded before.
        auto fresh = std::make_shared<Pool>();
        for (size_t i = 0; i < before; ++i) {
            if (!fresh->pool.BuildFile(st.pool->files[i])) break;  // built once, so it builds again
            fresh->files.push_back(st.pool->files[i]);
        }
        // Swapped in only once it is rebuilt. Calls that copied the old pointer into their Scratch
        // keep working on the old pool, which goes away with its last holder.
        st.pool = std::move(fresh);
        return error;
    } catch (const std::exception& e) {
        return std::string("pb.load: ") + e.what();
    } catch (...) {
        return "pb.load: unexpected failure";
    }
}

// Returns true, or false and a message: refused bytes are an ordinary result for the script, while
// an argument that is not a string raises an error. The data pointer stays valid because the
// string remains in stack slot 1 for the whole call.
int LuaLoad(lua_State* L) {
    size_t size = 0;
    const char* data = luaL_checklstring(L, 1, &size);
    PbState* st = State(L);
    Scratch* scratch = NewBoxed<Scratch>(L, kScratchMeta);
    scratch->text = Load(*st, data, size);
    if (scratch->text.empty()) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushboolean(L, 0);
    lua_pushlstring(L, scratch->text.data(), scratch->text.size());
    return 2;
}

// ---------------------------------------------------------------------------------------
// pb.encode

bool ValidUtf8(const std::string& s) {
    // Decodes one code point per round. For the bytes c3 a9 the lead gives length 2 and the bits
    // 0x03, the second byte adds 0x29, and 0x03 << 6 | 0x29 is 0xe9. An empty string is valid.
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if ((c & 0xe0) == 0xc0) {
            len = 2, cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            len = 3, cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            len = 4, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        // The smallest code point that needs each length, indexed by length. It rejects overlong
        // forms: c0 80 decodes to 0 in two bytes, below 0x80. The same test refuses surrogates,
        // such as ed a0 80, which gives 0xd800, and values past 0x10ffff.
        static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += len;
    }
    return true;
}

// Formats the number without lua_tolstring, which would turn the stack slot itself into a string.
// That could raise an error for lack of memory and, for a key in the middle of a traversal,
// confuse lua_next. Seventeen digits tell any two doubles apart, so 0.1 shows as
// 0.10000000000000001.
std::string NumberText(lua_State* L, int idx) {
    char buf[64];
    if (lua_isinteger(L, idx)) {
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(lua_tointeger(L, idx)));
    } else {
        std::snprintf(buf, sizeof buf, "%.17g", static_cast<double>(lua_tonumber(L, idx)));
    }
    return buf;
}

// Fills a dynamic message from a Lua table. Uses only Lua calls that never raise
// (raw reads, lua_next over an unchanged table, type tests), so it may hold C++ objects.
class Encoder {
public:
    Encoder(lua_State* L, gp::MessageFactory* factory, std::string root)
        : L_(L), factory_(factory), root_(std::move(root)) {}

    // Copies each key of the table at `idx` into the field of that name and recurses through Field
    // and Value for nested tables. `idx` must be an absolute index, since the traversal pushes
    // onto the stack. Fields the table does not mention stay unset. After a failure depth_ is not
    // restored, so the Encoder must not be used again.
    bool Message(int idx, gp::Message* msg) {
        const gp::Descriptor* type = msg->GetDescriptor();
        if (++depth_ > kMaxDepth) {
            return Fail("pb.encode: '" + root_ + "' nests messages deeper than " + std::to_string(kMaxDepth) +
                        " (does a table contain itself?)");
        }
        // The room covers this frame's key and value and those of the List or Map it calls; each
        // nested message reserves its own. lua_checkstack reports failure by its result, unlike
        // luaL_checkstack, which would raise across live C++ objects.
        if (!lua_checkstack(L_, 8)) return Fail("pb.encode: '" + root_ + "' nests tables too deeply");
        lua_pushnil(L_);
        while (lua_next(L_, idx) != 0) {
            const int value = lua_gettop(L_);
            // The type is tested before lua_tolstring because that call would convert a number key
            // in place and break the lua_next that follows. So a key of 1 is refused and not
            // looked up as "1".
            if (lua_type(L_, value - 1) != LUA_TSTRING) {
                Fail("pb.encode: message '" + type->full_name() + "' has a key of type " +
                     luaL_typename(L_, value - 1) + " (field names are strings)");
                lua_pop(L_, 2);
                return false;
            }
            size_t len = 0;
            const char* name = lua_tolstring(L_, value - 1, &len);
            const gp::FieldDescriptor* field = type->FindFieldByName(std::string(name, len));
            if (!field) {
                lua_pop(L_, 2);
                return Fail("pb.encode: message '" + type->full_name() + "' has no field '" +
                            std::string(name, len) + "'");
            }
            path_.push_back(field->name());
            const bool ok = Field(value, msg, field);
            path_.pop_back();
            // Drops the value and leaves the key, which the next lua_next needs. On failure the
            // key goes too, so the stack is as high as on entry.
            lua_pop(L_, 1);
            if (!ok) {
                lua_pop(L_, 1);
                return false;
            }
        }
        --depth_;
        return true;
    }

    const std::string& error() const { return error_; }

private:
    // Messages below the root: libprotobuf's parse limit, so what encodes also decodes.
    static constexpr int kMaxDepth = 100;

    bool Field(int idx, gp::Message* msg, const gp::FieldDescriptor* field) {
        if (field->is_map()) return Map(idx, msg, field);
        if (field->is_repeated()) return List(idx, msg, field);
        // Setting a second member of a oneof would silently clear the first, and lua_next gives no
        // fixed order, so which one survived would be chance. It is refused instead. The
        // one-member oneofs that stand for proto3 optional fields are not counted as real ones.
        if (const gp::OneofDescriptor* oneof = field->real_containing_oneof()) {
            const gp::FieldDescriptor* other = msg->GetReflection()->GetOneofFieldDescriptor(*msg, oneof);
            if (other && other != field) {
                return Fail("pb.encode: fields '" + other->name() + "' and '" + field->name() + "' of '" +
                            msg->GetDescriptor()->full_name() + "' are both set, but only one of oneof '" +
                            oneof->name() + "' may be");
            }
        }
        return Value(idx, msg, field, false);
    }

    bool List(int idx, gp::Message* msg, const gp::FieldDescriptor* field) {
        if (lua_type(L_, idx) != LUA_TTABLE) return Expected("a list (table with keys 1..n)", idx);
        // The raw length alone does not prove a list, so the keys are counted as well: {10, 20, x
        // = 1} has length 2 but 3 keys and is refused. Should a table with a hole still match in
        // count, the hole is read as nil below and Value rejects it. An empty table adds no
        // elements.
        const lua_Unsigned n = lua_rawlen(L_, idx);
        lua_Unsigned keys = 0;
        lua_pushnil(L_);
        while (lua_next(L_, idx) != 0) {
            ++keys;
            lua_pop(L_, 1);
        }
        if (keys != n) return Fail(Where() + " expects a list (table with keys 1..n), got other keys");
        for (lua_Unsigned i = 1; i <= n; ++i) {
            lua_rawgeti(L_, idx, static_cast<lua_Integer>(i));
            path_.push_back("[" + std::to_string(i) + "]");
            const bool ok = Value(lua_gettop(L_), msg, field, true);
            path_.pop_back();
            lua_pop(L_, 1);
            if (!ok) return false;
        }
        return true;
    }

    // Through reflection a map field is a repeated field of entry messages, so each pair of the
    // table becomes one added entry whose key and value are set like plain fields. The traversal
    // key is read in place, which is allowed because Value tests the type before it reads and so
    // converts nothing.
    bool Map(int idx, gp::Message* msg, const gp::FieldDescriptor* field) {
        const gp::Descriptor* entryType = field->message_type();
        const gp::FieldDescriptor* keyField = entryType->map_key();
        const gp::FieldDescriptor* valueField = entryType->map_value();
        if (lua_type(L_, idx) != LUA_TTABLE) {
            return Expected("a table (map<" + TypeText(keyField) + ", " + TypeText(valueField) + ">)", idx);
        }
        const gp::Reflection* reflection = msg->GetReflection();
        lua_pushnil(L_);
        while (lua_next(L_, idx) != 0) {
            const int value = lua_gettop(L_);
            path_.push_back("[" + KeyText(value - 1) + "]");
            gp::Message* entry = reflection->AddMessage(msg, field, factory_);
            const bool ok =
                Value(value - 1, entry, keyField, false, "key of ") && Value(value, entry, valueField, false);
            path_.pop_back();
            lua_pop(L_, 1);
            if (!ok) {
                lua_pop(L_, 1);
                return false;
            }
        }
        return true;
    }

    // Sets (or, for a list, adds) the Lua value at `idx` to a field of one value.
    bool Value(int idx, gp::Message* msg, const gp::FieldDescriptor* field, bool add, const char* role = "") {
        const gp::Reflection* r = msg->GetReflection();
        int64_t i = 0;
        switch (field->cpp_type()) {
            case gp::FieldDescriptor::CPPTYPE_INT32:
            case gp::FieldDescriptor::CPPTYPE_UINT32:
                // Both signs of a 32-bit pattern are accepted: bit-library results are signed.
                if (!Integer(idx, field, INT32_MIN, UINT32_MAX, false, &i, role)) return false;
                if (field->cpp_type() == gp::FieldDescriptor::CPPTYPE_INT32) {
                    const auto v = static_cast<int32_t>(static_cast<uint32_t>(i));
                    add ? r->AddInt32(msg, field, v) : r->SetInt32(msg, field, v);
                } else {
                    const auto v = static_cast<uint32_t>(i);
                    add ? r->AddUInt32(msg, field, v) : r->SetUInt32(msg, field, v);
                }
                return true;
            case gp::FieldDescriptor::CPPTYPE_INT64:
                if (!Integer(idx, field, INT64_MIN, INT64_MAX, false, &i, role)) return false;
                add ? r->AddInt64(msg, field, i) : r->SetInt64(msg, field, i);
                return true;
            case gp::FieldDescriptor::CPPTYPE_UINT64: {
                // The range is that of a signed integer because Lua has no unsigned one: the
                // integer -1 is stored as 18446744073709551615. PushValue makes the reverse cast,
                // so the script gets the same -1 back.
                if (!Integer(idx, field, INT64_MIN, INT64_MAX, true, &i, role)) return false;
                const auto v = static_cast<uint64_t>(i);
                add ? r->AddUInt64(msg, field, v) : r->SetUInt64(msg, field, v);
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_DOUBLE:
            case gp::FieldDescriptor::CPPTYPE_FLOAT: {
                if (lua_type(L_, idx) != LUA_TNUMBER) return Expected(TypeText(field), idx, role);
                const double d = static_cast<double>(lua_tonumber(L_, idx));
                if (field->cpp_type() == gp::FieldDescriptor::CPPTYPE_DOUBLE) {
                    add ? r->AddDouble(msg, field, d) : r->SetDouble(msg, field, d);
                    return true;
                }
                // Only finite values are tested, so infinities and NaN pass through as float has
                // them too. 1e39 is refused, where the conversion could not represent it; 0.1 is
                // merely rounded to the nearest float.
                if (std::isfinite(d) && std::fabs(d) > FLT_MAX) {
                    return Fail(Where(role) + " expects float, got " + NumberText(L_, idx) +
                                " (out of range)");
                }
                const auto f = static_cast<float>(d);
                add ? r->AddFloat(msg, field, f) : r->SetFloat(msg, field, f);
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_BOOL: {
                if (lua_type(L_, idx) != LUA_TBOOLEAN) return Expected("bool", idx, role);
                const bool b = lua_toboolean(L_, idx) != 0;
                add ? r->AddBool(msg, field, b) : r->SetBool(msg, field, b);
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_STRING: {
                if (lua_type(L_, idx) != LUA_TSTRING) return Expected(TypeText(field), idx, role);
                size_t len = 0;
                const char* s = lua_tolstring(L_, idx, &len);
                std::string value(s, len);
                // libprotobuf refuses to parse such a proto3 string, so it is refused here.
                if (field->type() == gp::FieldDescriptor::TYPE_STRING &&
                    field->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3 && !ValidUtf8(value)) {
                    return Fail(Where(role) + " expects string, got bytes that are not UTF-8 text");
                }
                add ? r->AddString(msg, field, std::move(value)) : r->SetString(msg, field, std::move(value));
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_ENUM:
                return Enum(idx, msg, field, add, role);
            case gp::FieldDescriptor::CPPTYPE_MESSAGE: {
                if (lua_type(L_, idx) != LUA_TTABLE)
                    return Expected("a table (" + TypeText(field) + ")", idx, role);
                // MutableMessage creates the submessage and marks it present, so an empty table
                // encodes as a present but empty message and not as a missing field.
                gp::Message* sub =
                    add ? r->AddMessage(msg, field, factory_) : r->MutableMessage(msg, field, factory_);
                return Message(idx, sub);
            }
        }
        return Fail(Where(role) + " has a type pb cannot encode");
    }

    // Accepts the declared name or the number. A proto3 enum is open, so an undeclared number such
    // as 7 is stored as it is, and PushValue later returns it as a number because it has no name.
    bool Enum(int idx, gp::Message* msg, const gp::FieldDescriptor* field, bool add, const char* role) {
        const gp::EnumDescriptor* type = field->enum_type();
        const gp::EnumValueDescriptor* known = nullptr;
        int number = 0;
        if (lua_type(L_, idx) == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L_, idx, &len);
            known = type->FindValueByName(std::string(s, len));
            if (!known) {
                return Fail(Where(role) + " expects a " + type->full_name() + " value, got '" +
                            std::string(s, len) + "'");
            }
            number = known->number();
        } else if (lua_type(L_, idx) == LUA_TNUMBER) {
            int64_t i = 0;
            if (!Integer(idx, field, INT32_MIN, INT32_MAX, false, &i, role)) return false;
            number = static_cast<int>(i);
            // A proto2 enum is closed: a number it does not declare would not come back.
            if (type->file()->syntax() != gp::FileDescriptor::SYNTAX_PROTO3 &&
                !type->FindValueByNumber(number)) {
                return Fail(Where(role) + " expects a " + type->full_name() + " value, got " +
                            std::to_string(i));
            }
        } else {
            return Expected("a " + type->full_name() + " name or number", idx, role);
        }
        const gp::Reflection* r = msg->GetReflection();
        add ? r->AddEnumValue(msg, field, number) : r->SetEnumValue(msg, field, number);
        return true;
    }

    // A whole number in [lo, hi]; floats count when whole. `unsigned64` also takes whole
    // floats in [2^63, 2^64), stored as the integer of the same bits.
    bool Integer(int idx, const gp::FieldDescriptor* field, int64_t lo, int64_t hi, bool unsigned64,
                 int64_t* out, const char* role) {
        // Strings that look like numbers are refused, since the test is on the type itself. A
        // float of 3.0 passes as 3, while 3.5, infinity and NaN are reported as having no integer
        // representation.
        if (lua_type(L_, idx) != LUA_TNUMBER) return Expected(TypeText(field), idx, role);
        int64_t v = 0;
        if (lua_isinteger(L_, idx)) {
            v = static_cast<int64_t>(lua_tointeger(L_, idx));
        } else {
            const double d = static_cast<double>(lua_tonumber(L_, idx));
            if (!std::isfinite(d) || std::floor(d) != d) {
                return Fail(Where(role) + " expects " + TypeText(field) + ", got " + NumberText(L_, idx) +
                            " (no integer representation)");
            }
            // The upper bound is 2^63, exclusive, because INT64_MAX has no exact double. The range
            // is tested before the cast, as converting a double that does not fit is undefined.
            // With unsigned64, the float 2^63 takes the second branch and becomes the bits of
            // INT64_MIN, which the caller casts back to 2^63.
            if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
                v = static_cast<int64_t>(d);
            } else if (unsigned64 && d >= 0 && d < 18446744073709551616.0) {
                v = static_cast<int64_t>(static_cast<uint64_t>(d));
            } else {
                return OutOfRange(idx, field, role);
            }
        }
        if (v < lo || v > hi) return OutOfRange(idx, field, role);
        *out = v;
        return true;
    }

    bool OutOfRange(int idx, const gp::FieldDescriptor* field, const char* role) {
        return Fail(Where(role) + " expects " + TypeText(field) + ", got " + NumberText(L_, idx) +
                    " (out of range)");
    }

    // Messages and enums are shown by their full names because type_name() would say only
    // "message" or "enum".
    static std::string TypeText(const gp::FieldDescriptor* field) {
        if (field->message_type()) return field->message_type()->full_name();
        if (field->enum_type()) return field->enum_type()->full_name();
        return field->type_name();
    }

    std::string KeyText(int idx) {
        switch (lua_type(L_, idx)) {
            case LUA_TSTRING: {
                size_t len = 0;
                const char* s = lua_tolstring(L_, idx, &len);
                // Cut to 40 bytes so that a long map key cannot swamp the message. Only the error
                // path is shortened; the key that gets encoded is whole.
                return std::string(s, std::min<size_t>(len, 40));
            }
            case LUA_TNUMBER:
                return NumberText(L_, idx);
            case LUA_TBOOLEAN:
                return lua_toboolean(L_, idx) ? "true" : "false";
            default:
                return luaL_typename(L_, idx);
        }
    }

    // "field 'profile.tags[2]' of 'demo.Login'"
    std::string Where(const char* role = "") const {
        // The parts "profile", "tags" and "[2]" join to profile.tags[2]: a dot goes before a name
        // but not before an index or map key, which bring their own bracket. `role` is "key of "
        // when the key of a map entry is at fault.
        std::string path;
        for (const std::string& part : path_) {
            if (!path.empty() && part[0] != '[') path += '.';
            path += part;
        }
        return "pb.encode: " + std::string(role) + "field '" + path + "' of '" + root_ + "'";
    }

    bool Expected(const std::string& what, int idx, const char* role = "") {
        return Fail(Where(role) + " expects " + what + ", got " + luaL_typename(L_, idx));
    }

    bool Fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    lua_State* L_;
    gp::MessageFactory* factory_;
    std::string root_;
    std::vector<std::string> path_;
    std::string error_;
    int depth_ = -1;  // the root is at 0
};

// Encodes the table at `idx` into scratch.text. Returns false with the message there.
bool Encode(lua_State* L, const char* name, int idx, Scratch& scratch) noexcept {
    try {
        const gp::Descriptor* type = FindType(*scratch.pool, name);
        if (!type) {
            scratch.text = std::string("pb.encode: unknown message type '") + name + "'";
            return false;
        }
        // A local owner is enough here, unlike in decode: the Encoder makes no Lua call that
        // raises, and the message is gone before LuaEncode raises anything.
        std::unique_ptr<gp::Message> msg(scratch.pool->factory.GetPrototype(type)->New());
        Encoder encoder(L, &scratch.pool->factory, type->full_name());
        if (!encoder.Message(idx, msg.get())) {
            scratch.text = encoder.error();
            return false;
        }
        if (!msg->IsInitialized()) {
            scratch.text = "pb.encode: '" + type->full_name() +
                           "' misses required fields: " + msg->InitializationErrorString();
            return false;
        }
        // Besides giving the size, ByteSizeLong stores the sizes of all nested messages, which
        // SerializeWithCachedSizes relies on below. The message must not change between the two
        // calls.
        if (msg->ByteSizeLong() > INT_MAX) {
            scratch.text = "pb.encode: '" + type->full_name() + "' is too large to encode";
            return false;
        }
        scratch.text.clear();
        {
            // The inner scope matters: the streams reserve more of the string than they use, and
            // only their destructors, the coded stream's first, trim it to the bytes written.
            gp::io::StringOutputStream stream(&scratch.text);
            gp::io::CodedOutputStream out(&stream);
            out.SetSerializationDeterministic(true);  // map entries in key order: equal tables, equal bytes
            msg->SerializeWithCachedSizes(&out);
        }
        return true;
    } catch (const std::exception& e) {
        scratch.text = std::string("pb.encode: ") + e.what();
    } catch (...) {
        scratch.text = "pb.encode: unexpected failure";
    }
    return false;
}

// The name pointer and the table stay valid because both remain on the stack during the call.
// Cutting the stack to 2 drops extra arguments, so the table is at index 2 and the Scratch at 3.
// Any failure raises an error, as a wrong table is a mistake in the script.
int LuaEncode(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_settop(L, 2);
    PbState* st = State(L);
    Scratch* scratch = NewBoxed<Scratch>(L, kScratchMeta);
    scratch->pool = st->pool;
    if (!Encode(L, name, 2, *scratch)) return RaiseWithPosition(L, scratch->text);
    lua_pushlstring(L, scratch->text.data(), scratch->text.size());
    return 1;
}

// ---------------------------------------------------------------------------------------
// pb.decode

enum class Parsed { Ok, UnknownType, Unparsable };

// Leaves a complete message in the scratch only for Ok; the other results put a text there
// instead. An unknown type is kept apart from bad bytes because LuaDecode raises the first and
// returns the second. Zero bytes parse as an empty message, provided the type has no required
// fields.
Parsed Parse(const char* name, const char* data, size_t size, Scratch& scratch) noexcept {
    try {
        const gp::Descriptor* type = FindType(*scratch.pool, name);
        if (!type) {
            scratch.text = std::string("pb.decode: unknown message type '") + name + "'";
            return Parsed::UnknownType;
        }
        scratch.message.reset(scratch.pool->factory.GetPrototype(type)->New());
        // Bytes from the network may be anything; the script hears of a failure from the
        // result, so libprotobuf's own complaints (bad UTF-8, missing fields) stay quiet.
        gp::LogSilencer quiet;
        // The partial parse accepts missing required fields, so IsInitialized has to follow it for
        // such bytes to count as a failure.
        if (size <= INT_MAX && scratch.message->ParsePartialFromArray(data, static_cast<int>(size)) &&
            scratch.message->IsInitialized()) {
            return Parsed::Ok;
        }
    } catch (...) {
    }
    scratch.message.reset();
    scratch.text = std::string("pb.decode: cannot parse bytes as '") + name + "'";
    return Parsed::Unparsable;
}

// Everything from here on may raise Lua errors (out of memory), so these frames hold
// only pointers and numbers.

void PushString(lua_State* L, const std::string& s) {
    lua_pushlstring(L, s.data(), s.size());
}

void PushMessage(lua_State* L, const gp::Message& msg, std::string* buffer);

// One value of `field`: element `index` of a repeated field, or the value when index < 0.
void PushValue(lua_State* L, const gp::Message& msg, const gp::FieldDescriptor* field, int index,
               std::string* buffer) {
    // Pushes exactly one value for every field, which the callers count on when they store it with
    // rawset or rawseti.
    const gp::Reflection* r = msg.GetReflection();
    const bool one = index < 0;
    switch (field->cpp_type()) {
        case gp::FieldDescriptor::CPPTYPE_INT32:
            lua_pushinteger(L, one ? r->GetInt32(msg, field) : r->GetRepeatedInt32(msg, field, index));
            return;
        case gp::FieldDescriptor::CPPTYPE_INT64:
            lua_pushinteger(L, one ? r->GetInt64(msg, field) : r->GetRepeatedInt64(msg, field, index));
            return;
        case gp::FieldDescriptor::CPPTYPE_UINT32:
            lua_pushinteger(L, one ? r->GetUInt32(msg, field) : r->GetRepeatedUInt32(msg, field, index));
            return;
        case gp::FieldDescriptor::CPPTYPE_UINT64:
            // Values from 2^63 up come out as negative Lua integers with the same bits:
            // 18446744073709551615 becomes -1. A uint32 fits a 64-bit integer and stays positive.
            lua_pushinteger(L, static_cast<lua_Integer>(one ? r->GetUInt64(msg, field)
                                                            : r->GetRepeatedUInt64(msg, field, index)));
            return;
        case gp::FieldDescriptor::CPPTYPE_DOUBLE:
            lua_pushnumber(L, one ? r->GetDouble(msg, field) : r->GetRepeatedDouble(msg, field, index));
            return;
        case gp::FieldDescriptor::CPPTYPE_FLOAT:
            lua_pushnumber(L, one ? r->GetFloat(msg, field) : r->GetRepeatedFloat(msg, field, index));
            return;
        case gp::FieldDescriptor::CPPTYPE_BOOL:
            lua_pushboolean(L, one ? r->GetBool(msg, field) : r->GetRepeatedBool(msg, field, index));
            return;
        case gp::FieldDescriptor::CPPTYPE_STRING:
            // The returned reference points either into the message or at `buffer`. PushString
            // copies the bytes into Lua at once, so one buffer can serve every string of the
            // message.
            PushString(L, one ? r->GetStringReference(msg, field, buffer)
                              : r->GetRepeatedStringReference(msg, field, index, buffer));
            return;
        case gp::FieldDescriptor::CPPTYPE_ENUM: {
            const int number = one ? r->GetEnumValue(msg, field) : r->GetRepeatedEnumValue(msg, field, index);
            // Declared values come back as names, others as numbers. Enum takes both forms, so the
            // result can be encoded again.
            if (const gp::EnumValueDescriptor* value = field->enum_type()->FindValueByNumber(number)) {
                PushString(L, value->name());
            } else {
                lua_pushinteger(L, number);
            }
            return;
        }
        case gp::FieldDescriptor::CPPTYPE_MESSAGE:
            PushMessage(L, one ? r->GetMessage(msg, field) : r->GetRepeatedMessage(msg, field, index),
                        buffer);
            return;
    }
    lua_pushnil(L);
}

// Leaves one new table on the stack with an entry for each present field. Empty lists and maps get
// no entry, so a script sees nil for them and not an empty table.
void PushMessage(lua_State* L, const gp::Message& msg, std::string* buffer) {
    // At the deepest this frame holds five slots: its table, the field name, the inner table, a
    // key and a value. Nested messages check for their own.
    luaL_checkstack(L, 6, "pb.decode: messages nest too deeply");
    const gp::Descriptor* type = msg.GetDescriptor();
    const gp::Reflection* r = msg.GetReflection();
    lua_createtable(L, 0, type->field_count());
    for (int i = 0; i < type->field_count(); ++i) {
        const gp::FieldDescriptor* field = type->field(i);
        if (field->is_map()) {
            const int n = r->FieldSize(msg, field);
            if (n == 0) continue;
            const gp::FieldDescriptor* key = field->message_type()->map_key();
            const gp::FieldDescriptor* value = field->message_type()->map_value();
            PushString(L, field->name());
            lua_createtable(L, 0, n);
            for (int k = 0; k < n; ++k) {
                const gp::Message& entry = r->GetRepeatedMessage(msg, field, k);
                PushValue(L, entry, key, -1, buffer);
                PushValue(L, entry, value, -1, buffer);
                lua_rawset(L, -3);
            }
        } else if (field->is_repeated()) {
            const int n = r->FieldSize(msg, field);
            if (n == 0) continue;
            PushString(L, field->name());
            lua_createtable(L, n, 0);
            for (int k = 0; k < n; ++k) {
                PushValue(L, msg, field, k, buffer);
                // Protobuf counts elements from 0 and Lua lists start at 1, so element 0 goes to
                // key 1.
                lua_rawseti(L, -2, k + 1);
            }
        } else {
            // A proto3 scalar without presence counts as unset when it is zero or empty, so such a
            // field is nil in the table. Submessages, oneof members and optional fields are
            // present once they were sent, even with a zero value.
            if (!r->HasField(msg, field)) continue;
            PushString(L, field->name());
            PushValue(L, msg, field, -1, buffer);
        }
        lua_rawset(L, -3);
    }
}

int LuaDecode(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    size_t size = 0;
    const char* data = luaL_checklstring(L, 2, &size);
    lua_settop(L, 2);
    PbState* st = State(L);
    Scratch* scratch = NewBoxed<Scratch>(L, kScratchMeta);
    scratch->pool = st->pool;
    switch (Parse(name, data, size, *scratch)) {
        case Parsed::UnknownType:
            return RaiseWithPosition(L, scratch->text);
        // Bad bytes are expected input, so the script receives nil and a message to test, not an
        // error.
        case Parsed::Unparsable:
            lua_pushnil(L);
            PushString(L, scratch->text);
            return 2;
        case Parsed::Ok:
            break;
    }
    bool failed = false;
    try {
        PushMessage(L, *scratch->message, &scratch->buffer);
    } catch (const std::exception&) {  // only libprotobuf's own: a Lua built as C++ throws no std::exception
        // Only noted here and raised after the handler has ended: a longjmp out of a catch block
        // would leave the caught exception object behind.
        failed = true;
    }
    // Frees the message now, as the collector may not get to the small userdata for a long time.
    // If a Lua error cut PushMessage short, the Box's __gc does this later.
    scratch->message.reset();
    if (failed) return luaL_error(L, "pb.decode: out of memory");
    return 1;
}

// ---------------------------------------------------------------------------------------
// pb.clear, pb.types

bool Clear(PbState& st) noexcept {
    // Also makes the first pool for luaopen_pb. The new pool is complete before the assignment, so
    // when memory runs out the old one stays in place. Calls still holding the old pool are not
    // disturbed.
    try {
        st.pool = std::make_shared<Pool>();
        return true;
    } catch (...) {
        return false;
    }
}

int LuaClear(lua_State* L) {
    if (!Clear(*State(L))) return luaL_error(L, "pb.clear: out of memory");
    return 0;
}

// Collects a type and, recursively, those declared inside it. Map entry types are left out:
// protobuf makes them up for map fields, and a script has no use for their names.
void AddTypeNames(const gp::Descriptor* type, std::vector<std::string>& names) {
    if (type->options().map_entry()) return;
    names.push_back(type->full_name());
    for (int i = 0; i < type->nested_type_count(); ++i) AddTypeNames(type->nested_type(i), names);
}

bool TypeNames(Scratch& scratch) noexcept {
    try {
        // Goes by the recorded files because a DescriptorPool offers no way to list what it holds.
        for (const auto& proto : scratch.pool->files) {
            const gp::FileDescriptor* file = scratch.pool->pool.FindFileByName(proto.name());
            if (!file) continue;
            for (int i = 0; i < file->message_type_count(); ++i)
                AddTypeNames(file->message_type(i), scratch.names);
        }
        std::sort(scratch.names.begin(), scratch.names.end());
        return true;
    } catch (...) {
        return false;
    }
}

int LuaTypes(lua_State* L) {
    PbState* st = State(L);
    Scratch* scratch = NewBoxed<Scratch>(L, kScratchMeta);
    scratch->pool = st->pool;
    if (!TypeNames(*scratch)) return luaL_error(L, "pb.types: out of memory");
    const size_t n = scratch->names.size();
    // The count is only a size hint for the table and is clamped because lua_createtable takes an
    // int.
    lua_createtable(L, static_cast<int>(std::min<size_t>(n, INT_MAX)), 0);
    for (size_t i = 0; i < n; ++i) {
        PushString(L, scratch->names[i]);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    return 1;
}

// The pair of null pointers ends the list for luaL_setfuncs and must stay last. The functions use
// State, so they cannot be registered without the upvalue.
const luaL_Reg kFunctions[] = {
    {"load", LuaLoad},   {"encode", LuaEncode}, {"decode", LuaDecode},
    {"clear", LuaClear}, {"types", LuaTypes},   {nullptr, nullptr},
};

}  // namespace
}  // namespace engine

// Returns a new function table on each call, while the state comes from the registry. Types loaded
// through one table are therefore visible through another in the same Lua state.
extern "C" int luaopen_pb(lua_State* L) {
    using namespace engine;
    // One pool per Lua state, however often the module is opened in it.
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kStateKey) == LUA_TNIL) {
        lua_pop(L, 1);
        PbState* st = NewBoxed<PbState>(L, kStateMeta);
        if (!Clear(*st)) return luaL_error(L, "pb: out of memory");
        lua_pushvalue(L, -1);
        // Registered only after Clear has succeeded. If that fails, the next attempt finds nil
        // here and starts afresh, so it never meets a state without a pool.
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kStateKey);
    }
    luaL_newlibtable(L, kFunctions);
    // luaL_setfuncs expects the table below the upvalues and pops them, so the table moves under
    // the state. The single state userdata becomes the first upvalue of every function, and the
    // table alone remains to be returned.
    lua_insert(L, -2);
    luaL_setfuncs(L, kFunctions, 1);
    return 1;
}
