#include "script/modules/proto_engine.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace script::modules::proto {

namespace {

namespace gp = google::protobuf;

// Nesting allowed when turning tables into messages; the same bound libprotobuf's parser applies, so a
// table that refers to itself fails cleanly instead of exhausting the C stack.
constexpr int kMaxDepth = 100;

// Integers up to this magnitude are exact in a Lua number (a double).
constexpr uint64_t kMaxExactInteger = uint64_t{1} << 53;

const char kEngineMeta[] = "selvane.proto.engine";

struct Engine {
    // The files loaded so far, in an order where every file follows its imports.
    std::vector<gp::FileDescriptorProto> files;
    std::unique_ptr<gp::DescriptorPool> pool = std::make_unique<gp::DescriptorPool>();
    // Declared after the pool so that it is destroyed first: its prototypes point into the pool.
    std::unique_ptr<gp::DynamicMessageFactory> factory = std::make_unique<gp::DynamicMessageFactory>(pool.get());

    void Reset(std::unique_ptr<gp::DescriptorPool> next, std::vector<gp::FileDescriptorProto> nextFiles) {
        factory.reset();
        pool = std::move(next);
        files = std::move(nextFiles);
        factory = std::make_unique<gp::DynamicMessageFactory>(pool.get());
    }
};

Engine& GetEngine(lua_State* L) { return *static_cast<Engine*>(lua_touserdata(L, lua_upvalueindex(1))); }

int CollectEngine(lua_State* L) {
    static_cast<Engine*>(lua_touserdata(L, 1))->~Engine();
    return 0;
}

// Runs C++ work that reports failure by returning a negative count and filling `error`. The error text
// is pushed and every C++ object of the work destroyed before lua_error unwinds. The work must not raise
// Lua errors itself (no luaL_check*, no metamethods): arguments are checked before it starts.
template <typename Work>
int Run(lua_State* L, Work&& work) {
    bool failed = false;
    int results = 0;
    {
        std::string error;
        try {
            results = work(error);
        } catch (const std::exception& e) {
            // Only C++ failures: a Lua memory error raised inside the work is LuaJIT's own unwind, which
            // runs the destructors on its way out and must not be caught here.
            error = e.what();
            results = -1;
        }
        if (results < 0) {
            lua_pushlstring(L, error.data(), error.size());
            failed = true;
        }
    }
    if (failed) return lua_error(L);
    return results;
}

std::string_view TypeArg(std::string_view name) {
    if (!name.empty() && name.front() == '.') name.remove_prefix(1);
    return name;
}

std::string_view ArgView(lua_State* L, int index) {
    size_t len = 0;
    const char* s = luaL_checklstring(L, index, &len);
    return {s, len};
}

const gp::Descriptor* FindMessage(const Engine& engine, std::string_view name) {
    return engine.pool->FindMessageTypeByName(std::string(TypeArg(name)));
}

std::string NumberText(double n) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", n);
    return text;
}

bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<uint8_t>(s[i]);
        size_t extra;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (s.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<uint8_t>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// ---- loading descriptor sets ----

class CollectErrors : public gp::DescriptorPool::ErrorCollector {
public:
    void AddError(const std::string& filename, const std::string& element, const gp::Message*, ErrorLocation,
                  const std::string& message) override {
        if (!first.empty()) return;
        first = "file '" + filename + "'";
        if (!element.empty()) first += ", '" + element + "'";
        first += ": " + message;
    }
    std::string first;
};

bool LoadSet(Engine& engine, std::string_view bytes, std::string& error) {
    gp::FileDescriptorSet set;
    if (bytes.size() > static_cast<size_t>(INT_MAX) ||
        !set.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        error = "not a serialized FileDescriptorSet";
        return false;
    }
    std::vector<gp::FileDescriptorProto> all = engine.files;
    const size_t before = all.size();
    for (const gp::FileDescriptorProto& file : set.file()) {
        bool known = false;
        for (const gp::FileDescriptorProto& have : all) {
            if (have.name() != file.name()) continue;
            if (have.SerializeAsString() != file.SerializeAsString()) {
                error = "file '" + file.name() + "' is already loaded with other content";
                return false;
            }
            known = true;
            break;
        }
        if (!known) all.push_back(file);
    }
    if (all.size() == before) return true;

    // Build the whole collection into a fresh pool, each file after its imports, so that a set that
    // fails leaves the types loaded before it untouched.
    auto pool = std::make_unique<gp::DescriptorPool>();
    std::vector<gp::FileDescriptorProto> ordered;
    std::vector<bool> built(all.size(), false);
    while (ordered.size() < all.size()) {
        bool progress = false;
        for (size_t i = 0; i < all.size(); ++i) {
            if (built[i]) continue;
            bool ready = true;
            for (const std::string& dep : all[i].dependency()) {
                if (pool->FindFileByName(dep) == nullptr) {
                    ready = false;
                    break;
                }
            }
            if (!ready) continue;
            CollectErrors errors;
            if (pool->BuildFileCollectingErrors(all[i], &errors) == nullptr) {
                error = errors.first.empty() ? "file '" + all[i].name() + "' does not build" : errors.first;
                return false;
            }
            built[i] = true;
            ordered.push_back(all[i]);
            progress = true;
        }
        if (progress) continue;
        for (size_t i = 0; i < all.size(); ++i) {
            if (built[i]) continue;
            for (const std::string& dep : all[i].dependency()) {
                if (pool->FindFileByName(dep) != nullptr) continue;
                bool present = false;
                for (const gp::FileDescriptorProto& f : all) present = present || f.name() == dep;
                error = "file '" + all[i].name() + "' imports '" + dep + "'" +
                        (present ? ", and the imports form a cycle" : ", which is not loaded");
                return false;
            }
        }
        error = "descriptor files do not build";
        return false;
    }
    engine.Reset(std::move(pool), std::move(ordered));
    return true;
}

// ---- tables to messages ----

class Encoder {
public:
    Encoder(lua_State* L, Engine& engine, std::string& error) : L_(L), engine_(engine), error_(error) {}

    bool Fill(int index, gp::Message& message, int depth) {
        if (depth > kMaxDepth) return Fail("tables nested too deeply (a table that contains itself?)");
        if (!lua_checkstack(L_, 8)) return Fail("tables nested too deeply");
        const gp::Descriptor* type = message.GetDescriptor();
        lua_pushnil(L_);
        while (lua_next(L_, index) != 0) {
            const int valueIndex = lua_gettop(L_);
            if (lua_type(L_, -2) != LUA_TSTRING) {
                return Fail(std::string("a ") + lua_typename(L_, lua_type(L_, -2)) + " key in a '" +
                            type->full_name() + "' table (field names are strings)");
            }
            size_t len = 0;
            const char* key = lua_tolstring(L_, -2, &len);
            const gp::FieldDescriptor* field = type->FindFieldByName(std::string(key, len));
            if (field == nullptr) {
                return Fail("no field '" + std::string(key, len) + "' in '" + type->full_name() + "'");
            }
            const size_t pathSize = path_.size();
            if (!path_.empty()) path_ += '.';
            path_ += field->name();
            bool ok;
            if (field->is_map()) ok = FillMap(valueIndex, message, field, depth);
            else if (field->is_repeated()) ok = FillRepeated(valueIndex, message, field, depth);
            else ok = Set(valueIndex, message, field, false, depth);
            if (!ok) return false;
            path_.resize(pathSize);
            lua_pop(L_, 1);
        }
        return true;
    }

private:
    bool Fail(const std::string& what) {
        error_ = path_.empty() ? what : "field '" + path_ + "': " + what;
        return false;
    }

    bool Expected(const char* what, int index) {
        return Fail(std::string("expected ") + what + ", got " + lua_typename(L_, lua_type(L_, index)));
    }

    bool FillRepeated(int index, gp::Message& message, const gp::FieldDescriptor* field, int depth) {
        if (lua_type(L_, index) != LUA_TTABLE) return Expected("an array (table)", index);
        const size_t count = lua_objlen(L_, index);
        const size_t pathSize = path_.size();
        for (size_t i = 1; i <= count; ++i) {
            path_ += "[" + std::to_string(i) + "]";
            lua_rawgeti(L_, index, static_cast<int>(i));
            if (lua_isnil(L_, -1)) return Fail("missing array element");
            if (!Set(lua_gettop(L_), message, field, true, depth)) return false;
            lua_pop(L_, 1);
            path_.resize(pathSize);
        }
        return true;
    }

    bool FillMap(int index, gp::Message& message, const gp::FieldDescriptor* field, int depth) {
        if (lua_type(L_, index) != LUA_TTABLE) return Expected("a table", index);
        const gp::FieldDescriptor* keyField = field->message_type()->map_key();
        const gp::FieldDescriptor* valueField = field->message_type()->map_value();
        const gp::Reflection* reflection = message.GetReflection();
        const size_t pathSize = path_.size();
        lua_pushnil(L_);
        while (lua_next(L_, index) != 0) {
            const int valueIndex = lua_gettop(L_);
            gp::Message* entry = reflection->AddMessage(&message, field, engine_.factory.get());
            path_ += "[key]";
            if (!Set(valueIndex - 1, *entry, keyField, false, depth + 1)) return false;
            path_.resize(pathSize);
            path_ += "[value]";
            if (!Set(valueIndex, *entry, valueField, false, depth + 1)) return false;
            path_.resize(pathSize);
            lua_pop(L_, 1);
        }
        return true;
    }

    template <typename T>
    bool Integer(int index, T& out) {
        constexpr int digits = std::numeric_limits<T>::digits;
        if (lua_type(L_, index) == LUA_TNUMBER) {
            const double n = lua_tonumber(L_, index);
            if (!(n == std::floor(n))) return Fail("expected an integer, got " + NumberText(n));
            const double high = std::ldexp(1.0, digits);
            const double low = std::numeric_limits<T>::is_signed ? -high : 0.0;
            if (n < low || n >= high) return Fail("integer " + NumberText(n) + " out of the field's range");
            out = static_cast<T>(n);
            return true;
        }
        if (lua_type(L_, index) == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L_, index, &len);
            const auto [end, ec] = std::from_chars(s, s + len, out);
            if (ec == std::errc::result_out_of_range) {
                return Fail("integer '" + std::string(s, len) + "' out of the field's range");
            }
            if (ec != std::errc() || end != s + len || len == 0) {
                return Fail("expected an integer, got the string '" + std::string(s, len) + "'");
            }
            return true;
        }
        return Expected("an integer (number or decimal string)", index);
    }

    bool Set(int index, gp::Message& message, const gp::FieldDescriptor* field, bool add, int depth) {
        const gp::Reflection* r = message.GetReflection();
        switch (field->cpp_type()) {
            case gp::FieldDescriptor::CPPTYPE_INT32: {
                int32_t v = 0;
                if (!Integer(index, v)) return false;
                add ? r->AddInt32(&message, field, v) : r->SetInt32(&message, field, v);
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_INT64: {
                int64_t v = 0;
                if (!Integer(index, v)) return false;
                add ? r->AddInt64(&message, field, v) : r->SetInt64(&message, field, v);
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_UINT32: {
                uint32_t v = 0;
                if (!Integer(index, v)) return false;
                add ? r->AddUInt32(&message, field, v) : r->SetUInt32(&message, field, v);
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_UINT64: {
                uint64_t v = 0;
                if (!Integer(index, v)) return false;
                add ? r->AddUInt64(&message, field, v) : r->SetUInt64(&message, field, v);
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_DOUBLE: {
                if (lua_type(L_, index) != LUA_TNUMBER) return Expected("a number", index);
                const double v = lua_tonumber(L_, index);
                add ? r->AddDouble(&message, field, v) : r->SetDouble(&message, field, v);
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_FLOAT: {
                if (lua_type(L_, index) != LUA_TNUMBER) return Expected("a number", index);
                const auto v = static_cast<float>(lua_tonumber(L_, index));
                add ? r->AddFloat(&message, field, v) : r->SetFloat(&message, field, v);
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_BOOL: {
                if (lua_type(L_, index) != LUA_TBOOLEAN) return Expected("a boolean", index);
                const bool v = lua_toboolean(L_, index) != 0;
                add ? r->AddBool(&message, field, v) : r->SetBool(&message, field, v);
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_STRING: {
                if (lua_type(L_, index) != LUA_TSTRING) return Expected("a string", index);
                size_t len = 0;
                const char* s = lua_tolstring(L_, index, &len);
                std::string v(s, len);
                if (field->type() == gp::FieldDescriptor::TYPE_STRING &&
                    field->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3 && !ValidUtf8(v)) {
                    return Fail("string is not valid UTF-8 (use a bytes field for binary data)");
                }
                add ? r->AddString(&message, field, std::move(v)) : r->SetString(&message, field, std::move(v));
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_ENUM: {
                const gp::EnumDescriptor* type = field->enum_type();
                int32_t v = 0;
                if (lua_type(L_, index) == LUA_TSTRING) {
                    size_t len = 0;
                    const char* s = lua_tolstring(L_, index, &len);
                    const gp::EnumValueDescriptor* value = type->FindValueByName(std::string(s, len));
                    if (value == nullptr) {
                        return Fail("'" + std::string(s, len) + "' is not a value of enum '" + type->full_name() + "'");
                    }
                    v = value->number();
                } else if (lua_type(L_, index) == LUA_TNUMBER) {
                    if (!Integer(index, v)) return false;
                    // Proto2 enums are closed: a number outside them would only travel as an unknown field.
                    if (type->file()->syntax() != gp::FileDescriptor::SYNTAX_PROTO3 &&
                        type->FindValueByNumber(v) == nullptr) {
                        return Fail(std::to_string(v) + " is not a value of enum '" + type->full_name() + "'");
                    }
                } else {
                    return Expected("an enum name or number", index);
                }
                add ? r->AddEnumValue(&message, field, v) : r->SetEnumValue(&message, field, v);
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_MESSAGE: {
                if (lua_type(L_, index) != LUA_TTABLE) return Expected("a table", index);
                gp::Message* sub = add ? r->AddMessage(&message, field, engine_.factory.get())
                                       : r->MutableMessage(&message, field, engine_.factory.get());
                return Fill(index, *sub, depth + 1);
            }
        }
        return Fail("unsupported field type");
    }

    lua_State* L_;
    Engine& engine_;
    std::string& error_;
    std::string path_;
};

// ---- messages to tables ----

class Decoder {
public:
    explicit Decoder(lua_State* L) : L_(L) {}

    bool Push(const gp::Message& message) {
        if (!lua_checkstack(L_, 8)) return false;
        const gp::Descriptor* type = message.GetDescriptor();
        const gp::Reflection* r = message.GetReflection();
        lua_createtable(L_, 0, type->field_count());
        for (int i = 0; i < type->field_count(); ++i) {
            const gp::FieldDescriptor* field = type->field(i);
            lua_pushlstring(L_, field->name().data(), field->name().size());
            if (field->is_map()) {
                const int count = r->FieldSize(message, field);
                lua_createtable(L_, 0, count);
                const gp::FieldDescriptor* keyField = field->message_type()->map_key();
                const gp::FieldDescriptor* valueField = field->message_type()->map_value();
                for (int k = 0; k < count; ++k) {
                    const gp::Message& entry = r->GetRepeatedMessage(message, field, k);
                    if (!Value(entry, keyField, -1) || !Value(entry, valueField, -1)) return false;
                    lua_rawset(L_, -3);
                }
            } else if (field->is_repeated()) {
                const int count = r->FieldSize(message, field);
                lua_createtable(L_, count, 0);
                for (int k = 0; k < count; ++k) {
                    if (!Value(message, field, k)) return false;
                    lua_rawseti(L_, -2, k + 1);
                }
            } else if (field->has_presence() && !r->HasField(message, field)) {
                lua_pop(L_, 1);
                continue;
            } else if (!Value(message, field, -1)) {
                return false;
            }
            lua_rawset(L_, -3);
        }
        return true;
    }

private:
    void Push64(uint64_t magnitude, bool negative) {
        if (magnitude <= kMaxExactInteger) {
            const auto n = static_cast<lua_Number>(magnitude);
            lua_pushnumber(L_, negative ? -n : n);
            return;
        }
        const std::string text = (negative ? "-" : "") + std::to_string(magnitude);
        lua_pushlstring(L_, text.data(), text.size());
    }

    void PushInt64(int64_t v) {
        // The magnitude is taken in unsigned arithmetic so that the minimum value does not overflow.
        const bool negative = v < 0;
        const uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        Push64(magnitude, negative);
    }

    // Pushes one value of `field`: the singular value when `at` is -1, else element `at`.
    bool Value(const gp::Message& m, const gp::FieldDescriptor* field, int at) {
        const gp::Reflection* r = m.GetReflection();
        const bool one = at < 0;
        switch (field->cpp_type()) {
            case gp::FieldDescriptor::CPPTYPE_INT32:
                lua_pushnumber(L_, one ? r->GetInt32(m, field) : r->GetRepeatedInt32(m, field, at));
                return true;
            case gp::FieldDescriptor::CPPTYPE_UINT32:
                lua_pushnumber(L_, one ? r->GetUInt32(m, field) : r->GetRepeatedUInt32(m, field, at));
                return true;
            case gp::FieldDescriptor::CPPTYPE_INT64:
                PushInt64(one ? r->GetInt64(m, field) : r->GetRepeatedInt64(m, field, at));
                return true;
            case gp::FieldDescriptor::CPPTYPE_UINT64:
                Push64(one ? r->GetUInt64(m, field) : r->GetRepeatedUInt64(m, field, at), false);
                return true;
            case gp::FieldDescriptor::CPPTYPE_DOUBLE:
                lua_pushnumber(L_, one ? r->GetDouble(m, field) : r->GetRepeatedDouble(m, field, at));
                return true;
            case gp::FieldDescriptor::CPPTYPE_FLOAT:
                lua_pushnumber(L_, one ? r->GetFloat(m, field) : r->GetRepeatedFloat(m, field, at));
                return true;
            case gp::FieldDescriptor::CPPTYPE_BOOL:
                lua_pushboolean(L_, one ? r->GetBool(m, field) : r->GetRepeatedBool(m, field, at));
                return true;
            case gp::FieldDescriptor::CPPTYPE_STRING: {
                std::string scratch;
                const std::string& s =
                    one ? r->GetStringReference(m, field, &scratch) : r->GetRepeatedStringReference(m, field, at, &scratch);
                lua_pushlstring(L_, s.data(), s.size());
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_ENUM: {
                const int v = one ? r->GetEnumValue(m, field) : r->GetRepeatedEnumValue(m, field, at);
                const gp::EnumValueDescriptor* value = field->enum_type()->FindValueByNumber(v);
                if (value != nullptr) lua_pushlstring(L_, value->name().data(), value->name().size());
                else lua_pushnumber(L_, v);
                return true;
            }
            case gp::FieldDescriptor::CPPTYPE_MESSAGE:
                return Push(one ? r->GetMessage(m, field) : r->GetRepeatedMessage(m, field, at));
        }
        lua_pushnil(L_);
        return true;
    }

    lua_State* L_;
};

const char* Label(const gp::FieldDescriptor* field) {
    if (field->is_required()) return "required";
    if (field->is_repeated()) return "repeated";
    return "optional";
}

void SetStringField(lua_State* L, const char* key, const std::string& value) {
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, key);
}

}  // namespace

void PushEngine(lua_State* L) {
    void* memory = lua_newuserdata(L, sizeof(Engine));
    new (memory) Engine();
    if (luaL_newmetatable(L, kEngineMeta)) {
        lua_pushcfunction(L, &CollectEngine);
        lua_setfield(L, -2, "__gc");
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
    }
    lua_setmetatable(L, -2);
}

void NewModule(lua_State* L, const luaL_Reg* functions) {
    lua_newtable(L);
    PushEngine(L);
    for (const luaL_Reg* f = functions; f->name != nullptr; ++f) {
        lua_pushvalue(L, -1);
        lua_pushcclosure(L, f->func, 1);
        lua_setfield(L, -3, f->name);
    }
    lua_pop(L, 1);
}

int Load(lua_State* L) {
    Engine& engine = GetEngine(L);
    const std::string_view bytes = ArgView(L, 1);
    bool loaded = false;
    {
        std::string error;
        try {
            loaded = LoadSet(engine, bytes, error);
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (!loaded) {
            lua_pushboolean(L, 0);
            lua_pushlstring(L, error.data(), error.size());
        }
    }
    if (!loaded) return 2;
    lua_pushboolean(L, 1);
    return 1;
}

int Register(lua_State* L) {
    Engine& engine = GetEngine(L);
    const std::string_view bytes = ArgView(L, 1);
    return Run(L, [&](std::string& error) {
        if (!LoadSet(engine, bytes, error)) {
            error = "register: " + error;
            return -1;
        }
        return 0;
    });
}

int Encode(lua_State* L) {
    Engine& engine = GetEngine(L);
    const std::string_view name = ArgView(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_settop(L, 2);
    return Run(L, [&](std::string& error) {
        const gp::Descriptor* type = FindMessage(engine, name);
        if (type == nullptr) {
            error = "encode: unknown message type '" + std::string(name) + "'";
            return -1;
        }
        std::unique_ptr<gp::Message> message(engine.factory->GetPrototype(type)->New());
        Encoder encoder(L, engine, error);
        if (!encoder.Fill(2, *message, 0)) {
            error = "encode '" + type->full_name() + "': " + error;
            return -1;
        }
        std::string out;
        if (!message->SerializePartialToString(&out)) {
            error = "encode '" + type->full_name() + "': message too large";
            return -1;
        }
        lua_settop(L, 2);
        lua_pushlstring(L, out.data(), out.size());
        return 1;
    });
}

int Decode(lua_State* L) {
    Engine& engine = GetEngine(L);
    const std::string_view name = ArgView(L, 1);
    const std::string_view bytes = ArgView(L, 2);
    return Run(L, [&](std::string& error) {
        const gp::Descriptor* type = FindMessage(engine, name);
        if (type == nullptr) {
            error = "decode: unknown message type '" + std::string(name) + "'";
            return -1;
        }
        std::unique_ptr<gp::Message> message(engine.factory->GetPrototype(type)->New());
        if (bytes.size() > static_cast<size_t>(INT_MAX) ||
            !message->ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
            error = "decode '" + type->full_name() + "': the bytes are truncated or not this message";
            return -1;
        }
        const int top = lua_gettop(L);
        if (!Decoder(L).Push(*message)) {
            lua_settop(L, top);
            error = "decode '" + type->full_name() + "': message nested too deeply";
            return -1;
        }
        return 1;
    });
}

int Clear(lua_State* L) {
    Engine& engine = GetEngine(L);
    return Run(L, [&](std::string&) {
        engine.Reset(std::make_unique<gp::DescriptorPool>(), {});
        return 0;
    });
}

int Type(lua_State* L) {
    Engine& engine = GetEngine(L);
    const std::string_view arg = TypeArg(ArgView(L, 1));
    return Run(L, [&](std::string&) {
        const std::string name(arg);
        const std::string* shortName = nullptr;
        const std::string* fullName = nullptr;
        const char* kind = nullptr;
        if (const gp::Descriptor* message = engine.pool->FindMessageTypeByName(name)) {
            shortName = &message->name();
            fullName = &message->full_name();
            kind = "message";
        } else if (const gp::EnumDescriptor* enumType = engine.pool->FindEnumTypeByName(name)) {
            shortName = &enumType->name();
            fullName = &enumType->full_name();
            kind = "enum";
        } else {
            lua_pushnil(L);
            return 1;
        }
        lua_pushlstring(L, shortName->data(), shortName->size());
        lua_pushlstring(L, fullName->data(), fullName->size());
        lua_pushstring(L, kind);
        return 3;
    });
}

int Fields(lua_State* L) {
    Engine& engine = GetEngine(L);
    const std::string_view name = ArgView(L, 1);
    return Run(L, [&](std::string&) {
        const gp::Descriptor* type = FindMessage(engine, name);
        if (type == nullptr) {
            lua_pushnil(L);
            return 1;
        }
        lua_createtable(L, type->field_count(), 0);
        for (int i = 0; i < type->field_count(); ++i) {
            const gp::FieldDescriptor* field = type->field(i);
            lua_createtable(L, 0, 5);
            SetStringField(L, "name", field->name());
            lua_pushnumber(L, field->number());
            lua_setfield(L, -2, "number");
            lua_pushstring(L, gp::FieldDescriptor::TypeName(field->type()));
            lua_setfield(L, -2, "type");
            lua_pushstring(L, Label(field));
            lua_setfield(L, -2, "label");
            if (field->message_type() != nullptr) SetStringField(L, "typeName", field->message_type()->full_name());
            if (field->enum_type() != nullptr) SetStringField(L, "typeName", field->enum_type()->full_name());
            lua_rawseti(L, -2, i + 1);
        }
        return 1;
    });
}

int Enum(lua_State* L) {
    Engine& engine = GetEngine(L);
    const std::string_view arg = TypeArg(ArgView(L, 1));
    const int kind = lua_type(L, 2);
    if (kind != LUA_TSTRING && kind != LUA_TNUMBER) luaL_typerror(L, 2, "string or number");
    return Run(L, [&](std::string& error) {
        const std::string name(arg);
        const gp::EnumDescriptor* type = engine.pool->FindEnumTypeByName(name);
        if (type == nullptr) {
            error = "enum: unknown enum type '" + name + "'";
            return -1;
        }
        if (kind == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L, 2, &len);
            const gp::EnumValueDescriptor* value = type->FindValueByName(std::string(s, len));
            if (value == nullptr) lua_pushnil(L);
            else lua_pushnumber(L, value->number());
            return 1;
        }
        const double n = lua_tonumber(L, 2);
        const gp::EnumValueDescriptor* value = nullptr;
        if (n == std::floor(n) && n >= INT32_MIN && n <= INT32_MAX) value = type->FindValueByNumber(static_cast<int>(n));
        if (value == nullptr) lua_pushnil(L);
        else lua_pushlstring(L, value->name().data(), value->name().size());
        return 1;
    });
}

}  // namespace script::modules::proto
