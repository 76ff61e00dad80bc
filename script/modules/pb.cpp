// The scripts' "pb" module: protocol buffers over loaded schemas, with the calls and value forms of the
// lua-protobuf module that scripts are written against.
//
//   pb.load(bytes)                    -> true, next position | false, failing position, reason
//                                        (bytes: a serialized FileDescriptorSet, as protoc -o writes)
//   pb.loadfile(path)                 -> as pb.load, for a file's bytes
//   pb.loadproto(text [, name])       -> true | false, reason: a .proto text through libprotobuf's parser;
//                                        its imports must be loaded already, under the names it imports
//   pb.encode(type, table)            -> bytes
//   pb.decode(type, bytes [, table])  -> table (the given one, filled in, when passed)
//   pb.clear([type])                  forgets every loaded type, or one (refused while others use it)
//   pb.types()                        iterator: name, basename, "message" | "map" | "enum"
//   pb.type(name)                     -> name, basename, kind (nil when unknown)
//   pb.fields(type)                   iterator: name, number, type, default, label, oneof name, oneof index
//   pb.field(type, fieldName)         -> the same values for one field (nil when there is none)
//   pb.enum(enumType, name | number)  -> number | name (nil when the enum has no such value)
//   pb.defaults(type [, table | nil]) -> the type's default table; with a second argument sets (nil: back
//                                        to the schema's) and returns the old one
//   pb.hook(type [, function | nil])  -> the decode hook; with a second argument sets and returns the old
//   pb.option(name)                   "enum_as_name" | "enum_as_value", "int64_as_number" |
//                                     "int64_as_string" | "int64_as_hexstring", "auto_default_values" |
//                                     "use_default_values" | "no_default_values", "disable_hooks" |
//                                     "enable_hooks"; the first of each group is the default
//
// Type names are full names ("game.Login"); a leading dot is accepted, and names come back with one
// (".game.Login"). The value rules are in proto_engine.h.

#include "script/modules/proto_engine.h"

namespace {

namespace proto = script::modules::proto;

const luaL_Reg kFunctions[] = {
    {"load", proto::Load},         {"loadfile", proto::LoadFile}, {"loadproto", proto::LoadProto},
    {"encode", proto::Encode},     {"decode", proto::Decode},     {"clear", proto::Clear},
    {"types", proto::Types},       {"type", proto::Type},         {"fields", proto::Fields},
    {"field", proto::Field},       {"enum", proto::Enum},         {"defaults", proto::Defaults},
    {"hook", proto::Hook},         {"option", proto::Option},     {nullptr, nullptr},
};

}  // namespace

extern "C" int luaopen_pb(lua_State* L) {
    proto::NewModule(L, kFunctions);
    return 1;
}
