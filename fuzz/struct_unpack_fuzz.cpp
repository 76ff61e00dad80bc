// The scripts' "struct" module unpacking server bytes, with the formats the scripts use and with a
// format that is itself fuzzed.
//
// Input: [format length n] [n format bytes] [data...]. The data is unpacked with each fixed format (from
// position 1 and from a position the first data byte picks) and with the fuzzed one; the fuzzed format is
// also sized and, when the unpack worked, its values packed again. Every call either raises a script
// error or answers, and an unpack answers its values and then a next position within the data.
#include "fuzz/lua_support.h"

extern "C" int luaopen_struct(lua_State* L);

namespace {

fuzz::LuaScript& Script() {
    static fuzz::LuaScript* script = [] {
        auto* s = new fuzz::LuaScript();
        s->Preload("struct", &luaopen_struct);
        s->Run(R"(
            struct = require "struct"
            local fixed = {
                "<i4", ">I2", "<I8", ">i8", "<h", ">H", "bB", "<l", ">L", ">i3", "<I5", "<f", ">d", "s", "z",
                "c4", "<I2 c0", ">B c0 z", "<b x b", "!4 <b i4", "!2 <b i4 b h", "! <b d", ">I4 I4 c0 s",
            }
            local function unpacked(fmt, data, at)
                local results = {pcall(struct.unpack, fmt, data, at)}
                if not results[1] then return nil end
                local n = #results
                local next = results[n]
                assert(type(next) == "number" and next >= (at or 1) and next <= #data + 1,
                       fmt .. ": next position " .. tostring(next) .. " for " .. #data .. " bytes")
                return {unpack(results, 2, n - 1)}
            end
            function FuzzUnpack(fmt, data)
                local at = #data > 0 and (data:byte(1) % (#data + 1)) + 1 or 1
                for _, f in ipairs(fixed) do
                    unpacked(f, data)
                    unpacked(f, data, at)
                end
                pcall(struct.size, fmt)
                local values = unpacked(fmt, data)
                if values then pcall(struct.pack, fmt, unpack(values)) end
                unpacked(fmt, data, at)
            end
        )");
        return s;
    }();
    return *script;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Prepare();
    fuzz::Reader in(data, size);
    const auto format = in.Take(in.Byte());
    const auto rest = in.Rest();
    Script().Call("FuzzUnpack", std::string(format.begin(), format.end()), std::string(rest.begin(), rest.end()));
    return 0;
}
