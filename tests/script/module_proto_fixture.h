// Descriptor sets for the protocol-buffer module tests, built with libprotobuf's descriptor classes.
//
// "test.proto" (proto3, package test):
//   enum Color { RED = 0; GREEN = 1; BLUE = 2; }
//   message Inner { int32 id = 1; string label = 2; Inner next = 3; }
//   message Sample {
//     int32 i32 = 1; int64 i64 = 2; string str = 3; bytes raw = 4; bool flag = 5; double real = 6;
//     Color color = 7; Inner inner = 8; repeated int32 nums = 9; repeated Inner items = 10;
//     uint64 u64 = 11; map<string, int32> counts = 12;
//   }
// "legacy.proto" (proto2, package test, imports test.proto):
//   enum Level { LOW = 1; HIGH = 2; }
//   message Legacy { optional int32 n = 1; optional Level level = 2; optional Inner inner = 3; }
#pragma once

#include <google/protobuf/descriptor.pb.h>

#include <string>

namespace module_proto {

namespace gp = google::protobuf;
using FieldType = gp::FieldDescriptorProto::Type;

inline gp::FieldDescriptorProto* AddField(gp::DescriptorProto* message, const char* name, int number, FieldType type,
                                          const char* typeName = nullptr, bool repeated = false) {
    gp::FieldDescriptorProto* f = message->add_field();
    f->set_name(name);
    f->set_number(number);
    f->set_type(type);
    f->set_label(repeated ? gp::FieldDescriptorProto::LABEL_REPEATED : gp::FieldDescriptorProto::LABEL_OPTIONAL);
    if (typeName != nullptr) f->set_type_name(typeName);
    return f;
}

inline gp::FileDescriptorProto TestFile() {
    gp::FileDescriptorProto file;
    file.set_name("test.proto");
    file.set_package("test");
    file.set_syntax("proto3");

    gp::EnumDescriptorProto* color = file.add_enum_type();
    color->set_name("Color");
    const char* names[] = {"RED", "GREEN", "BLUE"};
    for (int i = 0; i < 3; ++i) {
        gp::EnumValueDescriptorProto* v = color->add_value();
        v->set_name(names[i]);
        v->set_number(i);
    }

    gp::DescriptorProto* inner = file.add_message_type();
    inner->set_name("Inner");
    AddField(inner, "id", 1, gp::FieldDescriptorProto::TYPE_INT32);
    AddField(inner, "label", 2, gp::FieldDescriptorProto::TYPE_STRING);
    AddField(inner, "next", 3, gp::FieldDescriptorProto::TYPE_MESSAGE, ".test.Inner");

    gp::DescriptorProto* sample = file.add_message_type();
    sample->set_name("Sample");
    AddField(sample, "i32", 1, gp::FieldDescriptorProto::TYPE_INT32);
    AddField(sample, "i64", 2, gp::FieldDescriptorProto::TYPE_INT64);
    AddField(sample, "str", 3, gp::FieldDescriptorProto::TYPE_STRING);
    AddField(sample, "raw", 4, gp::FieldDescriptorProto::TYPE_BYTES);
    AddField(sample, "flag", 5, gp::FieldDescriptorProto::TYPE_BOOL);
    AddField(sample, "real", 6, gp::FieldDescriptorProto::TYPE_DOUBLE);
    AddField(sample, "color", 7, gp::FieldDescriptorProto::TYPE_ENUM, ".test.Color");
    AddField(sample, "inner", 8, gp::FieldDescriptorProto::TYPE_MESSAGE, ".test.Inner");
    AddField(sample, "nums", 9, gp::FieldDescriptorProto::TYPE_INT32, nullptr, true);
    AddField(sample, "items", 10, gp::FieldDescriptorProto::TYPE_MESSAGE, ".test.Inner", true);
    AddField(sample, "u64", 11, gp::FieldDescriptorProto::TYPE_UINT64);
    AddField(sample, "counts", 12, gp::FieldDescriptorProto::TYPE_MESSAGE, ".test.Sample.CountsEntry", true);
    gp::DescriptorProto* entry = sample->add_nested_type();
    entry->set_name("CountsEntry");
    entry->mutable_options()->set_map_entry(true);
    AddField(entry, "key", 1, gp::FieldDescriptorProto::TYPE_STRING);
    AddField(entry, "value", 2, gp::FieldDescriptorProto::TYPE_INT32);
    return file;
}

inline gp::FileDescriptorProto LegacyFile() {
    gp::FileDescriptorProto file;
    file.set_name("legacy.proto");
    file.set_package("test");
    file.add_dependency("test.proto");
    gp::EnumDescriptorProto* level = file.add_enum_type();
    level->set_name("Level");
    gp::EnumValueDescriptorProto* low = level->add_value();
    low->set_name("LOW");
    low->set_number(1);
    gp::EnumValueDescriptorProto* high = level->add_value();
    high->set_name("HIGH");
    high->set_number(2);
    gp::DescriptorProto* legacy = file.add_message_type();
    legacy->set_name("Legacy");
    AddField(legacy, "n", 1, gp::FieldDescriptorProto::TYPE_INT32);
    AddField(legacy, "level", 2, gp::FieldDescriptorProto::TYPE_ENUM, ".test.Level");
    AddField(legacy, "inner", 3, gp::FieldDescriptorProto::TYPE_MESSAGE, ".test.Inner");
    return file;
}

// Serialized FileDescriptorSet of the given files, in the given order.
template <typename... Files>
std::string SetOf(const Files&... files) {
    gp::FileDescriptorSet set;
    ((*set.add_file() = files), ...);
    return set.SerializeAsString();
}

}  // namespace module_proto
