// The scripts' "pb" module: protocol buffers over loaded FileDescriptorSets.
//
//   pb.load(bytes)                   -> true | false, error
//   pb.encode(typeName, table)       -> bytes
//   pb.decode(typeName, bytes)       -> table
//   pb.clear()                       forgets every loaded type
//   pb.type(name)                    -> short name, full name, "message" | "enum" (nil when unknown)
//   pb.fields(messageName)           -> { {name, number, type, label, typeName}, ... } (nil when unknown)
//   pb.enum(enumName, name | number) -> number | name (nil when the enum has no such value)
//
// Type names are full names ("game.Login"); a leading dot is accepted. The value rules are in
// proto_engine.h.

#include "script/modules/proto_engine.h"

namespace {

const luaL_Reg kFunctions[] = {
    {"load", script::modules::proto::Load},
    {"encode", script::modules::proto::Encode},
    {"decode", script::modules::proto::Decode},
    {"clear", script::modules::proto::Clear},
    {"type", script::modules::proto::Type},
    {"fields", script::modules::proto::Fields},
    {"enum", script::modules::proto::Enum},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int luaopen_pb(lua_State* L) {
    script::modules::proto::NewModule(L, kFunctions);
    return 1;
}
