// The "protobuf.c" module: register, round trip and bad input over the shared engine.
#include <gtest/gtest.h>

#include "module_lua.h"
#include "module_proto_fixture.h"

// C linkage gives both entry points the plain names they link by, and the test hands their
// addresses to Preload.
extern "C" int luaopen_pb(lua_State* L);
extern "C" int luaopen_protobuf_c(lua_State* L);

namespace {

// The order of the script's steps matters: encoding test.Sample has to fail after the junk set is
// refused and before the real set is registered.
TEST(ProtobufCModule, RegistersEncodesDecodesAndRejectsBadInput) {
    using namespace module_proto;
    ModuleLua lua;
    lua.Preload("protobuf.c", &luaopen_protobuf_c);
    // The pb module is loaded just for the last assertion, that a type registered through
    // protobuf.c stays unknown to pb.
    lua.Preload("pb", &luaopen_pb);
    // The serialized set contains zero bytes, such as RED's number 0, so it must reach the script
    // with its full length.
    lua.SetBytes("SET", SetOf(TestFile()));
    // For the truncated case, str = "abc" encodes to a tag, the length 3 and three bytes; dropping
    // the last byte leaves two where three are promised.
    EXPECT_EQ(lua.Run(R"(
        local protobuf = require "protobuf.c"
        local function fails(want, f, ...)
            local ok, err = pcall(f, ...)
            if ok then error("did not fail; wanted '" .. want .. "'", 2) end
            if not tostring(err):find(want, 1, true) then error("'" .. tostring(err) .. "' lacks '" .. want .. "'", 2) end
        end

        fails("register: not a serialized FileDescriptorSet", protobuf.register, "junk")
        fails("unknown message type 'test.Sample'", protobuf.encode, "test.Sample", {})
        protobuf.register(SET)

        local t = protobuf.decode("test.Sample", protobuf.encode("test.Sample", {
            i32 = 1, i64 = -2, str = "s", raw = "\0", flag = true, real = 2.5, color = "GREEN",
            inner = {id = 9}, nums = {4, 5}, items = {{label = "x"}}}))
        assert(t.i32 == 1 and t.i64 == -2 and t.str == "s" and t.raw == "\0" and t.flag and t.real == 2.5)
        assert(t.color == "GREEN" and t.inner.id == 9 and t.nums[2] == 5 and t.items[1].label == "x")

        fails("unknown message type 'test.Nope'", protobuf.decode, "test.Nope", "")
        fails("truncated", protobuf.decode, "test.Sample", protobuf.encode("test.Sample", {str = "abc"}):sub(1, -2))
        fails("field 'flag': expected a boolean", protobuf.encode, "test.Sample", {flag = "yes"})

        -- each module keeps its own types
        assert(require("pb").type("test.Sample") == nil)
    )"), "");
}

}  // namespace
