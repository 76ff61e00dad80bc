// The "struct" module: exact bytes and round trips for every letter, and its argument errors.
#include <gtest/gtest.h>

#include "module_lua.h"

// The module's entry point, declared here because the fixture passes its address to Preload.
extern "C" int luaopen_struct(lua_State* L);

namespace {

// GoogleTest builds a new fixture object for each TEST_F, so each test gets its own ModuleLua, and
// globals set by one script cannot reach another test.
class StructModule : public ::testing::Test {
protected:
    // Setup sits in the constructor, where EXPECT macros work but ASSERT macros do not, as those
    // need a function returning void. A failure here is recorded and the test body still runs.
    StructModule() {
        lua.Preload("struct", &luaopen_struct);
        // struct and hex are globals on purpose: a local would end with this chunk and be out of
        // reach of the tests' own Run calls. The extra parentheses in hex drop gsub's second
        // result, the replacement count, so "\1\0" gives just "0100".
        EXPECT_EQ(lua.Run(R"(
            struct = require "struct"
            function hex(s) return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end)) end
        )"), "");
    }
    ModuleLua lua;
};

// Each case goes both ways: the values are packed and compared as hex, then the bytes are unpacked
// and compared with the values. Unpack returns the next position after the values, so "<i4" must
// end with 5 for its four bytes. Formats with s, z or c0 skip the size check because their length
// depends on the data.
TEST_F(StructModule, PacksExactBytesAndUnpacksThemBack) {
    // The "!" cases pin the padding. In "!4 <b i4" the i4 moves from offset 1 to 4, giving 8
    // bytes. In "!2 <b i4 b h" alignment is capped at 2, so i4 starts at 2, the second b at 6 and
    // h at 8, giving 10 bytes. In "! <b d" the double starts at 8, giving 16. The LL and ULL
    // literals carry integers a Lua number cannot hold exactly, such as 2^53 + 1.
    EXPECT_EQ(lua.Run(R"(
        -- format, values, the packed bytes in hex
        local cases = {
            {"<i4", {1}, "01000000"},
            {">i4", {1}, "00000001"},
            {">I2", {0xABCD}, "abcd"},
            {"<h", {-2}, "feff"},
            {">i3", {-1}, "ffffff"},
            {">i3", {-8388608}, "800000"},
            {"<I8", {2^53}, "0000000000002000"},
            {"<i8", {-2^63}, "0000000000000080"},
            {"bB", {-128, 255}, "80ff"},
            {"<l", {-1}, "ffffffff"},  -- long is the device's 4 bytes on every build
            {">L", {0xFFFFFFFF}, "ffffffff"},
            {">i8", {-0x7fffffffffffffffLL - 1}, "8000000000000000"},
            {"<I8", {0xFFFFFFFFFFFFFFFFULL}, "ffffffffffffffff"},
            {">I7", {0xFFFFFFFFFFFFFFULL}, "ffffffffffffff"},
            {">i8", {9007199254740993LL}, "0020000000000001"},
            {">f", {1.5}, "3fc00000"},
            {"<d", {-0.25}, "000000000000d0bf"},
            {"s", {"hi"}, "686900"},
            {"z", {""}, "00"},
            {"c3", {"abc"}, "616263"},
            {"c0", {"xyz"}, "78797a"},
            {"<b x b", {1, 2}, "010002"},
            {"!4 <b i4", {1, 2}, "0100000002000000"},
            {"!2 <b i4 b h", {1, 2, 3, 4}, "0100020000000300" .. "0400"},
            {"! <b d", {1, 0}, "01" .. string.rep("00", 15)},
            {">b i2", {1, 2}, "010002"},  -- no alignment unless asked
        }
        for _, c in ipairs(cases) do
            local fmt, values, want = c[1], c[2], c[3]
            local packed = struct.pack(fmt, unpack(values))
            if hex(packed) ~= want then error(fmt .. ": packed " .. hex(packed) .. ", want " .. want) end
            local variable = fmt:find("[sz]") or fmt:find("c0")
            if fmt ~= "c0" then  -- unpacking c0 needs a length read before it (next test)
                local out = {struct.unpack(fmt, packed)}
                if out[#out] ~= #packed + 1 then error(fmt .. ": next position " .. tostring(out[#out])) end
                for i, v in ipairs(values) do
                    if out[i] ~= v then error(fmt .. ": value " .. i .. " came back as " .. tostring(out[i])) end
                end
            end
            if not variable and struct.size(fmt) ~= #packed then error(fmt .. ": size " .. struct.size(fmt)) end
        end
    )"), "");
}

// Positions are 1-based, and the returned one is the first byte not yet read. In "<Hc0 s" the
// length 3 takes bytes 1 and 2, "abc" bytes 3 to 5, and "def" with its closing zero bytes 6 to 9,
// so the next position is 10.
TEST_F(StructModule, UnpackPositionsAndCountedStrings) {
    // Boxing goes by magnitude, not by whether a double could hold the value: 2^53 comes back as a
    // number, 2^53 + 1 as uint64_t, and -2^63 as int64_t although a double represents it exactly.
    // The length 2^64 - 1 before c0 must be refused without wrapping round when compared with the
    // three bytes left. Position 3 in "ab" is one past the end and still valid for an empty
    // format.
    EXPECT_EQ(lua.Run(R"(
        -- a start position, and the position to go on from
        local a, b, nextPos = struct.unpack("<BB", "\1\2\3\4", 3)
        assert(a == 3 and b == 4 and nextPos == 5, "start position")
        -- c0 takes its length from the integer just read, which it replaces
        local s, rest, p = struct.unpack("<Hc0 s", "\3\0abcdef\0")
        assert(s == "abc" and rest == "def" and p == 10, "c0 after a length")
        -- signed and unsigned views of the same bytes
        assert(struct.unpack("<i2", "\255\255") == -1 and struct.unpack("<I2", "\255\255") == 65535)
        assert(struct.pack("<I4", -1) == "\255\255\255\255", "-1 fits four unsigned bytes")
        assert(struct.pack("b", 200) == "\200" and struct.unpack("B", "\200") == 200, "the bytes are kept")
        assert(struct.pack(">i2", "258") == "\1\2", "a numeric string packs as its number")
        -- integers beyond 2^53 come back boxed, signed or unsigned as their letter; exact ones as numbers
        local ffi = require "ffi"
        local wide = {
            {"<I8", string.rep("\255", 8), "uint64_t", 0xFFFFFFFFFFFFFFFFULL},
            {"<i8", string.rep("\255", 8), nil, -1},
            {">i8", "\128" .. string.rep("\0", 7), "int64_t", -0x7fffffffffffffffLL - 1},
            {">I8", "\0\32\0\0\0\0\0\1", "uint64_t", 9007199254740993ULL},
            {">I8", "\0\32\0\0\0\0\0\0", nil, 2^53},
            {">I7", string.rep("\255", 7), "uint64_t", 0xFFFFFFFFFFFFFFULL},
        }
        for _, w in ipairs(wide) do
            local v = struct.unpack(w[1], w[2])
            if w[3] then assert(ffi.istype(w[3], v) and v == w[4], w[1] .. " gave " .. tostring(v))
            else assert(type(v) == "number" and v == w[4], w[1] .. " gave " .. tostring(v)) end
        end
        -- a huge length before c0 is a short string, never an empty read
        local ok, err = pcall(struct.unpack, "<I8c0", string.rep("\255", 8) .. "abc")
        assert(not ok and err:find("data string too short"), tostring(err))
        -- an empty format at the end of the data
        assert(select(1, struct.unpack("", "ab", 3)) == 3)
    )"), "");
}

// Each case holds the function name, its arguments and a piece of the expected message. The range
// cases mark the outer limits of a width: one byte takes -128 to 255 whichever the letter's sign,
// so 200 packs as b in the test above, while 256 and -129 fail here.
TEST_F(StructModule, BadArgumentsRaiseClearErrors) {
    // The bare unpack call is Lua's own and spreads the argument list, so {"i4"} passes no data at
    // all. In "!4 b i4" three bytes run out because the padding alone reaches offset 4. In "<i2
    // c0" the bytes 255 255 read as -1, hence the negative length. The messages are searched as
    // plain text, and tostring lets the case with a table as its format be reported too.
    EXPECT_EQ(lua.Run(R"(
        local cases = {
            {"pack", {"<i4 i4", 1}, "format past its arguments"},
            {"pack", {"i4", "x"}, "bad argument #2"},
            {"pack", {"b", 1.5}, "integer expected"},
            {"pack", {"B", 256}, "out of range"},
            {"pack", {"b", -129}, "out of range"},
            {"pack", {"I8", 2^64}, "out of range"},
            {"pack", {"I4", 0x100000000LL}, "out of range"},
            {"pack", {"i2", -32769LL}, "out of range"},
            {"pack", {"i4", "x"}, "number expected"},
            {"pack", {"i4", 0/0}, "integer expected"},
            {"pack", {"i9", 1}, "out of limits"},
            {"pack", {"i0", 1}, "out of limits"},
            {"pack", {"q", 1}, "invalid format option 'q'"},
            {"pack", {"!3 i4", 1}, "power of 2"},
            {"pack", {"c3", "ab"}, "string too short"},
            {"pack", {"s", "a\0b"}, "contains zeros"},
            {"unpack", {"i4", "\1\2"}, "data string too short"},
            {"unpack", {"!4 b i4", "\1\0\0"}, "data string too short"},
            {"unpack", {"s", "abc"}, "data string too short"},
            {"unpack", {"c4", "abc"}, "data string too short"},
            {"unpack", {"x", ""}, "data string too short"},
            {"unpack", {"<Bc0", "\5ab"}, "data string too short"},
            {"unpack", {"c0", "abc"}, "needs a preceding integer"},
            {"unpack", {"<i2 c0", "\255\255ab"}, "negative length"},
            {"unpack", {"i4", "abcd", 6}, "initial position out of range"},
            {"unpack", {"i4", "abcd", 0}, "initial position out of range"},
            {"unpack", {"i4"}, "bad argument #2"},
            {"size", {"i4 s"}, "no fixed size"},
            {"size", {"c0"}, "no fixed size"},
            {"size", {{}}, "bad argument #1"},
        }
        for _, c in ipairs(cases) do
            local ok, err = pcall(struct[c[1]], unpack(c[2]))
            if ok then error(c[1] .. "('" .. tostring(c[2][1]) .. "') did not fail") end
            if not tostring(err):find(c[3], 1, true) then
                error(c[1] .. "('" .. tostring(c[2][1]) .. "'): '" .. tostring(err) .. "' lacks '" .. c[3] .. "'")
            end
        end
    )"), "");
}

}  // namespace
