// The scripts' "pb" module decoding a server message against a loaded schema (fuzz/pb_schema.h).
//
// Input: the message bytes. Decoding fails with a script error or gives a table; a decoded table
// encodes again, and that decodes to an equal table (NaN equal to NaN).
#include <google/protobuf/stubs/logging.h>

#include "fuzz/lua_support.h"
#include "fuzz/pb_schema.h"

extern "C" int luaopen_pb(lua_State* L);

namespace {

fuzz::LuaScript& Script() {
    static fuzz::LuaScript* script = [] {
        google::protobuf::SetLogHandler(nullptr);  // malformed input is expected; keep libprotobuf quiet
        auto* s = new fuzz::LuaScript();
        s->Preload("pb", &luaopen_pb);
        s->SetBytes("SCHEMA", fuzz::pb_schema::SerializedSet());
        s->Run(R"(
            pb = require "pb"
            assert(pb.load(SCHEMA))
            local function same(a, b)
                if a ~= a and b ~= b then return true end
                if type(a) ~= type(b) then return false end
                if type(a) ~= "table" then return a == b end
                for k, v in pairs(a) do if not same(v, b[k]) then return false end end
                for k in pairs(b) do if a[k] == nil then return false end end
                return true
            end
            function FuzzDecode(name, bytes)
                local ok, t = pcall(pb.decode, name, bytes)
                if not ok then return end
                assert(type(t) == "table", "decode gave a " .. type(t))
                local back = pb.encode(name, t)
                local again = pb.decode(name, back)
                if not same(t, again) then error("a decoded message did not survive encode and decode", 0) end
            end
        )");
        return s;
    }();
    return *script;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Prepare();
    fuzz::LuaScript& script = Script();
    const std::string bytes = fuzz::Text(data, size);
    script.Call("FuzzDecode", std::string(fuzz::pb_schema::kRoot), bytes);
    script.Call("FuzzDecode", std::string("fuzz.Legacy"), bytes);
    return 0;
}
