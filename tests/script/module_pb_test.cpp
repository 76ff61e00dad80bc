// The "pb" module: loading descriptor sets, round trips through libprotobuf, the queries, and bad input.
#include <gtest/gtest.h>

#include "module_lua.h"
#include "module_proto_fixture.h"

extern "C" int luaopen_pb(lua_State* L);

namespace {

class PbModule : public ::testing::Test {
protected:
    PbModule() {
        using namespace module_proto;
        lua.Preload("pb", &luaopen_pb);
        // The importing file first: loading must order files by their imports.
        lua.SetBytes("SET_ALL", SetOf(LegacyFile(), TestFile()));
        lua.SetBytes("SET_TEST", SetOf(TestFile()));
        lua.SetBytes("SET_LEGACY", SetOf(LegacyFile()));
        gp::FileDescriptorProto other = TestFile();
        other.add_message_type()->set_name("Extra");
        lua.SetBytes("SET_CONFLICT", SetOf(other));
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

TEST_F(PbModule, RoundTripsEveryKindOfField) {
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
        assert(t.u64 == "18446744073709551615", "a 64-bit value beyond 2^53 comes back as digits")
        assert(t.counts.a == 1 and t.counts.b == 2, "map")

        -- 64-bit values: numbers while exact (|v| <= 2^53), digits beyond, either accepted on encode
        for _, c in ipairs({{2^53, 2^53}, {-2^53, -2^53}, {"9007199254740993", "9007199254740993"},
                            {"-9223372036854775808", "-9223372036854775808"}, {"42", 42}}) do
            local back = pb.decode("test.Sample", pb.encode("test.Sample", {i64 = c[1]})).i64
            assert(back == c[2], "i64 " .. tostring(c[1]) .. " came back as " .. tostring(back))
        end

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

TEST_F(PbModule, AnswersTypeFieldAndEnumQueries) {
    EXPECT_EQ(lua.Run(R"(
        assert(pb.load(SET_ALL))
        local name, full, kind = pb.type("test.Sample")
        assert(name == "Sample" and full == "test.Sample" and kind == "message")
        assert(select(3, pb.type(".test.Color")) == "enum")
        assert(pb.type("test.Nope") == nil and pb.fields("test.Nope") == nil)

        local fields = pb.fields("test.Sample")
        assert(#fields == 12)
        local inner, nums, color = fields[8], fields[9], fields[7]
        assert(inner.name == "inner" and inner.number == 8 and inner.type == "message" and inner.label == "optional"
               and inner.typeName == "test.Inner", "message field")
        assert(nums.name == "nums" and nums.type == "int32" and nums.label == "repeated" and nums.typeName == nil)
        assert(color.type == "enum" and color.typeName == "test.Color")

        assert(pb.enum("test.Color", "BLUE") == 2 and pb.enum("test.Color", 1) == "GREEN")
        assert(pb.enum("test.Color", "PINK") == nil and pb.enum("test.Color", 7) == nil)
        fails("unknown enum type 'test.Nope'", pb.enum, "test.Nope", 1)
    )"), "");
}

TEST_F(PbModule, LoadingIsAllOrNothingAndClearForgets) {
    EXPECT_EQ(lua.Run(R"(
        local ok, err = pb.load("not a descriptor set")
        assert(ok == false and err:find("FileDescriptorSet"), tostring(err))
        ok, err = pb.load(SET_LEGACY)
        assert(ok == false and err:find("imports 'test.proto', which is not loaded", 1, true), tostring(err))
        assert(pb.type("test.Legacy") == nil, "a failed load adds nothing")

        assert(pb.load(SET_TEST) and pb.load(SET_TEST), "loading the same file again is harmless")
        ok, err = pb.load(SET_CONFLICT)
        assert(ok == false and err:find("already loaded with other content"), tostring(err))
        assert(pb.load(SET_LEGACY), "the import is now present")
        assert(pb.decode("test.Sample", pb.encode("test.Sample", {i32 = 5})).i32 == 5, "earlier types still work")

        pb.clear()
        assert(pb.type("test.Sample") == nil)
        fails("unknown message type 'test.Sample'", pb.encode, "test.Sample", {})
        assert(pb.load(SET_CONFLICT), "after clear a file of the same name loads afresh")
        assert(pb.type("test.Extra") == "Extra")
    )"), "");
}

TEST_F(PbModule, BadInputRaisesScriptErrors) {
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

}  // namespace
