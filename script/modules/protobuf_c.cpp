// The scripts' "protobuf.c" module: the same engine as "pb" under the other module's names.
//
//   protobuf.register(bytes)          adds a serialized FileDescriptorSet (a script error when it is bad)
//   protobuf.encode(typeName, table)  -> bytes
//   protobuf.decode(typeName, bytes)  -> table
//
// It keeps its own types: a set registered here is not seen by "pb" and the other way round.

#include "script/modules/proto_engine.h"

namespace {

const luaL_Reg kFunctions[] = {
    {"register", script::modules::proto::Register},
    {"encode", script::modules::proto::Encode},
    {"decode", script::modules::proto::Decode},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int luaopen_protobuf_c(lua_State* L) {
    script::modules::proto::NewModule(L, kFunctions);
    return 1;
}
