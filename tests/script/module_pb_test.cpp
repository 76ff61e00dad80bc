// The "pb" module: loading descriptor sets, round trips through libprotobuf, the queries, and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/application.h"
#include "module_lua.h"
#include "module_proto_fixture.h"

// Exercises the "pb" module from Lua scripts run in a bare state, where an empty string from Run
// means that every assert held. The PbModule fixture registers the module, hands over serialized
// descriptor sets as string globals and defines the helper "fails" for expected errors.
// PbSchemaText builds on it with two schemas loaded from .proto text. A test first loads the types
// it needs, then encodes, decodes or queries them; options, hooks and loaded types persist between
// calls, so the order of steps within a script matters.
extern "C" int luaopen_pb(lua_State* L);

namespace {

// GoogleTest builds a new fixture for each test, so each one gets its own Lua state. Globals set
// by the constructor, such as pb, fails and the SET_ strings, are visible to the chunks run later.
class PbModule : public ::testing::Test {
protected:
    // The set-up is in the constructor, so a derived fixture's constructor can already use pb. It
    // checks with EXPECT because the ASSERT macros return from the function, which a constructor
    // does not allow.
    PbModule() {
        using namespace module_proto;
        // The entry goes into package.preload, so require "pb" calls luaopen_pb without searching
        // for a library on disk.
        lua.Preload("pb", &luaopen_pb);
        // The importing file first: loading must order files by their imports.
        lua.SetBytes("SET_ALL", SetOf(LegacyFile(), TestFile()));
        lua.SetBytes("SET_TEST", SetOf(TestFile()));
        // This set lacks test.proto, which the legacy file imports, so it loads only once that
        // file is present.
        lua.SetBytes("SET_LEGACY", SetOf(LegacyFile()));
        // Same file name as the test file but one message more, which makes it a conflict while
        // the original is loaded and a valid file after a clear.
        gp::FileDescriptorProto other = TestFile();
        other.add_message_type()->set_name("Extra");
        lua.SetBytes("SET_CONFLICT", SetOf(other));
        gp::FileDescriptorProto broken;
        broken.set_name("broken.proto");
        broken.add_message_type()->set_name("Broken");
        // The field names a type that does not exist. The descriptor still serializes, so the
        // failure comes when the module tries to build the file.
        AddField(broken.mutable_message_type(0), "x", 1, gp::FieldDescriptorProto::TYPE_MESSAGE, ".nowhere.Gone");
        // Joining two serialized messages merges them, and repeated fields append, so the result
        // is one set with both files. The broken entry starts right after the first set, at
        // #SET_LEGACY + 1 in Lua's positions.
        lua.SetBytes("SET_LEGACY_THEN_BROKEN", SetOf(LegacyFile()) + SetOf(broken));
        // fails is a global so that later chunks can call it. It searches with find's plain flag,
        // since the expected texts contain brackets and dots that would otherwise act as a
        // pattern, and it raises at level 2 so that the error points at the calling line of the
        // test script.
        EXPECT_EQ(lua.Run(R"(
            pb = require "pb"
            function fails(want, f, ...)
                local ok, err = pcall(f, ...)
                if ok then error("did not fail; wanted '" .. want .. "'", 2) end
                if not tostring(err):find(want, 1, true) then error("'" .. tostring(err) .. "' lacks '" .. want .. "'", 2) end
            end
        )"), "");
    }
    ModuleLua lua;
};

// The sample uses each field kind once, including bytes with an embedded zero and a message nested
// in its own type. 18446744073709551615 is given as a string because a Lua number cannot hold it
// exactly, and it comes back as a 64-bit cdata.
TEST_F(PbModule, RoundTripsEveryKindOfField) {
    // The raw C++ string leaves escapes to Lua, where \150 is decimal. The expected bytes \8\150\1
    // are the tag of field 1 as a varint (1 * 8 + 0), then 150 in groups of seven bits: 22 with
    // the continuation bit added is 150, and the remaining 1 follows.
    EXPECT_EQ(lua.Run(R"(
        assert(pb.load(SET_ALL) == true)
        local sample = {
            i32 = -7, i64 = -5, str = "héllo", raw = "\0\1\255", flag = true, real = 0.1,
            color = "BLUE", inner = {id = 3, label = "in", next = {id = 4}},
            nums = {1, 2, 3}, items = {{id = 1}, {id = 2, label = "b"}},
            u64 = "18446744073709551615", counts = {a = 1, b = 2},
        }
        local t = pb.decode("test.Sample", pb.encode("test.Sample", sample))
        assert(t.i32 == -7 and t.i64 == -5 and t.str == "héllo" and t.raw == "\0\1\255", "scalars")
        assert(t.flag == true and t.real == 0.1 and t.color == "BLUE", "bool, double, enum")
        assert(t.inner.id == 3 and t.inner.label == "in" and t.inner.next.id == 4 and t.inner.next.next == nil, "nested")
        assert(#t.nums == 3 and t.nums[1] == 1 and t.nums[3] == 3, "repeated scalars")
        assert(#t.items == 2 and t.items[1].id == 1 and t.items[2].label == "b", "repeated messages")
        assert(type(t.u64) == "cdata" and t.u64 == 0xFFFFFFFFFFFFFFFFULL, "a 64-bit value beyond 2^53 is exact")
        assert(t.counts.a == 1 and t.counts.b == 2, "map")

        -- enums by number; the wire bytes are protobuf's own
        assert(pb.decode("test.Sample", pb.encode("test.Sample", {color = 1})).color == "GREEN")
        assert(pb.encode("test.Sample", {i32 = 150}) == "\8\150\1")
        assert(pb.encode(".test.Sample", {}) == "", "a leading dot names the same type")

        -- absent fields: proto3 scalars carry their defaults, messages are nil, repeated fields empty
        local empty = pb.decode("test.Sample", "")
        assert(empty.i32 == 0 and empty.i64 == 0 and empty.str == "" and empty.flag == false and empty.color == "RED")
        assert(empty.inner == nil and #empty.nums == 0 and next(empty.counts) == nil)
        -- proto2 optional fields keep their presence
        local legacy = pb.decode("test.Legacy", pb.encode("test.Legacy", {n = 0}))
        assert(legacy.n == 0 and legacy.level == nil and legacy.inner == nil, "proto2 presence")
        assert(pb.decode("test.Legacy", pb.encode("test.Legacy", {level = "HIGH"})).level == "HIGH")
    )"), "");
}

// Two kinds of miss are told apart: asking pb.type, pb.field or pb.enum for a name or value that
// is not there gives nil, while listing the fields of an unknown message or using an unknown enum
// raises an error.
TEST_F(PbModule, AnswersTypeFieldAndEnumQueries) {
    // The types are sorted before comparison, so their iteration order does not matter, while the
    // field rows are compared by position because declaration order is expected. A map field shows
    // its generated entry type, and the repeated int32 reports "packed" as its label. The row
    // helper wraps the default and oneof in tostring because table.concat rejects nil.
    EXPECT_EQ(lua.Run(R"(
        assert(pb.load(SET_ALL))
        local name, basename, kind = pb.type("test.Sample")
        assert(name == ".test.Sample" and basename == "Sample" and kind == "message", tostring(name))
        assert(select(3, pb.type(".test.Color")) == "enum")
        assert(select(3, pb.type("test.Sample.CountsEntry")) == "map")
        assert(pb.type("test.Nope") == nil)
        fails("fields: unknown message type 'test.Nope'", pb.fields, "test.Nope")

        -- every type of every loaded file, nested ones and enums included
        local seen = {}
        for name, basename, kind in pb.types() do seen[#seen + 1] = name .. " " .. basename .. " " .. kind end
        table.sort(seen)
        assert(table.concat(seen, ",") == ".test.Color Color enum,.test.Inner Inner message,.test.Legacy Legacy message,"
               .. ".test.Level Level enum,.test.Sample Sample message,.test.Sample.CountsEntry CountsEntry map",
               table.concat(seen, ","))

        -- the usual loop form; rows in declaration order
        local rows = {}
        for name, number, type, default, label, oneof in pb.fields("test.Sample") do
            rows[#rows + 1] = {name, number, type, default, label, oneof}
        end
        assert(#rows == 12)
        local function row(r) return table.concat({r[1], r[2], r[3], tostring(r[4]), r[5], tostring(r[6])}, " ") end
        assert(row(rows[7]) == "color 7 .test.Color nil optional nil", row(rows[7]))
        assert(row(rows[8]) == "inner 8 .test.Inner nil optional nil", row(rows[8]))
        assert(row(rows[9]) == "nums 9 int32 nil packed nil", row(rows[9]))
        assert(row(rows[12]) == "counts 12 .test.Sample.CountsEntry nil repeated nil", row(rows[12]))
        assert(row({pb.field("test.Sample", "raw")}) == "raw 4 bytes nil optional nil")
        assert(pb.field("test.Sample", "nope") == nil)

        assert(pb.enum("test.Color", "BLUE") == 2 and pb.enum("test.Color", 1) == "GREEN")
        assert(pb.enum("test.Color", "PINK") == nil and pb.enum("test.Color", 7) == nil)
        fails("unknown enum type 'test.Nope'", pb.enum, "test.Nope", 1)
    )"), "");
}

// A successful load returns true and the position after the set; a failed one returns false, the
// position where the failing entry starts and the reason. With one stray byte after SET_TEST, the
// failure is therefore at #SET_TEST + 1.
TEST_F(PbModule, LoadingIsAllOrNothingAndClearForgets) {
    // The order of the steps carries the test. SET_LEGACY is tried first, while its import is
    // missing, and again once test.proto is loaded. SET_CONFLICT is refused while the original
    // file is present and accepted after pb.clear has released the name.
    EXPECT_EQ(lua.Run(R"(
        -- false, the failing position and the reason
        local ok, at, err = pb.load("not a descriptor set")
        assert(ok == false and at == 1 and err:find("FileDescriptorSet"), tostring(err))
        ok, at, err = pb.load(SET_LEGACY)
        assert(ok == false and at == 1 and err:find("imports 'test.proto', which is not loaded", 1, true), tostring(err))
        assert(pb.type("test.Legacy") == nil, "a failed load adds nothing")

        ok, at = pb.load(SET_TEST)
        assert(ok == true and at == #SET_TEST + 1, "true and the position after the set")
        assert(pb.load(SET_TEST), "loading the same file again is harmless")
        ok, at, err = pb.load(SET_CONFLICT)
        assert(ok == false and at == 1 and err:find("already loaded with other content"), tostring(err))
        -- the position is where the failing file's entry starts
        ok, at, err = pb.load(SET_LEGACY_THEN_BROKEN)
        assert(ok == false and at == #SET_LEGACY + 1 and err:find("'broken.proto'"), tostring(at) .. " " .. tostring(err))
        ok, at = pb.load(SET_TEST .. "\255")
        assert(ok == false and at == #SET_TEST + 1, "bytes after the last file: " .. tostring(at))
        assert(pb.load(SET_LEGACY), "the import is now present")
        assert(pb.decode("test.Sample", pb.encode("test.Sample", {i32 = 5})).i32 == 5, "earlier types still work")

        pb.clear()
        assert(pb.type("test.Sample") == nil)
        fails("unknown message type 'test.Sample'", pb.encode, "test.Sample", {})
        assert(pb.load(SET_CONFLICT), "after clear a file of the same name loads afresh")
        assert(select(2, pb.type("test.Extra")) == "Extra")
    )"), "");
}

// Type errors must name the exact place: nested fields are joined by dots, array elements use
// Lua's indexes from 1, and map entries are marked [key] or [value]. So {1, "a"} in nums is
// reported at nums[2].
TEST_F(PbModule, BadInputRaisesScriptErrors) {
    // Cutting the last byte leaves a field shorter than its length prefix claims, and \255\255\255
    // is a varint whose bytes all announce another one. 2^31 is one above the largest int32. The
    // table that contains itself would recurse without end if encoding had no nesting bound.
    EXPECT_EQ(lua.Run(R"(
        assert(pb.load(SET_ALL))
        fails("unknown message type 'test.Nope'", pb.encode, "test.Nope", {})
        fails("unknown message type 'test.Nope'", pb.decode, "test.Nope", "")
        local bytes = pb.encode("test.Sample", {str = "hello", inner = {id = 1}})
        fails("truncated", pb.decode, "test.Sample", bytes:sub(1, -2))
        fails("truncated", pb.decode, "test.Sample", "\255\255\255")

        -- wrong kinds of values, named by their field path
        local cases = {
            {{i32 = "x"}, "field 'i32': expected an integer, got the string 'x'"},
            {{i32 = 1.5}, "field 'i32': expected an integer, got 1.5"},
            {{i32 = 2^31}, "field 'i32': integer 2147483648 out of the field's range"},
            {{u64 = -1}, "field 'u64': integer -1 out of the field's range"},
            {{i64 = "99999999999999999999"}, "field 'i64': integer '99999999999999999999' out of the field's range"},
            {{flag = 1}, "field 'flag': expected a boolean, got number"},
            {{str = 5}, "field 'str': expected a string, got number"},
            {{str = "\255"}, "field 'str': string is not valid UTF-8"},
            {{real = "1"}, "field 'real': expected a number, got string"},
            {{inner = 5}, "field 'inner': expected a table, got number"},
            {{inner = {id = "x"}}, "field 'inner.id': expected an integer"},
            {{nums = 3}, "field 'nums': expected an array"},
            {{nums = {1, "a"}}, "field 'nums[2]': expected an integer"},
            {{items = {{id = 1}, {nope = 1}}}, "field 'items[2]': no field 'nope' in 'test.Inner'"},
            {{color = "PINK"}, "field 'color': 'PINK' is not a value of enum 'test.Color'"},
            {{counts = {a = "x"}}, "field 'counts[value]': expected an integer"},
            {{counts = {[1] = 1}}, "field 'counts[key]': expected a string, got number"},
            {{nope = 1}, "no field 'nope' in 'test.Sample'"},
            {{[1] = 1}, "a number key"},
        }
        for _, c in ipairs(cases) do fails("encode 'test.Sample': " .. c[2], pb.encode, "test.Sample", c[1]) end
        fails("field 'level': 5 is not a value of enum 'test.Level'", pb.encode, "test.Legacy", {level = 5})

        -- a table that contains itself stops at the nesting bound
        local loop = {id = 1}
        loop.next = loop
        fails("nested too deeply", pb.encode, "test.Inner", loop)
        fails("bad argument #2", pb.encode, "test.Sample", "not a table")
    )"), "");
}

// A schema in .proto text for the tests below: proto2 defaults and oneofs, proto3 optional, 64-bit maps.
const char kGameProto[] = R"(
    syntax = "proto2";
    package game;
    enum Job { WARRIOR = 1; MAGE = 2; }
    message Unit {
        optional int32 hp = 1 [default = 100];
        optional string name = 2 [default = "nobody"];
        optional Job job = 3 [default = MAGE];
        optional int64 gold = 4;
        required int32 id = 5;
        oneof target { int32 unit_id = 6; string place = 7; }
        optional Unit pet = 8;
        repeated string tags = 9;
    }
)";
// The fields i, u and s cover three 64-bit encodings, and by_id has 64-bit keys. small is the
// 32-bit contrast, which stays a plain number under the 64-bit options. maybe is marked optional,
// so it records whether it was set; small does not, so a zero in it is not written.
const char kWideProto[] = R"(
    syntax = "proto3";
    package wide;
    message Wide {
        int64 i = 1;
        uint64 u = 2;
        sint64 s = 3;
        map<int64, string> by_id = 4;
        repeated fixed64 list = 5;
        int32 small = 6;
        optional int32 maybe = 7;
        string text = 8;
    }
)";

// For tests that need what the descriptor sets do not offer: declared defaults, a oneof and 64-bit
// fields. The base constructor has already made pb and fails available when this one runs.
class PbSchemaText : public PbModule {
protected:
    PbSchemaText() {
        lua.SetBytes("GAME_PROTO", kGameProto);
        lua.SetBytes("WIDE_PROTO", kWideProto);
        // The names given here are the ones that imports resolve against, so a later text can
        // import "game.proto". The global wide encodes a table and decodes it again, and a test
        // uses it to see what a value looks like after the trip.
        EXPECT_EQ(lua.Run(R"(
            assert(pb.loadproto(GAME_PROTO, "game.proto"))
            assert(pb.loadproto(WIDE_PROTO, "wide.proto"))
            function wide(t) return pb.decode("wide.Wide", pb.encode("wide.Wide", t)) end
        )"), "");
    }
};

// Loading the same unnamed text twice works because its made-up name is the same each time; under
// a second name, Anon would be defined twice. Party has no package, so it is addressed by its bare
// name.
TEST_F(PbSchemaText, LoadsProtoTextThroughLibprotobufsParser) {
    // Lines and columns count from 1. In "message { }" the brace stands where a name should be, at
    // column 9. In the second case Lua turns \n into line breaks, and the missing semicolon is
    // noticed at the closing brace, 3:1. None of the failed texts may leave a type A behind.
    EXPECT_EQ(lua.Run(R"(
        assert(pb.type("game.Unit") == ".game.Unit")
        assert(pb.loadproto(GAME_PROTO, "game.proto"), "the same text again is harmless")
        assert(pb.loadproto("message Anon { optional int32 a = 1; }"), "a name is made up when none is given")
        assert(pb.loadproto("message Anon { optional int32 a = 1; }"), "and stays the same for the same text")
        assert(pb.decode("Anon", pb.encode(".Anon", {a = 3})).a == 3)

        -- imports are resolved against the files loaded so far, by the name they were loaded under
        assert(pb.loadproto('syntax = "proto3"; import "game.proto"; message Party { repeated game.Unit units = 1; }',
                            "party.proto"))
        local party = pb.decode("Party", pb.encode("Party", {units = {{id = 1}, {id = 2, hp = 5}}}))
        assert(party.units[2].hp == 5 and party.units[2].id == 2)

        -- syntax and schema errors: false and a reason with the line and column
        local cases = {
            {"message { }", "broken.proto:1:9: Expected message name."},
            {"message A {\n  optional int32 a = 1\n}", "broken.proto:3:1: Expected \";\"."},
            {"message A { optional Missing m = 1; }", "\"Missing\" is not defined"},
            {'import "nowhere.proto"; message A {}', "imports 'nowhere.proto', which is not loaded"},
        }
        for _, c in ipairs(cases) do
            local ok, err = pb.loadproto(c[1], "broken.proto")
            assert(ok == false and err:find(c[2], 1, true), tostring(err))
        end
        assert(pb.type("A") == nil, "a failed text adds nothing")
    )"), "");
}

// The bound is 2^53, up to which a Lua number holds each integer exactly. 2^53 therefore comes
// back as a number, and 2^53 + 2 as cdata although a double could hold it. Strings may be decimal
// or hexadecimal with an optional leading #: "#-0x20000000000001" is -(2^53 + 1), or
// -9007199254740993.
TEST_F(PbSchemaText, SixtyFourBitIntegersAreExactInEveryForm) {
    // The type is compared as well as the value because LuaJIT treats a 64-bit cdata and a number
    // of equal value as equal. Out-of-range values are refused instead of wrapped: -1LL does not
    // become 2^64 - 1 in an unsigned field, nor 2^64 - 1 become -1 in a signed one. The string
    // options are switched back with int64_as_number before the map keys are checked, since
    // options persist.
    EXPECT_EQ(lua.Run(R"(
        local ffi = require "ffi"
        -- encode takes numbers, LuaJIT 64-bit integers and strings; |v| <= 2^53 decodes as a number
        local cases = {
            {"i", 2^53, 2^53, "number"},
            {"i", -2^53, -2^53, "number"},
            {"i", 2^53 + 2, 9007199254740994LL, "cdata"},
            {"i", 0x7fffffffffffffffLL, 0x7fffffffffffffffLL, "cdata"},
            {"i", ffi.new("int64_t", -9007199254740993LL), -9007199254740993LL, "cdata"},
            {"i", "-9223372036854775808", -0x7fffffffffffffffLL - 1, "cdata"},
            {"i", "#-0x20000000000001", -9007199254740993LL, "cdata"},
            {"i", "42", 42, "number"},
            {"i", 7ULL, 7, "number"},
            {"u", 0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL, "cdata"},
            {"u", "#18446744073709551615", 0xFFFFFFFFFFFFFFFFULL, "cdata"},
            {"u", "0x8000000000000000", 0x8000000000000000ULL, "cdata"},
            {"s", -9007199254740993LL, -9007199254740993LL, "cdata"},
            {"small", 5LL, 5, "number"},
        }
        for _, c in ipairs(cases) do
            local back = wide({[c[1]] = c[2]})[c[1]]
            assert(type(back) == c[4] and back == c[3],
                   c[1] .. " " .. tostring(c[2]) .. " came back as " .. type(back) .. " " .. tostring(back))
        end
        local list = wide({list = {1, 2^60, 0xFFFFFFFFFFFFFFFFULL}}).list
        assert(list[1] == 1 and list[2] == 1152921504606846976ULL and list[3] == 0xFFFFFFFFFFFFFFFFULL)

        -- out of range or not an integer, in any form
        for _, c in ipairs({
            {{u = -1LL}, "field 'u': integer -1 out of the field's range"},
            {{i = 0xFFFFFFFFFFFFFFFFULL}, "field 'i': integer 18446744073709551615 out of the field's range"},
            {{small = 2147483648LL}, "field 'small': integer 2147483648 out of the field's range"},
            {{i = "#-0x8000000000000001"}, "field 'i': integer '#-0x8000000000000001' out of the field's range"},
            {{i = "#12z"}, "field 'i': expected an integer, got the string '#12z'"},
            {{i = ffi.new("int32_t", 1)}, "field 'i': expected an integer (number or decimal string), got cdata"},
        }) do fails("encode 'wide.Wide': " .. c[2], pb.encode, "wide.Wide", c[1]) end

        -- the other forms, each accepted back by encode
        local big = {i = -9007199254740993LL, u = 0xFFFFFFFFFFFFFFFFULL, small = 3, by_id = {[1] = "a"}}
        local forms = {
            {"int64_as_string", "#-9007199254740993", "#18446744073709551615"},
            {"int64_as_hexstring", "#-0x20000000000001", "#0xffffffffffffffff"},
        }
        for _, f in ipairs(forms) do
            pb.option(f[1])
            local t = wide(big)
            assert(t.i == f[2] and t.u == f[3] and t.small == 3 and t.by_id[1] == "a", f[1] .. ": " .. tostring(t.i))
            local again = pb.decode("wide.Wide", pb.encode("wide.Wide", t))
            assert(again.i == f[2] and again.u == f[3], f[1] .. " does not round-trip")
        end
        pb.option("int64_as_number")
        -- map keys beyond 2^53 are digits, since boxed keys do not look up by value
        local keys = wide({by_id = {["9007199254740993"] = "far", [2] = "near"}}).by_id
        assert(keys["9007199254740993"] == "far" and keys[2] == "near")
    )"), "");
}

// Which absent fields appear depends on syntax and option. By default a proto2 field stays nil and
// a proto3 scalar shows its default; use_default_values fills both, and no_default_values fills
// neither. Oneof members and messages stay nil even when defaults are on, and repeated and map
// fields decode as tables throughout.
TEST_F(PbSchemaText, DefaultValuesFollowTheOptions) {
    // With no_default_values, small = 0 comes back nil because proto3 does not write a zero
    // without presence, while maybe = 0 survives. A script's default table replaces the schema's
    // instead of merging with it, so custom.name is nil. Passing an explicit nil restores the
    // schema's table, whereas leaving the argument out only reads it. MAGE is declared as 2, which
    // is the job value once enum_as_value is set.
    EXPECT_EQ(lua.Run(R"(
        -- the default table: singular scalars that are not oneof members, at their declared defaults
        local d = pb.defaults("game.Unit")
        assert(d.hp == 100 and d.name == "nobody" and d.job == "MAGE" and d.gold == 0 and d.id == 0)
        assert(d.unit_id == nil and d.place == nil and d.pet == nil and d.tags == nil)
        assert(pb.defaults(".game.Unit") == d, "the same table each time")
        assert(select(4, pb.field("game.Unit", "hp")) == 100 and select(4, pb.field("game.Unit", "gold")) == nil)
        local name, _, _, _, label, oneof, index = pb.field("game.Unit", "place")
        assert(label == "optional" and oneof == "target" and index == 0, tostring(oneof))
        assert(select(5, pb.field("game.Unit", "id")) == "required")

        -- proto2: absent fields stay nil unless asked; proto3: scalars at their defaults unless asked not to
        local bytes = pb.encode("game.Unit", {id = 7})
        local auto = pb.decode("game.Unit", bytes)
        assert(auto.id == 7 and auto.hp == nil and auto.name == nil and #auto.tags == 0, "proto2 under auto")
        local w = wide({})
        assert(w.i == 0 and w.text == "" and w.maybe == nil and next(w.by_id) == nil, "proto3 under auto")

        pb.option("use_default_values")
        local used = pb.decode("game.Unit", bytes)
        assert(used.id == 7 and used.hp == 100 and used.name == "nobody" and used.job == "MAGE")
        assert(used.unit_id == nil and used.place == nil and used.pet == nil, "oneof members and messages stay nil")
        assert(pb.decode("game.Unit", pb.encode("game.Unit", {id = 1, hp = 5})).hp == 5, "a carried value wins")

        pb.option("no_default_values")
        local none = wide({small = 0, maybe = 0})
        assert(none.i == nil and none.small == nil and none.text == nil and none.maybe == 0, "proto3 without defaults")
        assert(next(none.by_id) == nil and #none.list == 0, "repeated and map fields are always tables")

        -- a script's own default table, then back to the schema's
        pb.option("use_default_values")
        assert(pb.defaults("game.Unit", {hp = 1, extra = "x"}) == d, "setting returns the old table")
        local custom = pb.decode("game.Unit", bytes)
        assert(custom.hp == 1 and custom.extra == "x" and custom.name == nil)
        pb.defaults("game.Unit", nil)
        assert(pb.decode("game.Unit", bytes).hp == 100)

        -- enums as values; the default table follows
        pb.option("enum_as_value")
        assert(pb.decode("game.Unit", bytes).job == 2 and pb.defaults("game.Unit").job == 2)
    )"), "");
}

// A message's hook runs after its submessages have been decoded, so units 1, 2 and 3, each nested
// in the one before, are reported as 3,2,1. Setting a hook does nothing until enable_hooks is
// given.
TEST_F(PbSchemaText, HooksSeeEachDecodedMessageOnceEnabled) {
    // pb.hook with one argument reads the hook, with a function replaces it and returns the old
    // one, and with nil removes it. A hook runs in the middle of a decode that is still using the
    // loaded types, so changing them there is refused: pb.clear raises, which fails the decode,
    // while pb.loadproto returns false and the decode goes on. The "test:" in the expected error
    // is the chunk name that Run gives its scripts.
    EXPECT_EQ(lua.Run(R"(
        local bytes = pb.encode("game.Unit", {id = 1, pet = {id = 2, pet = {id = 3}}})
        local order = {}
        assert(pb.hook("game.Unit", function(t) order[#order + 1] = t.id end) == nil, "no hook before")
        pb.decode("game.Unit", bytes)
        assert(#order == 0, "hooks are off until enabled")

        pb.option("enable_hooks")
        local t = pb.decode("game.Unit", bytes)
        assert(table.concat(order, ",") == "3,2,1", "innermost first: " .. table.concat(order, ","))

        -- replacing returns the old hook; a failing hook fails the decode; nil removes
        local old = pb.hook("game.Unit", function(t) if t.id == 2 then error("no pets") end end)
        assert(type(old) == "function" and pb.hook("game.Unit") ~= old)
        fails("decode 'game.Unit': the hook of 'game.Unit' failed: test:", pb.decode, "game.Unit", bytes)
        pb.hook("game.Unit", function() pb.clear() end)
        fails("types cannot be loaded or cleared inside a decode hook", pb.decode, "game.Unit", bytes)
        pb.hook("game.Unit", function() assert(not pb.loadproto("message Late {}")) end)
        pb.decode("game.Unit", bytes)
        pb.hook("game.Unit", nil)
        assert(pb.hook("game.Unit") == nil and pb.type("game.Unit"), "the types survived")
        pb.option("disable_hooks")
        fails("hook: unknown message type 'game.Nope'", pb.hook, "game.Nope", print)
        fails("option: unknown option 'enum_as_emoji'", pb.option, "enum_as_emoji")
    )"), "");
}

// Decoding into a table returns that same table and leaves keys unknown to the message, like keep,
// untouched. Old values of the message's own fields depend on the option: hp = 1 survives the
// first decode because the bytes do not carry it, but becomes 100 once defaults are on, and name
// changes from "n" to "nobody".
TEST_F(PbSchemaText, DecodesIntoAGivenTable) {
    EXPECT_EQ(lua.Run(R"(
        local target = {keep = "me", hp = 1}
        local back = pb.decode("game.Unit", pb.encode("game.Unit", {id = 4, name = "n"}), target)
        assert(back == target and target.id == 4 and target.name == "n" and target.keep == "me")
        assert(target.hp == 1, "without defaults an absent field is left as it was")
        pb.option("use_default_values")
        pb.decode("game.Unit", pb.encode("game.Unit", {id = 4}), target)
        assert(target.hp == 100 and target.name == "nobody", "with defaults the message's value replaces it")
        fails("bad argument #3", pb.decode, "game.Unit", "", "not a table")
    )"), "");
}

// A repeated field has no way to carry a gap, and a oneof holds one member at a time, so encoding
// such tables would drop data silently. The length operator is unreliable for tables with holes,
// yet {[1] = "a", [3] = "c"} must still be reported at index 2.
TEST_F(PbSchemaText, ValuesThatWouldBeLostAreErrors) {
    // Being set is what counts for a oneof, not the value: unit_id = 0 with place = "" is a
    // conflict too. An empty array is valid and comes back as an empty table.
    EXPECT_EQ(lua.Run(R"(
        local cases = {
            {{id = 1, tags = {"a", nil, "c"}}, "field 'tags[2]': missing array element (the array has a hole"},
            {{id = 1, tags = {[1] = "a", [3] = "c"}}, "field 'tags[2]': missing array element"},
            {{id = 1, tags = {[2] = "b"}}, "field 'tags[1]': missing array element"},
            {{id = 1, tags = {x = "a"}}, "field 'tags': expected an array, got a table with the key 'x'"},
            {{id = 1, tags = {"a", n = 1}}, "field 'tags': expected an array, got a table with the key 'n'"},
            {{id = 1, tags = {[1.5] = "a"}}, "field 'tags': expected an array, got a table with the key 1.5"},
            {{id = 1, unit_id = 3, place = "x"}, "'unit_id' and 'place' of oneof 'target' are both set"},
            {{id = 1, pet = {id = 2, unit_id = 0, place = ""}}, "field 'pet': 'unit_id' and 'place' of oneof 'target'"},
        }
        for _, c in ipairs(cases) do fails("encode 'game.Unit': " .. c[2], pb.encode, "game.Unit", c[1]) end
        -- what is allowed: an empty array, one oneof member
        local t = pb.decode("game.Unit", pb.encode("game.Unit", {id = 1, tags = {}, place = "inn"}))
        assert(#t.tags == 0 and t.place == "inn" and t.unit_id == nil)
    )"), "");
}

// The messages are written by hand because encode itself refuses such strings. A length-delimited
// tag is the field number times 8 plus 2: 26 is field 3 (str), 66 field 8 (inner), 82 field 10
// (items) and 98 field 12 (counts). In the items case, \82\0 is an empty first element, so the bad
// label belongs to items[2].
TEST_F(PbModule, InvalidUtf8IsNamedAndLibprotobufLogsThroughTheConsole) {
    std::vector<std::string> logged;
    // The callback writes to the local vector by reference, so it must be disconnected before the
    // test returns. It keeps errors only, which leaves ordinary log output out of the checks.
    const auto hook = engine::Application::logMessageReceivedThreaded().Connect(
        [&](const std::string& m, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Error) logged.push_back(m);
        });
    // EXPECT and not ASSERT here, so a failing script still reaches the Disconnect below. The last
    // call declares five bytes of text and supplies two, which must be reported as truncation and
    // not as bad UTF-8.
    EXPECT_EQ(lua.Run(R"(
        assert(pb.load(SET_ALL))
        -- proto3 string fields carrying bytes that are not UTF-8, as a careless peer might send them
        local cases = {
            {"\26\1\255", "field 'str'"},
            {"\66\3\18\1\255", "field 'inner.label'"},
            {"\82\0\82\3\18\1\255", "field 'items[2].label'"},
            {"\98\3\10\1\255", "field 'counts[key]'"},
        }
        for _, c in ipairs(cases) do
            fails("decode 'test.Sample': " .. c[2] .. " is not valid UTF-8", pb.decode, "test.Sample", c[1])
        end
        fails("the bytes are truncated", pb.decode, "test.Sample", "\26\5ab")
    )"), "");
    engine::Application::logMessageReceivedThreaded().Disconnect(hook);
    // Stops the test here if nothing was logged, since the checks below read the first element.
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged[0].find("libprotobuf: "), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("UTF-8"), std::string::npos) << logged[0];
}

// A type can be cleared on its own only while no other type refers to it: Legacy can go, but Inner
// is still a field type of Sample and must keep working after the refusal. Clearing an unknown
// name does nothing.
TEST_F(PbModule, ClearingOneTypeKeepsTheOthers) {
    // The hook is set before the clear to show that it goes with the type: after SET_ALL is loaded
    // again, Legacy works but has no hook. That second load also has to accept test.proto, which
    // is still there. Nested types and enums are cleared by their full names and leave the
    // enclosing Outer in place.
    EXPECT_EQ(lua.Run(R"(
        assert(pb.load(SET_ALL))
        pb.hook("test.Legacy", print)
        pb.clear(".test.Legacy")
        assert(pb.type("test.Legacy") == nil and pb.type("test.Sample") and pb.type("test.Level"))
        fails("unknown message type 'test.Legacy'", pb.encode, "test.Legacy", {})
        pb.clear("test.Nope")  -- nothing to clear

        -- a type others use stays
        fails("clear: 'test.Inner' is still used by other types", pb.clear, "test.Inner")
        assert(pb.decode("test.Sample", pb.encode("test.Sample", {inner = {id = 1}})).inner.id == 1)

        -- loading the original again brings the type back, without its old hook
        assert(pb.load(SET_ALL))
        assert(pb.hook("test.Legacy") == nil and pb.decode("test.Legacy", pb.encode("test.Legacy", {n = 1})).n == 1)

        -- nested types and enums
        assert(pb.loadproto("message Outer { message Spare { } enum Mood { CALM = 1; } optional int32 a = 1; }"))
        pb.clear("Outer.Spare")
        pb.clear("Outer.Mood")
        assert(pb.type("Outer.Spare") == nil and pb.type("Outer.Mood") == nil and pb.type("Outer"))
    )"), "");
}

}  // namespace
