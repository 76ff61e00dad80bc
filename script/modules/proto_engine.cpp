/*
 * Converts between script tables and protocol buffer bytes, using schemas loaded at run time
 * through libprotobuf's descriptor pool, dynamic messages and reflection. NewModule builds an
 * Engine inside a userdata and binds it as the first upvalue of the functions it registers;
 * GetEngine and PushState find it there, so those functions work only as closures made that way.
 * Schema changes pass from file descriptors through AddFiles or ClearType to Rebuild, which swaps
 * in a fresh pool once everything has built. Encoding fills a message from a table and serializes
 * it; decoding parses the bytes first, then builds the table, applying default tables and hooks.
 * Encode and decode failures are gathered as C++ strings and raised as Lua errors after their C++
 * objects are gone.
 */
#include "script/modules/proto_engine.h"

#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/wire_format_lite.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "engine/application.h"
#include "script/values.h"

namespace script::modules::proto {

namespace {

namespace gp = google::protobuf;
using gp::internal::WireFormatLite;

// Nesting allowed when turning tables into messages; the same bound libprotobuf's parser applies, so a
// table that refers to itself fails cleanly instead of exhausting the C stack.
constexpr int kMaxDepth = 100;

// Integers up to this magnitude are exact in a Lua number (a double).
constexpr uint64_t kMaxExactInteger = uint64_t{1} << 53;

// The registry name of the engine userdata's metatable. It is created once per Lua state and
// shared by later modules in that state.
const char kEngineMeta[] = "selvane.proto.engine";

// How a 64-bit value beyond 2^53 in magnitude reaches a script. Smaller values are plain numbers
// in every form, so a script using String or Hex still has to expect numbers.
enum class Int64Form { Number, String, Hex };
// Auto applies default tables to types from proto3 files, Use to every type, None to no type.
enum class DefaultsMode { Auto, Use, None };

// These settings shape what scripts receive. The encoder does not read them: it takes enum names
// and numbers, and integers as numbers or text, whatever is set here.
struct Options {
    bool enumAsName = true;
    Int64Form int64 = Int64Form::Number;
    DefaultsMode defaults = DefaultsMode::Auto;
    // Off at the start, so a function registered through Hook does not run until "enable_hooks" is
    // set.
    bool hooks = false;
};

// One schema file in two copies: `current` is what the pool is built from, `original` is what a
// later load is compared with.
struct LoadedFile {
    gp::FileDescriptorProto current;
    // As it was loaded: clearing a type edits `current`, and loading the original again restores it.
    gp::FileDescriptorProto original;
};

// The C++ half of one module. It lives in memory owned by Lua: NewModule constructs it in place
// and CollectEngine destroys it.
struct Engine {
    // The files loaded so far, in an order where every file follows its imports.
    std::vector<LoadedFile> files;
    // Begins empty, so before the first load every type lookup comes back null and is reported as
    // an unknown type.
    std::unique_ptr<gp::DescriptorPool> pool = std::make_unique<gp::DescriptorPool>();
    // Declared after the pool so that it is destroyed first: its prototypes point into the pool.
    std::unique_ptr<gp::DynamicMessageFactory> factory = std::make_unique<gp::DynamicMessageFactory>(pool.get());
    // Reset leaves the options alone, so clearing all types keeps what the script chose.
    Options options;
    // Decodes in progress. Their hooks may call back into the module, but must not replace the pool
    // the running decodes read from.
    int decoding = 0;

    // Installs a newly built pool with its files. Every Descriptor pointer taken from the old pool
    // dangles afterwards, so callers must look types up again, and must not come here while
    // `decoding` is above 0.
    void Reset(std::unique_ptr<gp::DescriptorPool> next, std::vector<LoadedFile> nextFiles) {
        // The factory goes first because its prototypes point into the pool that the next line
        // destroys.
        factory.reset();
        pool = std::move(next);
        files = std::move(nextFiles);
        factory = std::make_unique<gp::DynamicMessageFactory>(pool.get());
    }
};

// The upvalue is cast without a check. NextRow has a rows table in that place, so neither this
// function nor PushState may be called from it.
Engine& GetEngine(lua_State* L) { return *static_cast<Engine*>(lua_touserdata(L, lua_upvalueindex(1))); }

// Runs the destructor without freeing, because the memory belongs to the userdata and Lua releases
// it.
int CollectEngine(lua_State* L) {
    static_cast<Engine*>(lua_touserdata(L, 1))->~Engine();
    return 0;
}

// The engine's script-side state is the environment table of its userdata: "hooks" (full type name ->
// function), "custom" (full name -> default table a script set) and "computed" (full name -> default
// table made from the schema, dropped whenever the schema or the value options change).
void PushState(lua_State* L, const char* part) {
    // Leaves exactly one new value on the stack, the named table itself rather than a copy, so
    // writes to it change the module's state.
    lua_getfenv(L, lua_upvalueindex(1));
    lua_getfield(L, -1, part);
    lua_remove(L, -2);
}

// Swaps in a new table instead of emptying the old one. A script that still holds a default table
// or function from it keeps a valid value.
void ResetState(lua_State* L, const char* part) {
    lua_getfenv(L, lua_upvalueindex(1));
    lua_newtable(L);
    lua_setfield(L, -2, part);
    lua_pop(L, 1);
}

// Removes `name` and every type nested in it from a state table.
void ForgetInState(lua_State* L, const char* part, const std::string& name) {
    PushState(L, part);
    // The added dot limits the match to nested types: forgetting "game.Login" also drops
    // "game.Login.Item" but keeps "game.LoginReply".
    const std::string nested = name + ".";
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        // Drops the value and leaves the key on top, where the next lua_next call expects it.
        lua_pop(L, 1);
        size_t len = 0;
        // The type is tested first because lua_tolstring turns a number into a string in place,
        // and a changed key would confuse lua_next.
        const char* key = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &len) : nullptr;
        if (key != nullptr) {
            const std::string_view k(key, len);
            if (k == name || k.substr(0, nested.size()) == nested) {
                // Clearing an existing field during the traversal is allowed.
                lua_pushvalue(L, -1);
                lua_pushnil(L);
                // At this point the stack holds table, key, key copy, nil, which puts the table at
                // -4. The rawset removes the copy and the nil, so the original key is on top
                // again.
                lua_rawset(L, -4);
            }
        }
    }
    lua_pop(L, 1);
}

// libprotobuf's own diagnostics (an invalid UTF-8 string it meets while parsing, for one) go to the
// console log with everything else instead of straight to stderr.
void LogToConsole(gp::LogLevel level, const char* /*file*/, int /*line*/, const std::string& message) {
    const std::string text = "libprotobuf: " + message;
    switch (level) {
        case gp::LOGLEVEL_INFO: engine::Debug::Log(text); break;
        case gp::LOGLEVEL_WARNING: engine::Debug::LogWarning(text); break;
        // Fatal messages arrive here together with ordinary errors.
        default: engine::Debug::LogError(text); break;
    }
}

// Runs C++ work that reports failure by returning a negative count and filling `error`. The error text
// is pushed and every C++ object of the work destroyed before lua_error unwinds. The work must not raise
// Lua errors itself (no luaL_check*, no metamethods): arguments are checked before it starts.
template <typename Work>
int Run(lua_State* L, Work&& work) {
    bool failed = false;
    int results = 0;
    {
        std::string error;
        try {
            results = work(error);
        } catch (const std::exception& e) {
            // Only C++ failures: a Lua memory error raised inside the work is LuaJIT's own unwind, which
            // runs the destructors on its way out and must not be caught here.
            error = e.what();
            // An exception is turned into the same negative count that a work returns for its own
            // failures, so both leave through one path.
            results = -1;
        }
        if (results < 0) {
            lua_pushlstring(L, error.data(), error.size());
            failed = true;
        }
    }
    // Reached after the block above has closed, with the message already copied into a Lua string
    // on top of the stack.
    if (failed) return lua_error(L);
    return results;
}

// Removes a single leading dot, so ".game.Login" and "game.Login" name the same type. The result
// points into the argument's text and owns nothing.
std::string_view TypeArg(std::string_view name) {
    if (!name.empty() && name.front() == '.') name.remove_prefix(1);
    return name;
}

// Raises a Lua error for anything but a string or number, so it has to run before Run's work
// starts. The view stays valid while the argument remains on the stack.
std::string_view ArgView(lua_State* L, int index) {
    size_t len = 0;
    const char* s = luaL_checklstring(L, index, &len);
    return {s, len};
}

// Gives null for an unknown name. A pointer it returns is good until the next Engine::Reset.
const gp::Descriptor* FindMessage(const Engine& engine, std::string_view name) {
    return engine.pool->FindMessageTypeByName(std::string(TypeArg(name)));
}

void PushString(lua_State* L, const std::string& s) { lua_pushlstring(L, s.data(), s.size()); }

void PushDotted(lua_State* L, const std::string& fullName) { PushString(L, "." + fullName); }

// Seventeen significant digits are enough to tell any two doubles apart, at the price of texts
// such as 0.10000000000000001 for 0.1. The longest result is 24 characters, so the buffer holds
// it.
std::string NumberText(double n) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", n);
    return text;
}

// Strict UTF-8 check: besides malformed sequences it refuses overlong forms, surrogates and code
// points above 0x10FFFF. The empty string is valid.
bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<uint8_t>(s[i]);
        size_t extra;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF end here: stray continuation bytes, leads
            // that could only begin an overlong form, and leads beyond the Unicode range.
            return false;
        }
        // The remaining size still counts the lead byte, so it must exceed `extra`. With two bytes
        // left and a three-byte lead, 2 <= 2 rejects the cut-off sequence before anything past the
        // end is read.
        if (s.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<uint8_t>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82
            // to 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Catches what the lead byte alone cannot show: E0 80 80 gives 0 (overlong), ED A0 80
        // gives 0xD800 (a surrogate), and F4 90 80 80 gives 0x110000 (too large). Two-byte
        // overlong forms were already stopped by the 0xC2 lower bound.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// Bytes fields share the string C++ type, so the declared type is compared here. Proto2 strings
// are exempt and may carry any bytes.
bool ChecksUtf8(const gp::FieldDescriptor* field) {
    return field->type() == gp::FieldDescriptor::TYPE_STRING &&
           field->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3;
}

// ---- 64-bit values for the scripts ----

// Pushes a 64-bit field value (its bits, negative when the signed value is below zero) by the options.
void PushWide(lua_State* L, const Options& options, uint64_t bits, bool negative, bool signedType, bool mapKey) {
    // Subtracting from zero in unsigned arithmetic also works for the lowest int64, whose
    // magnitude 2^63 does not fit the signed type. For -5 the bits are 2^64 - 5 and the result is
    // 5.
    const uint64_t magnitude = negative ? uint64_t{0} - bits : bits;
    // Up to 9007199254740992 a double is exact, so the value becomes a plain number and the chosen
    // form is not consulted.
    if (magnitude <= kMaxExactInteger) {
        const auto n = static_cast<lua_Number>(magnitude);
        lua_pushnumber(L, negative ? -n : n);
        return;
    }
    // A wide map key is pushed as text even in Number form, because strings compare by content
    // when a script indexes the table. It has no '#' then: the key -9007199254740993 becomes
    // "-9007199254740993".
    if (options.int64 == Int64Form::Number && !mapKey) {
        if (signedType) script::PushInt64(L, static_cast<int64_t>(bits));
        else script::PushUInt64(L, bits);
        return;
    }
    std::string text;
    // The order '#', '-', "0x" is the one ParseIntegerText reads, so a decoded value can be
    // encoded again unchanged. In Hex form -9007199254740993 becomes "#-0x20000000000001".
    if (options.int64 != Int64Form::Number) text += '#';
    if (negative) text += '-';
    if (options.int64 == Int64Form::Hex) {
        char digits[24];
        std::snprintf(digits, sizeof digits, "0x%llx", static_cast<unsigned long long>(magnitude));
        text += digits;
    } else {
        text += std::to_string(magnitude);
    }
    PushString(L, text);
}

void PushSigned64(lua_State* L, const Options& options, int64_t v, bool mapKey = false) {
    PushWide(L, options, static_cast<uint64_t>(v), v < 0, true, mapKey);
}

void PushUnsigned64(lua_State* L, const Options& options, uint64_t v, bool mapKey = false) {
    PushWide(L, options, v, false, false, mapKey);
}

void PushEnumValue(lua_State* L, const Options& options, const gp::EnumDescriptor* type, int number) {
    // A number without a declared name, which an open proto3 enum may carry, falls back to the
    // number itself even when names are asked for.
    const gp::EnumValueDescriptor* value = options.enumAsName ? type->FindValueByNumber(number) : nullptr;
    if (value != nullptr) PushString(L, value->name());
    else lua_pushnumber(L, number);
}

// The field's default (declared, else its type's zero) as a script value.
void PushFieldDefault(lua_State* L, const Options& options, const gp::FieldDescriptor* field) {
    switch (field->cpp_type()) {
        case gp::FieldDescriptor::CPPTYPE_INT32: lua_pushnumber(L, field->default_value_int32()); return;
        case gp::FieldDescriptor::CPPTYPE_UINT32: lua_pushnumber(L, field->default_value_uint32()); return;
        case gp::FieldDescriptor::CPPTYPE_INT64: PushSigned64(L, options, field->default_value_int64()); return;
        case gp::FieldDescriptor::CPPTYPE_UINT64: PushUnsigned64(L, options, field->default_value_uint64()); return;
        case gp::FieldDescriptor::CPPTYPE_DOUBLE: lua_pushnumber(L, field->default_value_double()); return;
        case gp::FieldDescriptor::CPPTYPE_FLOAT: lua_pushnumber(L, field->default_value_float()); return;
        case gp::FieldDescriptor::CPPTYPE_BOOL: lua_pushboolean(L, field->default_value_bool()); return;
        case gp::FieldDescriptor::CPPTYPE_STRING: PushString(L, field->default_value_string()); return;
        // With no declared default libprotobuf gives the enum's first value, so this pointer is
        // not null.
        case gp::FieldDescriptor::CPPTYPE_ENUM:
            PushEnumValue(L, options, field->enum_type(), field->default_value_enum()->number());
            return;
        case gp::FieldDescriptor::CPPTYPE_MESSAGE: break;
    }
    // A message field has no default value, and nil stands for that.
    lua_pushnil(L);
}

// Whether a decoded message of `type` starts from its default table.
bool UsesDefaults(const Options& options, const gp::Descriptor* type) {
    switch (options.defaults) {
        case DefaultsMode::Use: return true;
        case DefaultsMode::None: return false;
        // Proto3 does not send a plain scalar that is at its default, so the table has to supply
        // it. In proto2 an absent field is real information and stays absent.
        case DefaultsMode::Auto: return type->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3;
    }
    return false;
}

// Pushes the default table of `type`: the one a script set, else the one made from the schema (made and
// kept on first use). Every singular scalar field that is not a oneof member (nor a proto3 `optional`
// field, whose absence means something) is in it.
void PushDefaultTable(lua_State* L, const Options& options, const gp::Descriptor* type) {
    // A table set by a script wins over the schema's. The pushed table is the stored one, not a
    // copy: edits made to it show up in later decodes for as long as it is kept.
    PushState(L, "custom");
    lua_getfield(L, -1, type->full_name().c_str());
    lua_remove(L, -2);
    if (!lua_isnil(L, -1)) return;
    lua_pop(L, 1);
    PushState(L, "computed");
    lua_getfield(L, -1, type->full_name().c_str());
    if (!lua_isnil(L, -1)) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    lua_createtable(L, 0, type->field_count());
    for (int i = 0; i < type->field_count(); ++i) {
        const gp::FieldDescriptor* field = type->field(i);
        // A proto3 `optional` field sits in a synthetic oneof, so the containing_oneof test leaves
        // out real oneof members and these fields alike.
        if (field->is_repeated() || field->cpp_type() == gp::FieldDescriptor::CPPTYPE_MESSAGE ||
            field->containing_oneof() != nullptr) {
            continue;
        }
        PushString(L, field->name());
        PushFieldDefault(L, options, field);
        lua_rawset(L, -3);
    }
    // The extra reference goes into the "computed" table, which is at -3 here. The other one stays
    // as the result.
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, type->full_name().c_str());
    lua_remove(L, -2);
}

// ---- iterators over rows of values ----

int NextRow(lua_State* L) {
    // The position is kept in the second upvalue, so the iterator needs neither of the arguments a
    // generic `for` passes to it.
    const int i = static_cast<int>(lua_tonumber(L, lua_upvalueindex(2))) + 1;
    lua_pushnumber(L, i);
    lua_replace(L, lua_upvalueindex(2));
    lua_rawgeti(L, lua_upvalueindex(1), i);
    // Past the last row no values are returned, which a generic `for` reads as the end.
    if (lua_isnil(L, -1)) return 0;
    const int row = lua_gettop(L);
    // The row's length is stored because rows may contain nil, for example a field without a
    // default, and Lua's length operator is unreliable across such gaps.
    lua_getfield(L, row, "n");
    const int n = static_cast<int>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    luaL_checkstack(L, n, "too many values");
    for (int k = 1; k <= n; ++k) lua_rawgeti(L, row, k);
    return n;
}

// Takes the `n` values on top of the stack into a row and appends it to the rows table below them.
void AppendRow(lua_State* L, int n) {
    // With three values on top of a stack of five, `first` is 3 and the row is made at 6. It then
    // replaces slot 3, the top is cut back to 3, and the row is appended to the rows table in slot
    // 2.
    const int first = lua_gettop(L) - n + 1;
    lua_createtable(L, n, 1);
    const int row = lua_gettop(L);
    for (int k = 1; k <= n; ++k) {
        lua_pushvalue(L, first + k - 1);
        lua_rawseti(L, row, k);
    }
    lua_pushnumber(L, n);
    lua_setfield(L, row, "n");
    lua_replace(L, first);
    lua_settop(L, first);
    lua_rawseti(L, first - 1, static_cast<int>(lua_objlen(L, first - 1)) + 1);
}

// Replaces the rows table on top of the stack by an iterator over it.
void RowsToIterator(lua_State* L) {
    // The rows and a starting position of 0 become the closure's two upvalues. The rows hold
    // copied values, not descriptors, so loading or clearing types during the loop does not
    // disturb it.
    lua_pushnumber(L, 0);
    lua_pushcclosure(L, &NextRow, 2);
}

// ---- type information ----

const char* KindOf(const gp::Descriptor* type) { return type->options().map_entry() ? "map" : "message"; }

const char* Label(const gp::FieldDescriptor* field) {
    if (field->is_required()) return "required";
    // Tested before "repeated" because a packed field is repeated too and would otherwise never be
    // reported as packed.
    if (field->is_packed()) return "packed";
    if (field->is_repeated()) return "repeated";
    return "optional";
}

// name, number, type, default (nil when none is declared), label, oneof name, oneof index (0-based, as
// in the descriptor): 7 values.
void PushFieldRow(lua_State* L, const Options& options, const gp::FieldDescriptor* field) {
    // Always pushes seven values, with nil for what does not apply. Fields and Field both rely on
    // that count.
    PushString(L, field->name());
    lua_pushnumber(L, field->number());
    // Message and enum fields report the dotted type name, such as ".game.Item", which can be
    // passed back to the module. Other fields report the .proto keyword, such as "int32".
    if (field->message_type() != nullptr) PushDotted(L, field->message_type()->full_name());
    else if (field->enum_type() != nullptr) PushDotted(L, field->enum_type()->full_name());
    else lua_pushstring(L, gp::FieldDescriptor::TypeName(field->type()));
    if (field->has_default_value()) PushFieldDefault(L, options, field);
    else lua_pushnil(L);
    lua_pushstring(L, Label(field));
    // Skips the synthetic oneof that libprotobuf creates for a proto3 `optional` field, so such a
    // field shows nil for both oneof values.
    if (const gp::OneofDescriptor* oneof = field->real_containing_oneof()) {
        PushString(L, oneof->name());
        lua_pushnumber(L, oneof->index());
    } else {
        lua_pushnil(L);
        lua_pushnil(L);
    }
}

// Needs the rows table on top of the stack and leaves it there. The type's own row comes first,
// then its enums, then its nested messages by recursion, including the entry types behind map
// fields.
void AppendTypeRows(lua_State* L, const gp::Descriptor* type) {
    PushDotted(L, type->full_name());
    PushString(L, type->name());
    lua_pushstring(L, KindOf(type));
    AppendRow(L, 3);
    for (int i = 0; i < type->enum_type_count(); ++i) {
        PushDotted(L, type->enum_type(i)->full_name());
        PushString(L, type->enum_type(i)->name());
        lua_pushliteral(L, "enum");
        AppendRow(L, 3);
    }
    for (int i = 0; i < type->nested_type_count(); ++i) AppendTypeRows(L, type->nested_type(i));
}

// ---- loading schemas ----

// One file of a set being loaded, with the 0-based position of its entry in the set's bytes.
struct Incoming {
    // `offset` stays 0 for a schema given as text, which has no place in a set.
    gp::FileDescriptorProto file;
    size_t offset = 0;
};

// Reads a serialized FileDescriptorSet entry by entry, so that a failure has a position: the start of
// the entry that does not parse.
bool SplitSet(std::string_view bytes, std::vector<Incoming>& out, size_t& failAt, std::string& error) {
    // The stream and the parse call take int sizes, so larger input is refused before any cast.
    if (bytes.size() > static_cast<size_t>(INT_MAX)) {
        failAt = 0;
        error = "schema too large";
        return false;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    gp::io::CodedInputStream in(data, static_cast<int>(bytes.size()));
    while (true) {
        const auto at = static_cast<size_t>(in.CurrentPosition());
        // Ending exactly between two entries is success, so empty input is a valid set with no
        // files.
        if (at == bytes.size()) return true;
        // The failure is described in advance, so each early return below reports the entry that
        // began here. After success these outputs hold leftovers; they mean something only when
        // the result is false.
        failAt = at;
        error = "not a serialized FileDescriptorSet (bad bytes at position " + std::to_string(at + 1) + ")";
        const uint32_t tag = in.ReadTag();
        // The end of input was handled above, so a zero tag here means malformed bytes.
        if (tag == 0) return false;
        // Field 1 of a FileDescriptorSet holds its files as length-delimited messages. Anything
        // else is skipped as an unknown field.
        if (WireFormatLite::GetTagFieldNumber(tag) != 1 ||
            WireFormatLite::GetTagWireType(tag) != WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
            if (!WireFormatLite::SkipField(&in, tag)) return false;
            continue;
        }
        uint32_t length = 0;
        if (!in.ReadVarint32(&length)) return false;
        const auto start = static_cast<size_t>(in.CurrentPosition());
        // The length is compared with what remains before it is used. This also keeps it within
        // INT_MAX for the casts below.
        if (length > bytes.size() - start) return false;
        Incoming entry;
        entry.offset = at;
        if (!entry.file.ParseFromArray(data + start, static_cast<int>(length))) {
            error = "entry at position " + std::to_string(at + 1) + " is not a FileDescriptorProto";
            return false;
        }
        // The entry was parsed directly from the buffer, so the stream has to be moved past it
        // separately.
        in.Skip(static_cast<int>(length));
        out.push_back(std::move(entry));
    }
}

// Keeps the first problem of a file, since later ones often follow from it. An empty `first` means
// that nothing was reported.
class CollectErrors : public gp::DescriptorPool::ErrorCollector {
public:
    void AddError(const std::string& filename, const std::string& element, const gp::Message*, ErrorLocation,
                  const std::string& message) override {
        if (!first.empty()) return;
        first = "file '" + filename + "'";
        if (!element.empty()) first += ", '" + element + "'";
        first += ": " + message;
    }
    std::string first;
};

// Builds `files` into a fresh pool, each file after its imports, and installs it with the files in
// build order. On failure nothing changes and `failed` is the index of the file that did not build.
bool Rebuild(Engine& engine, std::vector<LoadedFile> files, size_t& failed, std::string& error) {
    // A DescriptorPool cannot drop or replace a file it has built, so every change builds all
    // files again. The engine is not touched until the last step.
    auto pool = std::make_unique<gp::DescriptorPool>();
    std::vector<LoadedFile> ordered;
    std::vector<bool> built(files.size(), false);
    while (ordered.size() < files.size()) {
        bool progress = false;
        // Passes repeat until every file is built. If B imports A and B is listed first, the first
        // pass skips B and builds A, and the second builds B.
        for (size_t i = 0; i < files.size(); ++i) {
            if (built[i]) continue;
            bool ready = true;
            for (const std::string& dep : files[i].current.dependency()) {
                if (pool->FindFileByName(dep) == nullptr) {
                    ready = false;
                    break;
                }
            }
            if (!ready) continue;
            CollectErrors errors;
            if (pool->BuildFileCollectingErrors(files[i].current, &errors) == nullptr) {
                // The index refers to the order in which the caller passed the files, not to build
                // order. AddFiles uses it to look up the entry's offset.
                failed = i;
                error = errors.first.empty() ? "file '" + files[i].current.name() + "' does not build" : errors.first;
                return false;
            }
            built[i] = true;
            ordered.push_back(files[i]);
            progress = true;
        }
        // A pass that builds nothing means that no later pass can either. The loop below then
        // names an import that stands in the way.
        if (progress) continue;
        for (size_t i = 0; i < files.size(); ++i) {
            if (built[i]) continue;
            for (const std::string& dep : files[i].current.dependency()) {
                if (pool->FindFileByName(dep) != nullptr) continue;
                bool present = false;
                for (const LoadedFile& f : files) present = present || f.current.name() == dep;
                failed = i;
                error = "file '" + files[i].current.name() + "' imports '" + dep + "'" +
                        (present ? ", and the imports form a cycle" : ", which is not loaded");
                return false;
            }
        }
        failed = 0;
        error = "descriptor files do not build";
        return false;
    }
    // Keeping the files in build order lets the next rebuild handle those already loaded in a
    // single pass.
    engine.Reset(std::move(pool), std::move(ordered));
    return true;
}

// Adds `incoming` to the loaded files, all or nothing. A file already loaded with the same content is
// skipped; one whose type a clear removed comes back whole.
bool AddFiles(Engine& engine, std::vector<Incoming> incoming, bool& changed, size_t& failAt, std::string& error) {
    // Works on a copy of the list, so a refusal halfway through leaves the loaded files as they
    // were.
    std::vector<LoadedFile> all = engine.files;
    // Runs parallel to `all` and gives each file's position in the new bytes. Files from earlier
    // loads have none and use 0.
    std::vector<size_t> offsets(all.size(), 0);
    changed = false;
    for (Incoming& in : incoming) {
        // Contents are the same when their serialized bytes are equal. A schema that differs just
        // in embedded source information therefore counts as different.
        const std::string bytes = in.file.SerializeAsString();
        bool known = false;
        for (size_t i = 0; i < all.size() && !known; ++i) {
            if (all[i].current.name() != in.file.name()) continue;
            known = true;
            if (all[i].current.SerializeAsString() == bytes) break;
            if (all[i].original.SerializeAsString() == bytes) {
                // The file was loaded before and has since lost a type to ClearType. Loading the
                // same bytes again brings back the whole file, including other types cleared from
                // it.
                all[i].current = all[i].original;
                offsets[i] = in.offset;
                changed = true;
                break;
            }
            // ClearType edits a file but keeps its entry, so changed content under the same name
            // is refused until `clear` is called without a type.
            failAt = in.offset;
            error = "file '" + in.file.name() + "' is already loaded with other content";
            return false;
        }
        if (known) continue;
        // Added to `all` at once, so a second copy of the same file within one set is found by the
        // search above and skipped.
        all.push_back({in.file, in.file});
        offsets.push_back(in.offset);
        changed = true;
    }
    // With nothing new the pool is not rebuilt, so existing descriptors and computed default
    // tables remain valid.
    if (!changed) return true;
    size_t failed = 0;
    if (!Rebuild(engine, std::move(all), failed, error)) {
        // If a file loaded earlier is the one that fails, no offset in the new bytes applies and
        // the position falls back to the start.
        failAt = failed < offsets.size() ? offsets[failed] : 0;
        return false;
    }
    return true;
}

// The shared refusal text of both load paths and of Clear. They test Engine.decoding, which is
// above 0 only while a Decode call is running.
const char kBusy[] = "types cannot be loaded or cleared inside a decode hook";

// Loads a descriptor set: pushes true and the next position, or false, the failing position and the
// reason. Positions are 1-based byte positions in `bytes`.
int PushLoadResult(lua_State* L, std::string_view bytes) {
    // Failures here are returned to the script, not raised. The bytes must stay anchored on the
    // Lua stack for the whole call, since they are read in place.
    Engine& engine = GetEngine(L);
    bool loaded = false;
    bool changed = false;
    size_t failAt = 0;
    {
        std::string error;
        if (engine.decoding > 0) {
            error = kBusy;
        } else {
            try {
                std::vector<Incoming> incoming;
                loaded = SplitSet(bytes, incoming, failAt, error) &&
                         AddFiles(engine, std::move(incoming), changed, failAt, error);
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        if (!loaded) {
            lua_pushboolean(L, 0);
            lua_pushnumber(L, static_cast<lua_Number>(failAt + 1));
            PushString(L, error);
        }
    }
    if (!loaded) return 3;
    // Tables made from the old schema may now lack fields. Tables and hooks set by scripts are
    // stored by type name and survive the load.
    if (changed) ResetState(L, "computed");
    lua_pushboolean(L, 1);
    // One past the last byte, counted from 1: a set of 120 bytes gives 121 and an empty one gives
    // 1.
    lua_pushnumber(L, static_cast<lua_Number>(bytes.size() + 1));
    return 2;
}

// Serves the tokenizer and the parser together, so `first` is the earliest complaint of either.
class TextErrors : public gp::io::ErrorCollector {
public:
    explicit TextErrors(std::string name) : name_(std::move(name)) {}
    void AddError(int line, gp::io::ColumnNumber column, const std::string& message) override {
        if (!first.empty()) return;
        first = name_ + ":" + std::to_string(line + 1) + ":" + std::to_string(column + 1) + ": " + message;
    }
    std::string first;

private:
    std::string name_;
};

// Removes the message or enum `name` from its file and rebuilds; refused while other types use it.
bool ClearType(Engine& engine, const std::string& name, bool& changed, std::string& error) {
    changed = false;
    const gp::Descriptor* message = engine.pool->FindMessageTypeByName(name);
    const gp::EnumDescriptor* enumType = message ? nullptr : engine.pool->FindEnumTypeByName(name);
    // Clearing a name that is not loaded succeeds without doing anything, and `changed` tells the
    // caller so.
    if (message == nullptr && enumType == nullptr) return true;
    const gp::FileDescriptor* file = message ? message->file() : enumType->file();
    std::vector<int> path;
    for (const gp::Descriptor* d = message ? message->containing_type() : enumType->containing_type(); d != nullptr;
         d = d->containing_type()) {
        // The walk goes from the inside out, so each index is put in front. For Outer.Mid.Inner
        // with Outer second in the file and Mid first in Outer, the path becomes {1, 0}. These
        // indexes fit `current` because the pool was built from exactly that descriptor.
        path.insert(path.begin(), d->index());
    }
    // The edit is made on a copy, so a refused clear leaves the engine's files complete.
    std::vector<LoadedFile> all = engine.files;
    LoadedFile* target = nullptr;
    for (LoadedFile& f : all) {
        if (f.current.name() == file->name()) target = &f;
    }
    if (target == nullptr) return true;
    gp::RepeatedPtrField<gp::DescriptorProto>* level = target->current.mutable_message_type();
    gp::DescriptorProto* holder = nullptr;
    for (int index : path) {
        // Follows the path down to the list that contains the type. For a top-level type the path
        // is empty, `holder` stays null, and the file's own lists are used.
        holder = level->Mutable(index);
        level = holder->mutable_nested_type();
    }
    if (message != nullptr) {
        level->DeleteSubrange(message->index(), 1);
    } else {
        auto* enums = holder ? holder->mutable_enum_type() : target->current.mutable_enum_type();
        enums->DeleteSubrange(enumType->index(), 1);
    }
    size_t failed = 0;
    // Rebuilding is also the check for remaining users: a field that refers to the removed type
    // makes its file fail to build. After success `message` and `enumType` point into the
    // destroyed pool and must not be used.
    if (!Rebuild(engine, std::move(all), failed, error)) {
        error = "'" + name + "' is still used by other types (" + error + ")";
        return false;
    }
    changed = true;
    return true;
}

// ---- tables to messages ----

// Reads the integer text forms: decimal digits or "0x" hex digits, optionally after "#" and "-".
// `outOfRange` tells a well-formed number too large for 64 bits from text that is no number.
bool ParseIntegerText(std::string_view s, script::ScriptInteger& out, bool& outOfRange) {
    // Reads "#-0x10" by removing '#', then '-', then "0x", and parsing "10" in base 16. The result
    // is negative with bits 2^64 - 16.
    outOfRange = false;
    if (!s.empty() && s.front() == '#') s.remove_prefix(1);
    bool negative = false;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    int base = 10;
    // Requires a character after the prefix. A bare "0x" is read as decimal, stops at the 'x', and
    // is rejected.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    // Comes before the range test, so overlong digits followed by a letter count as no number
    // rather than as out of range. Spaces, '+' and a second '-' fail here too.
    if (end != s.data() + s.size()) return false;
    if (ec == std::errc::result_out_of_range) {
        outOfRange = true;
        return false;
    }
    if (ec != std::errc()) return false;
    // The negative side reaches exactly 2^63, the magnitude of the lowest int64.
    if (negative && magnitude > (uint64_t{1} << 63)) {
        outOfRange = true;
        return false;
    }
    // "-0" is stored as plain zero, so the negative flag implies a value below zero.
    out.negative = negative && magnitude != 0;
    out.bits = negative ? uint64_t{0} - magnitude : magnitude;
    return true;
}

// Describes a table key for an error message. Numbers avoid lua_tostring, which would change the
// key in its stack slot.
std::string KeyText(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TSTRING: return "'" + std::string(lua_tostring(L, index)) + "'";
        case LUA_TNUMBER: return NumberText(lua_tonumber(L, index));
        default: return std::string("of type ") + luaL_typename(L, index);
    }
}

// Fills one message from one table, recursing through nested tables. It reads tables raw, so no
// metamethod can run or raise an error inside the work. After a failure the stack and `path_` are
// left as they stand: Run raises the error, which discards the stack, and the encoder is not used
// again.
class Encoder {
public:
    Encoder(lua_State* L, Engine& engine, std::string& error) : L_(L), engine_(engine), error_(error) {}

    // `index` must be an absolute stack index, because the loop pushes values and a relative one
    // would shift. The outermost table has depth 0.
    bool Fill(int index, gp::Message& message, int depth) {
        if (depth > kMaxDepth) return Fail("tables nested too deeply (a table that contains itself?)");
        // Makes room for this level's key and value and for those of a map or array field read
        // beneath it.
        if (!lua_checkstack(L_, 8)) return Fail("tables nested too deeply");
        const gp::Descriptor* type = message.GetDescriptor();
        const gp::Reflection* reflection = message.GetReflection();
        lua_pushnil(L_);
        while (lua_next(L_, index) != 0) {
            const int valueIndex = lua_gettop(L_);
            // Checked before lua_tolstring, which would rewrite a numeric key in place and break
            // the traversal.
            if (lua_type(L_, -2) != LUA_TSTRING) {
                return Fail(std::string("a ") + lua_typename(L_, lua_type(L_, -2)) + " key in a '" +
                            type->full_name() + "' table (field names are strings)");
            }
            size_t len = 0;
            const char* key = lua_tolstring(L_, -2, &len);
            const gp::FieldDescriptor* field = type->FindFieldByName(std::string(key, len));
            // An unknown name is an error, so a misspelled field does not silently go missing from
            // the bytes.
            if (field == nullptr) {
                return Fail("no field '" + std::string(key, len) + "' in '" + type->full_name() + "'");
            }
            // A oneof holds one member: a second would silently replace the first.
            if (const gp::OneofDescriptor* oneof = field->real_containing_oneof()) {
                const gp::FieldDescriptor* other = reflection->GetOneofFieldDescriptor(message, oneof);
                if (other != nullptr && other != field) {
                    // lua_next visits keys in no fixed order. Sorting the two by declaration index
                    // makes the message the same for the same table.
                    const gp::FieldDescriptor* first = other->index() < field->index() ? other : field;
                    const gp::FieldDescriptor* second = first == other ? field : other;
                    return Fail("'" + first->name() + "' and '" + second->name() + "' of oneof '" + oneof->name() +
                                "' are both set (a oneof holds one of its fields)");
                }
            }
            // The path grows to a form such as "login.items[2].label" and is cut back to this
            // length after the field. On failure it is not cut back, since the error text has
            // already been made from it.
            const size_t pathSize = path_.size();
            if (!path_.empty()) path_ += '.';
            path_ += field->name();
            bool ok;
            // Maps are tested first because a map field is also a repeated field.
            if (field->is_map()) ok = FillMap(valueIndex, message, field, depth);
            else if (field->is_repeated()) ok = FillRepeated(valueIndex, message, field, depth);
            else ok = Set(valueIndex, message, field, false, depth);
            if (!ok) return false;
            path_.resize(pathSize);
            // Removes the value and keeps the key for the next step of the traversal.
            lua_pop(L_, 1);
        }
        return true;
    }

private:
    // Puts the current path in front of the reason and returns false, so callers can return its
    // result directly.
    bool Fail(const std::string& what) {
        error_ = path_.empty() ? what : "field '" + path_ + "': " + what;
        return false;
    }

    bool Expected(const char* what, int index) {
        return Fail(std::string("expected ") + what + ", got " + lua_typename(L_, lua_type(L_, index)));
    }

    // The element count of an array: keys exactly 1..n. A hole or any other key is an error, since
    // encoding up to the table's border would drop the rest without a word.
    bool ArrayLength(int index, size_t& count) {
        // Counts the keys and notes the highest. Table keys are distinct, so with whole keys from
        // 1 up, the two agree exactly when there is no gap. An empty table is an empty array.
        count = 0;
        double highest = 0;
        lua_pushnil(L_);
        while (lua_next(L_, index) != 0) {
            lua_pop(L_, 1);
            // A key that is not a number is treated as 0 and so fails the test below along with
            // fractions, zero and negative numbers.
            const double k = lua_type(L_, -1) == LUA_TNUMBER ? lua_tonumber(L_, -1) : 0;
            if (k < 1 || k != std::floor(k)) {
                const std::string key = KeyText(L_, -1);
                lua_pop(L_, 1);
                return Fail("expected an array, got a table with the key " + key);
            }
            ++count;
            if (k > highest) highest = k;
        }
        if (highest == static_cast<double>(count)) return true;
        // With the keys 1, 2 and 4 the count is 3 but the highest is 4; this search stops at 3 and
        // the path ends in "[3]". It always finds a gap, since fewer keys exist than the highest
        // one calls for.
        for (size_t i = 1;; ++i) {
            lua_rawgeti(L_, index, static_cast<int>(i));
            const bool missing = lua_isnil(L_, -1);
            lua_pop(L_, 1);
            if (missing) {
                path_ += "[" + std::to_string(i) + "]";
                return Fail("missing array element (the array has a hole; elements after it would be lost)");
            }
        }
    }

    bool FillRepeated(int index, gp::Message& message, const gp::FieldDescriptor* field, int depth) {
        if (lua_type(L_, index) != LUA_TTABLE) return Expected("an array (table)", index);
        size_t count = 0;
        if (!ArrayLength(index, count)) return false;
        const size_t pathSize = path_.size();
        // Elements are fetched by index, not by traversal, because lua_next does not promise array
        // order. Error paths use the script's counting from 1.
        for (size_t i = 1; i <= count; ++i) {
            path_ += "[" + std::to_string(i) + "]";
            lua_rawgeti(L_, index, static_cast<int>(i));
            if (!Set(lua_gettop(L_), message, field, true, depth)) return false;
            lua_pop(L_, 1);
            path_.resize(pathSize);
        }
        return true;
    }

    bool FillMap(int index, gp::Message& message, const gp::FieldDescriptor* field, int depth) {
        if (lua_type(L_, index) != LUA_TTABLE) return Expected("a table", index);
        const gp::FieldDescriptor* keyField = field->message_type()->map_key();
        const gp::FieldDescriptor* valueField = field->message_type()->map_value();
        const gp::Reflection* reflection = message.GetReflection();
        const size_t pathSize = path_.size();
        lua_pushnil(L_);
        while (lua_next(L_, index) != 0) {
            const int valueIndex = lua_gettop(L_);
            // Through reflection a map is a repeated field of entry messages, so every pair adds
            // an entry whose key and value are then set like ordinary fields.
            gp::Message* entry = reflection->AddMessage(&message, field, engine_.factory.get());
            path_ += "[key]";
            // The key is just below the value. Set checks a slot's Lua type before reading it, so
            // a numeric key is not turned into text during the traversal.
            if (!Set(valueIndex - 1, *entry, keyField, false, depth + 1)) return false;
            path_.resize(pathSize);
            path_ += "[value]";
            if (!Set(valueIndex, *entry, valueField, false, depth + 1)) return false;
            path_.resize(pathSize);
            lua_pop(L_, 1);
        }
        return true;
    }

    template <typename T>
    bool Integer(int index, T& out) {
        // Numbers and cdata go through ReadScriptInteger, strings through ParseIntegerText. Both
        // yield a ScriptInteger that must fit T before it is stored, so nothing is wrapped or cut
        // silently.
        const int kind = lua_type(L_, index);
        script::ScriptInteger v;
        if (kind == LUA_TNUMBER || kind == script::kLuaTypeCdata) {
            // Prepared for the error messages below. A cdata value has no text yet and gets one
            // from ToString when it is needed.
            const std::string text =
                kind == LUA_TNUMBER ? NumberText(lua_tonumber(L_, index)) : std::string();
            switch (script::ReadScriptInteger(L_, index, v)) {
                case script::IntegerRead::Ok: break;
                case script::IntegerRead::Fraction: return Fail("expected an integer, got " + text);
                case script::IntegerRead::OutOfRange: return Fail("integer " + text + " out of the field's range");
                case script::IntegerRead::WrongKind: return Expected("an integer (number or decimal string)", index);
            }
            if (!v.Fits<T>()) {
                return Fail("integer " + (kind == LUA_TNUMBER ? text : v.ToString()) + " out of the field's range");
            }
        } else if (kind == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L_, index, &len);
            const std::string text(s, len);
            bool outOfRange = false;
            if (!ParseIntegerText(text, v, outOfRange)) {
                if (outOfRange) return Fail("integer '" + text + "' out of the field's range");
                return Fail("expected an integer, got the string '" + text + "'");
            }
            if (!v.Fits<T>()) return Fail("integer '" + text + "' out of the field's range");
        } else {
            return Expected("an integer (number or decimal string)", index);
        }
        // The bits are in two's complement, so narrowing keeps the sign: -5 has the bits 2^64 - 5,
        // whose low 32 bits are -5 as an int32_t. This holds because Fits was checked first.
        out = static_cast<T>(v.bits);
        return true;
    }

    // Stores the value at `index`, appending it when `add` is set, as FillRepeated asks, and
    // assigning it otherwise. Lua's own conversions are not applied: a numeric string is refused
    // for a double, and a number for a bool.
    bool Set(int index, gp::Message& message, const gp::FieldDescriptor* field, bool add, int depth) {
        const gp::Reflection* r = message.GetReflection();
        switch (field->cpp_type()) {
            case gp::FieldDescriptor::CPPTYPE_INT32: {
                int32_t v = 0;
                if (!Integer(index, v)) return false;
                add ? r->AddInt32(&message, field, v) : r->SetInt32(&message, field, v);
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_INT64: {
                int64_t v = 0;
                if (!Integer(index, v)) return false;
                add ? r->AddInt64(&message, field, v) : r->SetInt64(&message, field, v);
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_UINT32: {
                uint32_t v = 0;
                if (!Integer(index, v)) return false;
                add ? r->AddUInt32(&message, field, v) : r->SetUInt32(&message, field, v);
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_UINT64: {
                uint64_t v = 0;
                if (!Integer(index, v)) return false;
                add ? r->AddUInt64(&message, field, v) : r->SetUInt64(&message, field, v);
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_DOUBLE: {
                if (lua_type(L_, index) != LUA_TNUMBER) return Expected("a number", index);
                const double v = lua_tonumber(L_, index);
                add ? r->AddDouble(&message, field, v) : r->SetDouble(&message, field, v);
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_FLOAT: {
                if (lua_type(L_, index) != LUA_TNUMBER) return Expected("a number", index);
                const auto v = static_cast<float>(lua_tonumber(L_, index));
                add ? r->AddFloat(&message, field, v) : r->SetFloat(&message, field, v);
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_BOOL: {
                if (lua_type(L_, index) != LUA_TBOOLEAN) return Expected("a boolean", index);
                const bool v = lua_toboolean(L_, index) != 0;
                add ? r->AddBool(&message, field, v) : r->SetBool(&message, field, v);
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_STRING: {
                if (lua_type(L_, index) != LUA_TSTRING) return Expected("a string", index);
                size_t len = 0;
                const char* s = lua_tolstring(L_, index, &len);
                std::string v(s, len);
                // Checked here so that the error can name the field, before the text is stored in
                // the message.
                if (ChecksUtf8(field) && !ValidUtf8(v)) {
                    return Fail("string is not valid UTF-8 (use a bytes field for binary data)");
                }
                add ? r->AddString(&message, field, std::move(v)) : r->SetString(&message, field, std::move(v));
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_ENUM: {
                const gp::EnumDescriptor* type = field->enum_type();
                int32_t v = 0;
                // A string is always looked up as a name, so "1" does not select the value
                // numbered 1.
                if (lua_type(L_, index) == LUA_TSTRING) {
                    size_t len = 0;
                    const char* s = lua_tolstring(L_, index, &len);
                    const gp::EnumValueDescriptor* value = type->FindValueByName(std::string(s, len));
                    if (value == nullptr) {
                        return Fail("'" + std::string(s, len) + "' is not a value of enum '" + type->full_name() + "'");
                    }
                    v = value->number();
                } else if (lua_type(L_, index) == LUA_TNUMBER) {
                    if (!Integer(index, v)) return false;
                    // Proto2 enums are closed: a number outside them would only travel as an unknown field.
                    if (type->file()->syntax() != gp::FileDescriptor::SYNTAX_PROTO3 &&
                        type->FindValueByNumber(v) == nullptr) {
                        return Fail(std::to_string(v) + " is not a value of enum '" + type->full_name() + "'");
                    }
                } else {
                    return Expected("an enum name or number", index);
                }
                add ? r->AddEnumValue(&message, field, v) : r->SetEnumValue(&message, field, v);
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_MESSAGE: {
                if (lua_type(L_, index) != LUA_TTABLE) return Expected("a table", index);
                // The submessage is created even for an empty table, so `{}` encodes a present but
                // empty message, which differs from leaving the field out.
                gp::Message* sub = add ? r->AddMessage(&message, field, engine_.factory.get())
                                       : r->MutableMessage(&message, field, engine_.factory.get());
                return Fill(index, *sub, depth + 1);
            }
        }
        return Fail("unsupported field type");
    }

    lua_State* L_;
    Engine& engine_;
    // Refers to the caller's string, which must outlive the encoder.
    std::string& error_;
    // The field being filled, empty at the top level.
    std::string path_;
};

// ---- messages to tables ----

// After libprotobuf refused bytes, finds the proto3 string field whose content is not UTF-8, if that
// was the reason, and fills its path ("items[2].label", "counts[key]").
bool FindBadString(const gp::Descriptor* type, const uint8_t* data, int size, int depth, std::string& path) {
    // Walks the raw bytes along the schema, because the parser reports failure without saying
    // where. False means that no bad string was found before the end, or before bytes that cannot
    // be read.
    if (depth > kMaxDepth) return false;
    gp::io::CodedInputStream in(data, size);
    // Counts occurrences by field number, since repeated elements arrive as separate records and
    // their index is not on the wire.
    std::map<int, int> seen;
    while (true) {
        const uint32_t tag = in.ReadTag();
        if (tag == 0) return false;
        const gp::FieldDescriptor* field = type->FindFieldByNumber(WireFormatLite::GetTagFieldNumber(tag));
        // Only strings and length-delimited messages are examined. Bytes fields, unknown fields
        // and a field with an unexpected wire type are skipped whole.
        const bool nested = field != nullptr &&
                            WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED &&
                            (field->type() == gp::FieldDescriptor::TYPE_STRING ||
                             field->type() == gp::FieldDescriptor::TYPE_MESSAGE);
        if (!nested) {
            if (!WireFormatLite::SkipField(&in, tag)) return false;
            continue;
        }
        uint32_t length = 0;
        if (!in.ReadVarint32(&length)) return false;
        const int at = in.CurrentPosition();
        // Compares with the remaining size instead of adding to `at`, which could overflow for a
        // hostile length.
        if (length > static_cast<uint32_t>(size - at)) return false;
        std::string name = field->name();
        const int occurrence = ++seen[field->number()];
        if (field->is_repeated() && !field->is_map()) name += "[" + std::to_string(occurrence) + "]";
        if (field->type() == gp::FieldDescriptor::TYPE_STRING) {
            if (ChecksUtf8(field) &&
                !ValidUtf8(std::string_view(reinterpret_cast<const char*>(data + at), length))) {
                path = name;
                return true;
            }
        } else {
            std::string inner;
            if (FindBadString(field->message_type(), data + at, static_cast<int>(length), depth + 1, inner)) {
                if (field->is_map()) {
                    // The inner path begins with the entry's own field, "key" or "value". An inner
                    // "value.label" under `items` becomes "items[value].label", and "key" under
                    // `counts` becomes "counts[key]".
                    const size_t dot = inner.find('.');
                    path = name + "[" + inner.substr(0, dot) + "]" + (dot == std::string::npos ? "" : inner.substr(dot));
                } else {
                    path = name + "." + inner;
                }
                return true;
            }
        }
        // The contents were read straight from the buffer or through a stream of their own, so
        // this stream still stands at their start.
        if (!in.Skip(static_cast<int>(length))) return false;
    }
}

// Turns a parsed message into a table by reflection, building nested tables first to last as their
// fields come up. Default tables and hooks are found through the running function's upvalue, so it
// works only inside one of the module's functions.
class Decoder {
public:
    Decoder(lua_State* L, const Options& options, std::string& error) : L_(L), options_(options), error_(error) {}

    // Pushes the table of `message`: the table at `target` filled in, or a new one when `target` is 0.
    bool Push(const gp::Message& message, int target) {
        if (!lua_checkstack(L_, 10)) return Fail("message nested too deeply");
        const gp::Descriptor* type = message.GetDescriptor();
        const gp::Reflection* r = message.GetReflection();
        // A given table is used for the outermost message only. Nested messages get new tables,
        // which replace whatever the given table held under those names.
        if (target != 0) lua_pushvalue(L_, target);
        else lua_createtable(L_, 0, type->field_count());
        const int table = lua_gettop(L_);
        // Defaults go in first and values from the bytes then overwrite them. In a reused table
        // this resets absent fields that have a default; without defaults their old values remain.
        if (UsesDefaults(options_, type)) {
            PushDefaultTable(L_, options_, type);
            if (lua_istable(L_, -1)) {
                lua_pushnil(L_);
                while (lua_next(L_, -2) != 0) {
                    // Duplicates the key below the value, so that rawset uses up one pair and the
                    // key stays for lua_next. The copy is shallow: a table inside a script's
                    // default table is shared by the results.
                    lua_pushvalue(L_, -2);
                    lua_insert(L_, -2);
                    lua_rawset(L_, table);
                }
            }
            lua_pop(L_, 1);
        }
        for (int i = 0; i < type->field_count(); ++i) {
            const gp::FieldDescriptor* field = type->field(i);
            if (field->is_map()) {
                PushString(L_, field->name());
                const int count = r->FieldSize(message, field);
                // Created even when the count is 0, so a script can loop over a map without
                // testing for nil. The same goes for arrays below.
                lua_createtable(L_, 0, count);
                const gp::FieldDescriptor* keyField = field->message_type()->map_key();
                const gp::FieldDescriptor* valueField = field->message_type()->map_value();
                for (int k = 0; k < count; ++k) {
                    const gp::Message& entry = r->GetRepeatedMessage(message, field, k);
                    // Pushes the key and then the value for the rawset. Keys are marked as such so
                    // that wide 64-bit ones become text.
                    if (!Value(entry, keyField, -1, true) || !Value(entry, valueField, -1, false)) return false;
                    lua_rawset(L_, -3);
                }
            } else if (field->is_repeated()) {
                PushString(L_, field->name());
                const int count = r->FieldSize(message, field);
                lua_createtable(L_, count, 0);
                for (int k = 0; k < count; ++k) {
                    if (!Value(message, field, k, false)) return false;
                    // Elements count from 0 in libprotobuf and from 1 in the table.
                    lua_rawseti(L_, -2, k + 1);
                }
            } else if (!r->HasField(message, field)) {
                // Absent from the wire (for a proto3 scalar: at its default, which proto3 never sends).
                continue;
            } else {
                PushString(L_, field->name());
                if (!Value(message, field, -1, false)) return false;
            }
            lua_rawset(L_, table);
        }
        // The hook runs once the table is complete. Nested messages were finished while the fields
        // were read, so their hooks run before the one of the message that contains them.
        return !options_.hooks || CallHook(type, table);
    }

private:
    bool Fail(const std::string& what) {
        error_ = what;
        return false;
    }

    // On success the message's table is on top again. A hook changes the result by editing that
    // table, since its return values are dropped.
    bool CallHook(const gp::Descriptor* type, int table) {
        PushState(L_, "hooks");
        lua_getfield(L_, -1, type->full_name().c_str());
        lua_remove(L_, -2);
        if (!lua_isfunction(L_, -1)) {
            lua_pop(L_, 1);
            return true;
        }
        lua_pushvalue(L_, table);
        // A protected call keeps a script error from unwinding through the decoder and message.
        // The error becomes the text of the failed decode instead.
        if (lua_pcall(L_, 1, 0, 0) != 0) {
            // Null for an error object that is neither string nor number, hence the fallback text.
            // The pop has to wait until the text has been copied.
            const char* message = lua_tostring(L_, -1);
            Fail("the hook of '" + type->full_name() + "' failed: " + (message ? message : "(no message)"));
            lua_pop(L_, 1);
            return false;
        }
        return true;
    }

    // Pushes one value of `field`: the singular value when `at` is -1, else element `at`.
    bool Value(const gp::Message& m, const gp::FieldDescriptor* field, int at, bool mapKey) {
        const gp::Reflection* r = m.GetReflection();
        const bool one = at < 0;
        switch (field->cpp_type()) {
            case gp::FieldDescriptor::CPPTYPE_INT32:
                lua_pushnumber(L_, one ? r->GetInt32(m, field) : r->GetRepeatedInt32(m, field, at));
                return true;
            case gp::FieldDescriptor::CPPTYPE_UINT32:
                lua_pushnumber(L_, one ? r->GetUInt32(m, field) : r->GetRepeatedUInt32(m, field, at));
                return true;
            case gp::FieldDescriptor::CPPTYPE_INT64:
                PushSigned64(L_, options_, one ? r->GetInt64(m, field) : r->GetRepeatedInt64(m, field, at), mapKey);
                return true;
            case gp::FieldDescriptor::CPPTYPE_UINT64:
                PushUnsigned64(L_, options_, one ? r->GetUInt64(m, field) : r->GetRepeatedUInt64(m, field, at), mapKey);
                return true;
            case gp::FieldDescriptor::CPPTYPE_DOUBLE:
                lua_pushnumber(L_, one ? r->GetDouble(m, field) : r->GetRepeatedDouble(m, field, at));
                return true;
            case gp::FieldDescriptor::CPPTYPE_FLOAT:
                // Widening to double is exact but shows the float's rounding: a field sent as 0.1
                // arrives as 0.10000000149011612.
                lua_pushnumber(L_, one ? r->GetFloat(m, field) : r->GetRepeatedFloat(m, field, at));
                return true;
            case gp::FieldDescriptor::CPPTYPE_BOOL:
                lua_pushboolean(L_, one ? r->GetBool(m, field) : r->GetRepeatedBool(m, field, at));
                return true;
            case gp::FieldDescriptor::CPPTYPE_STRING: {
                // Reflection may return a reference to this string, so it has to live until the
                // text is pushed.
                std::string scratch;
                const std::string& s =
                    one ? r->GetStringReference(m, field, &scratch) : r->GetRepeatedStringReference(m, field, at, &scratch);
                PushString(L_, s);
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_ENUM:
                // The raw number is read, not the value descriptor, so numbers unknown to the
                // schema come through.
                PushEnumValue(L_, options_, field->enum_type(),
                              one ? r->GetEnumValue(m, field) : r->GetRepeatedEnumValue(m, field, at));
                return true;
            case gp::FieldDescriptor::CPPTYPE_MESSAGE:
                return Push(one ? r->GetMessage(m, field) : r->GetRepeatedMessage(m, field, at), 0);
        }
        lua_pushnil(L_);
        return true;
    }

    lua_State* L_;
    const Options options_;  // a copy: a hook may change the module's options mid-decode
    std::string& error_;
};

// Raises a Lua error for an unknown type, so it must not be called from inside Run's work.
const gp::Descriptor* CheckMessage(lua_State* L, const Engine& engine, int index, const char* op) {
    const std::string_view name = ArgView(L, index);
    const gp::Descriptor* type = FindMessage(engine, name);
    if (type == nullptr) luaL_error(L, "%s: unknown message type '%s'", op, std::string(name).c_str());
    return type;
}

}  // namespace

// Leaves a table with the given functions on the stack. Every call creates an engine of its own,
// so two modules share neither schemas nor options nor hooks.
void NewModule(lua_State* L, const luaL_Reg* functions) {
    // libprotobuf has one log handler for the whole process, while modules may be created in
    // several states.
    static std::once_flag logHandler;
    std::call_once(logHandler, [] { gp::SetLogHandler(&LogToConsole); });

    lua_newtable(L);
    void* memory = lua_newuserdata(L, sizeof(Engine));
    // Constructed before the metatable is attached, so __gc cannot run on memory that holds no
    // engine yet.
    new (memory) Engine();
    // True only the first time in a state. Later modules find the metatable on the stack already
    // filled in.
    if (luaL_newmetatable(L, kEngineMeta)) {
        lua_pushcfunction(L, &CollectEngine);
        lua_setfield(L, -2, "__gc");
        // Scripts that ask for the metatable get false instead of the table with __gc in it.
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
    }
    lua_setmetatable(L, -2);
    lua_createtable(L, 0, 3);
    for (const char* part : {"hooks", "custom", "computed"}) {
        lua_newtable(L);
        lua_setfield(L, -2, part);
    }
    // As the userdata's environment, these tables stay reachable for as long as the engine does.
    lua_setfenv(L, -2);
    for (const luaL_Reg* f = functions; f->name != nullptr; ++f) {
        lua_pushvalue(L, -1);
        // Each closure holds the userdata, so the engine is collected only after the last of the
        // functions is gone.
        lua_pushcclosure(L, f->func, 1);
        lua_setfield(L, -3, f->name);
    }
    lua_pop(L, 1);
}

int Load(lua_State* L) { return PushLoadResult(L, ArgView(L, 1)); }

int LoadFile(lua_State* L) {
    const std::string path(ArgView(L, 1));
    bool read = false;
    {
        std::string bytes;
        std::ifstream in(path, std::ios::binary);
        if (in) {
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            read = !in.bad();
        }
        // Moves the bytes into a Lua string, which keeps them in place for PushLoadResult after
        // the C++ buffer is freed.
        if (read) PushString(L, bytes);
    }
    if (!read) {
        lua_pushboolean(L, 0);
        // Position 0 marks a file that could not be read. Failures in the schema itself have
        // positions from 1.
        lua_pushnumber(L, 0);
        lua_pushstring(L, ("cannot read '" + path + "'").c_str());
        return 3;
    }
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    return PushLoadResult(L, {s, len});
}

int LoadProto(lua_State* L) {
    Engine& engine = GetEngine(L);
    const std::string_view text = ArgView(L, 1);
    std::string name;
    if (lua_isnoneornil(L, 2)) {
        // A name from the text itself, so that loading the same text twice is harmless.
        char hash[40];
        std::snprintf(hash, sizeof hash, "text-%016zx.proto", std::hash<std::string_view>{}(text));
        name = hash;
    } else {
        name = ArgView(L, 2);
    }
    bool loaded = false;
    bool changed = false;
    {
        std::string error;
        if (engine.decoding > 0) {
            error = kBusy;
        } else if (text.size() > static_cast<size_t>(INT_MAX)) {
            error = name + ": text too large";
        } else {
            try {
                Incoming incoming;
                TextErrors errors(name);
                gp::io::ArrayInputStream input(text.data(), static_cast<int>(text.size()));
                gp::io::Tokenizer tokenizer(&input, &errors);
                gp::compiler::Parser parser;
                parser.RecordErrorsTo(&errors);
                // Parse can leave messages in the collector, so both its result and the collected
                // errors are checked.
                const bool parsed = parser.Parse(&tokenizer, &incoming.file);
                if (!parsed || !errors.first.empty()) {
                    error = errors.first.empty() ? name + ": not a .proto text" : errors.first;
                } else {
                    // The parser does not set the file's name. The pool needs one, and other texts
                    // import the file by it.
                    incoming.file.set_name(name);
                    size_t failAt = 0;
                    std::vector<Incoming> files;
                    files.push_back(std::move(incoming));
                    loaded = AddFiles(engine, std::move(files), changed, failAt, error);
                }
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        if (!loaded) {
            lua_pushboolean(L, 0);
            // There is no byte position for a text, so a failure gives two values where Load gives
            // three. For syntax errors the reason includes line and column.
            PushString(L, error);
        }
    }
    if (!loaded) return 2;
    if (changed) ResetState(L, "computed");
    lua_pushboolean(L, 1);
    return 1;
}

// Load in a form that raises its failure instead of returning it, and returns nothing on success.
int Register(lua_State* L) {
    const int results = Load(L);
    // Load returns two or three values, so its first one, the flag, is at -results.
    if (lua_toboolean(L, -results)) return 0;
    lua_pushfstring(L, "register: %s", lua_tostring(L, -1));
    return lua_error(L);
}

int Encode(lua_State* L) {
    Engine& engine = GetEngine(L);
    const std::string_view name = ArgView(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    // Drops extra arguments, so the table is at index 2 and the encoder's values start right above
    // it.
    lua_settop(L, 2);
    return Run(L, [&](std::string& error) {
        const gp::Descriptor* type = FindMessage(engine, name);
        if (type == nullptr) {
            error = "encode: unknown message type '" + std::string(name) + "'";
            return -1;
        }
        std::unique_ptr<gp::Message> message(engine.factory->GetPrototype(type)->New());
        Encoder encoder(L, engine, error);
        if (!encoder.Fill(2, *message, 0)) {
            error = "encode '" + type->full_name() + "': " + error;
            return -1;
        }
        std::string out;
        // The partial form does not insist on proto2 required fields: a table that leaves one out
        // still encodes.
        if (!message->SerializePartialToString(&out)) {
            error = "encode '" + type->full_name() + "': message too large";
            return -1;
        }
        lua_settop(L, 2);
        PushString(L, out);
        return 1;
    });
}

// Does not go through Run, because hooks may execute script code here. CallHook protects those
// calls, and the block below gathers every failure in `error`.
int Decode(lua_State* L) {
    Engine& engine = GetEngine(L);
    const std::string_view name = ArgView(L, 1);
    const std::string_view bytes = ArgView(L, 2);
    const int target = lua_isnoneornil(L, 3) ? 0 : 3;
    if (target != 0) luaL_checktype(L, 3, LUA_TTABLE);
    // Pads or cuts the arguments to three, so a passed table is at index 3 and the result is
    // pushed above it.
    lua_settop(L, 3);
    bool failed = false;
    {
        // Counted while the decode runs, so that a hook cannot replace the pool under it.
        struct Decoding {
            Engine& engine;
            // A counter rather than a flag, because a hook may decode another message: the count
            // goes to 2 and back to 1, and loading stays refused until the outer decode ends.
            explicit Decoding(Engine& e) : engine(e) { ++engine.decoding; }
            ~Decoding() { --engine.decoding; }
        } decoding(engine);
        std::string error;
        try {
            const gp::Descriptor* type = FindMessage(engine, name);
            const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
            std::unique_ptr<gp::Message> message;
            if (type == nullptr) {
                error = "decode: unknown message type '" + std::string(name) + "'";
            } else if (message.reset(engine.factory->GetPrototype(type)->New());
                       bytes.size() > static_cast<size_t>(INT_MAX) ||
                       !message->ParsePartialFromArray(data, static_cast<int>(bytes.size()))) {
                // This second pass over the bytes happens only after a failed parse, so valid
                // input does not pay for it. The parse is the partial form, so absent required
                // fields are not a failure.
                std::string field;
                if (bytes.size() <= static_cast<size_t>(INT_MAX) &&
                    FindBadString(type, data, static_cast<int>(bytes.size()), 0, field)) {
                    error = "decode '" + type->full_name() + "': field '" + field +
                            "' is not valid UTF-8 (a bytes field carries binary data)";
                } else {
                    error = "decode '" + type->full_name() + "': the bytes are truncated or not this message";
                }
            } else if (Decoder decoder(L, engine.options, error); !decoder.Push(*message, target)) {
                // Parsing was complete before Push began, so malformed bytes leave a passed table
                // untouched. A failing hook can leave it partly filled.
                error = "decode '" + type->full_name() + "': " + error;
            }
        } catch (const std::exception& e) {
            error = e.what();
        }
        // An empty `error` is the sign of success, so a failing path must always set a text.
        if (!error.empty()) {
            PushString(L, error);
            failed = true;
        }
    }
    if (failed) return lua_error(L);
    return 1;
}

int Clear(lua_State* L) {
    Engine& engine = GetEngine(L);
    if (engine.decoding > 0) return luaL_error(L, "clear: %s", kBusy);
    if (lua_isnoneornil(L, 1)) {
        Run(L, [&](std::string&) {
            // The options stay, while the hooks and default tables go in the loop below.
            engine.Reset(std::make_unique<gp::DescriptorPool>(), {});
            return 0;
        });
        for (const char* part : {"hooks", "custom", "computed"}) ResetState(L, part);
        return 0;
    }
    const std::string name(TypeArg(ArgView(L, 1)));
    bool changed = false;
    // The result is not needed: a failure raises the error from inside Run and does not come back
    // here.
    Run(L, [&](std::string& error) {
        if (!ClearType(engine, name, changed, error)) {
            error = "clear: " + error;
            return -1;
        }
        return 0;
    });
    if (changed) {
        // Drops entries of the type and its nested types, so loading the file again brings the
        // types back without their old hooks and default tables.
        for (const char* part : {"hooks", "custom"}) ForgetInState(L, part, name);
        ResetState(L, "computed");
    }
    return 0;
}

int Types(lua_State* L) {
    Engine& engine = GetEngine(L);
    lua_newtable(L);
    Run(L, [&](std::string&) {
        // Files come in build order, so the types of an imported file are listed before those of
        // the file that imports it.
        for (const LoadedFile& loaded : engine.files) {
            const gp::FileDescriptor* file = engine.pool->FindFileByName(loaded.current.name());
            if (file == nullptr) continue;
            // Enums declared directly in the file come before its messages. Nested enums are
            // listed with the message that holds them.
            for (int i = 0; i < file->enum_type_count(); ++i) {
                PushDotted(L, file->enum_type(i)->full_name());
                PushString(L, file->enum_type(i)->name());
                lua_pushliteral(L, "enum");
                AppendRow(L, 3);
            }
            for (int i = 0; i < file->message_type_count(); ++i) AppendTypeRows(L, file->message_type(i));
        }
        return 0;
    });
    RowsToIterator(L);
    return 1;
}

int Type(lua_State* L) {
    Engine& engine = GetEngine(L);
    const std::string name(TypeArg(ArgView(L, 1)));
    return Run(L, [&](std::string&) {
        if (const gp::Descriptor* message = engine.pool->FindMessageTypeByName(name)) {
            PushDotted(L, message->full_name());
            PushString(L, message->name());
            lua_pushstring(L, KindOf(message));
        } else if (const gp::EnumDescriptor* enumType = engine.pool->FindEnumTypeByName(name)) {
            PushDotted(L, enumType->full_name());
            PushString(L, enumType->name());
            lua_pushliteral(L, "enum");
        } else {
            lua_pushnil(L);
            // A lone nil for an unknown name, so the script can test the first result.
            return 1;
        }
        return 3;
    });
}

int Fields(lua_State* L) {
    Engine& engine = GetEngine(L);
    const gp::Descriptor* type = CheckMessage(L, engine, 1, "fields");
    lua_newtable(L);
    Run(L, [&](std::string&) {
        for (int i = 0; i < type->field_count(); ++i) {
            PushFieldRow(L, engine.options, type->field(i));
            // The count must equal what PushFieldRow pushes, or the rows table would no longer be
            // just below the values.
            AppendRow(L, 7);
        }
        return 0;
    });
    RowsToIterator(L);
    return 1;
}

int Field(lua_State* L) {
    Engine& engine = GetEngine(L);
    const gp::Descriptor* type = CheckMessage(L, engine, 1, "field");
    const std::string fieldName(ArgView(L, 2));
    return Run(L, [&](std::string&) {
        const gp::FieldDescriptor* field = type->FindFieldByName(fieldName);
        if (field == nullptr) {
            lua_pushnil(L);
            return 1;
        }
        PushFieldRow(L, engine.options, field);
        return 7;
    });
}

int Enum(lua_State* L) {
    Engine& engine = GetEngine(L);
    const std::string_view arg = TypeArg(ArgView(L, 1));
    const int kind = lua_type(L, 2);
    // Tests the actual Lua type, so the string "1" is looked up as a name and not as a number.
    if (kind != LUA_TSTRING && kind != LUA_TNUMBER) luaL_typerror(L, 2, "string or number");
    return Run(L, [&](std::string& error) {
        const std::string name(arg);
        const gp::EnumDescriptor* type = engine.pool->FindEnumTypeByName(name);
        if (type == nullptr) {
            error = "enum: unknown enum type '" + name + "'";
            return -1;
        }
        if (kind == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L, 2, &len);
            const gp::EnumValueDescriptor* value = type->FindValueByName(std::string(s, len));
            if (value == nullptr) lua_pushnil(L);
            else lua_pushnumber(L, value->number());
            return 1;
        }
        const double n = lua_tonumber(L, 2);
        const gp::EnumValueDescriptor* value = nullptr;
        // The range is tested before the cast, which would be undefined for larger values.
        // Fractions, NaN and out-of-range numbers just find nothing and give nil.
        if (n == std::floor(n) && n >= INT32_MIN && n <= INT32_MAX) value = type->FindValueByNumber(static_cast<int>(n));
        if (value == nullptr) lua_pushnil(L);
        else PushString(L, value->name());
        return 1;
    });
}

int Defaults(lua_State* L) {
    Engine& engine = GetEngine(L);
    const gp::Descriptor* type = CheckMessage(L, engine, 1, "defaults");
    // Counts arguments because an explicit nil has a meaning of its own: `defaults(type)` reads,
    // while `defaults(type, nil)` removes the script's table.
    const bool setting = lua_gettop(L) >= 2;
    if (setting && !lua_istable(L, 2) && !lua_isnil(L, 2)) luaL_typerror(L, 2, "table or nil");
    // Pushed before the change, so the result is the old table. Without a script's table that is
    // the one made from the schema.
    PushDefaultTable(L, engine.options, type);
    if (setting) {
        PushState(L, "custom");
        lua_pushvalue(L, 2);
        // Storing nil deletes the entry, after which PushDefaultTable falls back to the schema
        // again.
        lua_setfield(L, -2, type->full_name().c_str());
        lua_pop(L, 1);
    }
    return 1;
}

int Hook(lua_State* L) {
    Engine& engine = GetEngine(L);
    const gp::Descriptor* type = CheckMessage(L, engine, 1, "hook");
    const bool setting = lua_gettop(L) >= 2;
    if (setting && !lua_isfunction(L, 2) && !lua_isnil(L, 2)) luaL_typerror(L, 2, "function or nil");
    PushState(L, "hooks");
    lua_getfield(L, -1, type->full_name().c_str());
    // The old hook is already on the stack and is returned in both cases. Pushing the new one
    // above it puts the hooks table at -3.
    if (setting) {
        lua_pushvalue(L, 2);
        lua_setfield(L, -3, type->full_name().c_str());
    }
    return 1;
}

int Option(lua_State* L) {
    Options& options = GetEngine(L).options;
    const std::string name(ArgView(L, 1));
    // Kept for the comparison at the end, which drops the computed tables only when a value form
    // has really changed.
    const Options before = options;
    // Each name changes one setting and leaves the other groups alone. An unknown name raises an
    // error before anything is changed.
    if (name == "enum_as_name") options.enumAsName = true;
    else if (name == "enum_as_value") options.enumAsName = false;
    else if (name == "int64_as_number") options.int64 = Int64Form::Number;
    else if (name == "int64_as_string") options.int64 = Int64Form::String;
    else if (name == "int64_as_hexstring") options.int64 = Int64Form::Hex;
    else if (name == "auto_default_values") options.defaults = DefaultsMode::Auto;
    else if (name == "use_default_values") options.defaults = DefaultsMode::Use;
    else if (name == "no_default_values") options.defaults = DefaultsMode::None;
    else if (name == "enable_hooks") options.hooks = true;
    else if (name == "disable_hooks") options.hooks = false;
    else return luaL_error(L, "option: unknown option '%s'", name.c_str());
    // The schema-made default tables hold enum and 64-bit values in the old forms.
    if (options.enumAsName != before.enumAsName || options.int64 != before.int64) ResetState(L, "computed");
    return 0;
}

}  // namespace script::modules::proto
