// The scripts' "pb" module loading a descriptor set that came with a downloaded script bundle.
//
// Input: the serialized FileDescriptorSet. Loading answers true and the position reached, or false, a
// position and a reason; a set that fails leaves the types loaded before it; loading an accepted set again is accepted; every
// message type of an accepted set answers the queries, encodes an empty table and decodes no bytes.
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/stubs/logging.h>

#include "fuzz/lua_support.h"
#include "fuzz/pb_schema.h"

extern "C" int luaopen_pb(lua_State* L);

namespace {

namespace gp = google::protobuf;

void AddNames(const std::string& scope, const gp::DescriptorProto& m, std::string& messages, std::string& enums) {
    const std::string name = scope.empty() ? m.name() : scope + "." + m.name();
    // A map's entry type is the map's business: libprotobuf writes its key and value even when empty.
    if (!m.options().map_entry()) messages += name + "\n";
    for (const auto& nested : m.nested_type()) AddNames(name, nested, messages, enums);
    for (const auto& e : m.enum_type()) enums += name + "." + e.name() + "\n";
}

fuzz::LuaScript& Script() {
    static fuzz::LuaScript* script = [] {
        gp::SetLogHandler(nullptr);  // malformed input is expected; keep libprotobuf quiet
        auto* s = new fuzz::LuaScript();
        s->Preload("pb", &luaopen_pb);
        s->SetBytes("SCHEMA", fuzz::pb_schema::SerializedSet());
        s->Run(R"(
            pb = require "pb"
            local function lines(text)
                local out = {}
                for line in text:gmatch("[^\n]+") do out[#out + 1] = line end
                return out
            end
            local function answers(ok, pos, err)
                assert(type(pos) == "number" and (ok == true or (ok == false and type(err) == "string")),
                       "load answered " .. tostring(ok) .. ", " .. tostring(pos) .. ", " .. tostring(err))
                return ok
            end
            function FuzzLoad(bytes, messages, enums)
                pb.clear()
                local ok = answers(pb.load(bytes))
                if ok then
                    assert(answers(pb.load(bytes)), "an accepted set was refused the second time")
                    for _, name in ipairs(lines(messages)) do
                        if pb.type(name) then
                            for fname, number in pb.fields(name) do
                                assert(type(fname) == "string" and type(number) == "number",
                                       "a field of " .. name .. " without its name or number")
                            end
                            assert(pb.encode(name, {}) == "", "an empty table of " .. name .. " gave bytes")
                            assert(type(pb.decode(name, "")) == "table", "no bytes of " .. name .. " gave no table")
                        end
                    end
                    for _, name in ipairs(lines(enums)) do
                        if pb.type(name) then pb.enum(name, 0) end
                    end
                end
                pb.clear()
                assert(pb.load(SCHEMA))
                answers(pb.load(bytes))
                assert(select(2, pb.type("fuzz.Root")) == "Root", "loading a set lost the types loaded before it")
                assert(pb.decode("fuzz.Root", "\8\1").i32 == 1, "the types loaded before decode otherwise")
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
    std::string messages, enums;
    gp::FileDescriptorSet set;
    if (set.ParseFromString(bytes)) {
        for (const auto& file : set.file()) {
            for (const auto& m : file.message_type()) AddNames(file.package(), m, messages, enums);
            for (const auto& e : file.enum_type()) enums += (file.package().empty() ? "" : file.package() + ".") + e.name() + "\n";
        }
    }
    script.Call("FuzzLoad", bytes, messages, enums);
    return 0;
}
