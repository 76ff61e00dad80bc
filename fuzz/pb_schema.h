// The fixed schema the pb decode target loads once, and the seed generator encodes its seeds with.
//
// "fuzz_legacy.proto" (proto2, package fuzz):
//   enum Level { LOW = 1; HIGH = 2; }
//   message Legacy {
//     required int32 id = 1; optional string name = 2 [default = "x"]; optional Level level = 3 [default = HIGH];
//     repeated sint64 deltas = 4 [packed = true]; optional group Pos = 5 { optional float x = 6; optional float y = 7; }
//     optional bytes blob = 8; extensions 100 to 199;
//   }
//   extend Legacy { optional int32 extra = 100; }
// "fuzz.proto" (proto3, package fuzz, imports fuzz_legacy.proto):
//   enum Kind { NONE = 0; A = 1; B = 2; }
//   message Root {
//     int32 i32 = 1; int64 i64 = 2; uint32 u32 = 3; uint64 u64 = 4; sint32 s32 = 5; sint64 s64 = 6;
//     fixed32 f32 = 7; fixed64 f64 = 8; sfixed32 sf32 = 9; sfixed64 sf64 = 10; float fl = 11; double db = 12;
//     bool b = 13; string str = 14; bytes raw = 15; Kind kind = 16; Root child = 17;
//     repeated int32 nums = 18; repeated string names = 19; repeated Root children = 20;
//     map<string, int32> counts = 21; map<int64, Root> by_id = 22;
//     oneof pick { string text = 23; Legacy legacy = 24; }
//     optional int32 maybe = 25; repeated Kind kinds = 26; repeated double reals = 27; map<bool, bytes> flags = 28;
//   }
#pragma once

#include <google/protobuf/descriptor.pb.h>

#include <string>

namespace fuzz::pb_schema {

namespace gp = google::protobuf;
using T = gp::FieldDescriptorProto;

inline constexpr const char* kRoot = "fuzz.Root";

inline T* Field(gp::DescriptorProto* m, const char* name, int number, T::Type type, const char* typeName = nullptr,
                T::Label label = T::LABEL_OPTIONAL) {
    T* f = m->add_field();
    f->set_name(name);
    f->set_number(number);
    f->set_type(type);
    f->set_label(label);
    if (typeName) f->set_type_name(typeName);
    return f;
}

inline gp::DescriptorProto* MapEntry(gp::DescriptorProto* owner, const char* entryName, T::Type key, T::Type value,
                                      const char* valueTypeName = nullptr) {
    gp::DescriptorProto* e = owner->add_nested_type();
    e->set_name(entryName);
    e->mutable_options()->set_map_entry(true);
    Field(e, "key", 1, key);
    Field(e, "value", 2, value, valueTypeName);
    return e;
}

inline gp::FileDescriptorProto LegacyFile() {
    gp::FileDescriptorProto file;
    file.set_name("fuzz_legacy.proto");
    file.set_package("fuzz");
    gp::EnumDescriptorProto* level = file.add_enum_type();
    level->set_name("Level");
    auto* low = level->add_value();
    low->set_name("LOW");
    low->set_number(1);
    auto* high = level->add_value();
    high->set_name("HIGH");
    high->set_number(2);

    gp::DescriptorProto* m = file.add_message_type();
    m->set_name("Legacy");
    Field(m, "id", 1, T::TYPE_INT32, nullptr, T::LABEL_REQUIRED);
    Field(m, "name", 2, T::TYPE_STRING)->set_default_value("x");
    Field(m, "level", 3, T::TYPE_ENUM, ".fuzz.Level")->set_default_value("HIGH");
    Field(m, "deltas", 4, T::TYPE_SINT64, nullptr, T::LABEL_REPEATED)->mutable_options()->set_packed(true);
    gp::DescriptorProto* pos = m->add_nested_type();
    pos->set_name("Pos");
    Field(pos, "x", 6, T::TYPE_FLOAT);
    Field(pos, "y", 7, T::TYPE_FLOAT);
    Field(m, "pos", 5, T::TYPE_GROUP, ".fuzz.Legacy.Pos");
    Field(m, "blob", 8, T::TYPE_BYTES);
    auto* range = m->add_extension_range();
    range->set_start(100);
    range->set_end(200);

    T* extra = file.add_extension();
    extra->set_name("extra");
    extra->set_number(100);
    extra->set_type(T::TYPE_INT32);
    extra->set_label(T::LABEL_OPTIONAL);
    extra->set_extendee(".fuzz.Legacy");
    return file;
}

inline gp::FileDescriptorProto RootFile() {
    gp::FileDescriptorProto file;
    file.set_name("fuzz.proto");
    file.set_package("fuzz");
    file.set_syntax("proto3");
    file.add_dependency("fuzz_legacy.proto");
    gp::EnumDescriptorProto* kind = file.add_enum_type();
    kind->set_name("Kind");
    const char* names[] = {"NONE", "A", "B"};
    for (int i = 0; i < 3; ++i) {
        auto* v = kind->add_value();
        v->set_name(names[i]);
        v->set_number(i);
    }

    gp::DescriptorProto* m = file.add_message_type();
    m->set_name("Root");
    Field(m, "i32", 1, T::TYPE_INT32);
    Field(m, "i64", 2, T::TYPE_INT64);
    Field(m, "u32", 3, T::TYPE_UINT32);
    Field(m, "u64", 4, T::TYPE_UINT64);
    Field(m, "s32", 5, T::TYPE_SINT32);
    Field(m, "s64", 6, T::TYPE_SINT64);
    Field(m, "f32", 7, T::TYPE_FIXED32);
    Field(m, "f64", 8, T::TYPE_FIXED64);
    Field(m, "sf32", 9, T::TYPE_SFIXED32);
    Field(m, "sf64", 10, T::TYPE_SFIXED64);
    Field(m, "fl", 11, T::TYPE_FLOAT);
    Field(m, "db", 12, T::TYPE_DOUBLE);
    Field(m, "b", 13, T::TYPE_BOOL);
    Field(m, "str", 14, T::TYPE_STRING);
    Field(m, "raw", 15, T::TYPE_BYTES);
    Field(m, "kind", 16, T::TYPE_ENUM, ".fuzz.Kind");
    Field(m, "child", 17, T::TYPE_MESSAGE, ".fuzz.Root");
    Field(m, "nums", 18, T::TYPE_INT32, nullptr, T::LABEL_REPEATED);
    Field(m, "names", 19, T::TYPE_STRING, nullptr, T::LABEL_REPEATED);
    Field(m, "children", 20, T::TYPE_MESSAGE, ".fuzz.Root", T::LABEL_REPEATED);
    MapEntry(m, "CountsEntry", T::TYPE_STRING, T::TYPE_INT32);
    Field(m, "counts", 21, T::TYPE_MESSAGE, ".fuzz.Root.CountsEntry", T::LABEL_REPEATED);
    MapEntry(m, "ByIdEntry", T::TYPE_INT64, T::TYPE_MESSAGE, ".fuzz.Root");
    Field(m, "by_id", 22, T::TYPE_MESSAGE, ".fuzz.Root.ByIdEntry", T::LABEL_REPEATED);
    m->add_oneof_decl()->set_name("pick");
    Field(m, "text", 23, T::TYPE_STRING)->set_oneof_index(0);
    Field(m, "legacy", 24, T::TYPE_MESSAGE, ".fuzz.Legacy")->set_oneof_index(0);
    m->add_oneof_decl()->set_name("_maybe");
    T* maybe = Field(m, "maybe", 25, T::TYPE_INT32);
    maybe->set_oneof_index(1);
    maybe->set_proto3_optional(true);
    Field(m, "kinds", 26, T::TYPE_ENUM, ".fuzz.Kind", T::LABEL_REPEATED);
    Field(m, "reals", 27, T::TYPE_DOUBLE, nullptr, T::LABEL_REPEATED);
    MapEntry(m, "FlagsEntry", T::TYPE_BOOL, T::TYPE_BYTES);
    Field(m, "flags", 28, T::TYPE_MESSAGE, ".fuzz.Root.FlagsEntry", T::LABEL_REPEATED);
    return file;
}

// The serialized FileDescriptorSet, the importing file first (the loader orders files by imports).
inline std::string SerializedSet() {
    gp::FileDescriptorSet set;
    *set.add_file() = RootFile();
    *set.add_file() = LegacyFile();
    return set.SerializeAsString();
}

}  // namespace fuzz::pb_schema
