#pragma once
// Text helpers for parsing settings, splitting and joining lists, display widths and formatting.
//
// Texts are UTF-8; every length, index and width counts UTF-16 code units, as the game's texts were
// measured on the platform the scripts were written for. A missing text (a script nil) is an empty
// std::optional; members that need a text take a plain string and the binding refuses nil for them.

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace Framework {

// Describes an enum to StringUtil::ParseEnum: its name for error texts and which numbers are members.
//   template <> struct EnumInfo<Color> {
//       static constexpr std::string_view Name = "Color";
//       static bool IsDefined(int v) { return v >= 0 && v <= 2; }
//   };
template <class T>
struct EnumInfo;

namespace StringUtilDetail {
// Binary form behind Serialize/Desrialize: a signature naming the type, then the value.
template <class T, class = void>
struct Codec;
void WriteBytes(std::string& out, const void* p, size_t n);
void ReadBytes(std::string_view& in, void* p, size_t n);
void WriteSize(std::string& out, uint64_t n);
uint64_t ReadSize(std::string_view& in);
std::string Base64Encode(std::string_view bytes);
std::string Base64Decode(std::string_view text);
void LogSerializeWarning(std::string_view msg);
void LogDeserializeError(std::string_view msg);
} // namespace StringUtilDetail

class StringUtil {
public:
    StringUtil() = delete;

    // A value as the scripts pass them: nil, boolean, integer, number or text.
    using Value = std::variant<std::monostate, bool, int64_t, double, std::string>;

    static bool IsEmpty(const std::optional<std::string>& soruce);
    // "" for a missing value, else its text form ("True"/"False", decimal numbers, the text).
    static std::string ToStringSafe(const Value& obj);
    template <class T>
        requires requires(const T& t) { { t.ToString() } -> std::convertible_to<std::string>; }
    static std::string ToStringSafe(const T* obj) {
        return obj ? obj->ToString() : std::string();
    }
    static int GetLength(const std::optional<std::string>& str);
    static bool IsChinese(std::string_view text);
    // Units from U+4E00 to U+9FA5, the same range IsChinese tests.
    static int GetChineseCharNum(const std::optional<std::string>& str);
    static std::optional<std::string> removeNonBmpUnicode(const std::optional<std::string>& str);
    static std::optional<std::string> ChangeFirstLetterToUpper(const std::optional<std::string>& strChange);
    // The first run of 0..9 as an int, -1 without one; a run beyond the int range throws out_of_range.
    static int GetFirstInt(std::string_view str);
    // Numbers every "{" in order, then fills {index[,alignment][:format]} items from args. Formats: D, X
    // (integers), F, N, G with an optional precision. Malformed text throws invalid_argument; an index
    // past the arguments throws out_of_range.
    static std::string FormatString(std::string_view str, std::span<const Value> args);
    static std::string GenerateString(int codeCount);

    static int ParseInt(const std::optional<std::string>& source);
    static int ParseInt(const std::optional<std::string>& source, int defaultValue);
    static float ParseFloat(const std::optional<std::string>& source);
    static float ParseFloat(const std::optional<std::string>& source, float defaultValue);
    static unsigned int ParseUint(const std::optional<std::string>& source);
    static uint8_t ParseByte(const std::optional<std::string>& source);

    template <class T>
    static T ParseEnum(const std::optional<std::string>& source) {
        if (IsEmpty(source)) ThrowUnknownEnum(EnumInfo<T>::Name, source.value_or(""));
        return EnumFromText<T>(*source);
    }
    template <class T>
    static T ParseEnum(const std::optional<std::string>& source, T defaultValue) {
        if (IsEmpty(source)) return defaultValue;
        return EnumFromText<T>(*source);
    }

    static std::vector<std::string> SplitToStrings(const std::optional<std::string>& fullStr,
                                                   std::string_view separator = ",");
    static std::vector<int> SplitToInts(const std::optional<std::string>& intsStr,
                                        std::string_view separator = ",");
    static std::vector<float> SplitToFloats(const std::optional<std::string>& floatsStr,
                                            std::string_view separator = ",");

    static std::string ConvertToString(std::span<const int> list, std::string_view separator = ",");
    static std::string ConvertToString(std::span<const float> list, std::string_view separator = ",");
    static std::string ConvertToString(std::span<const std::string> list, std::string_view separator = ",");
    static std::string ConvertToString(std::span<const Value> list, std::string_view separator = ",");

    // Base64 of a binary form that only Desrialize reads. Supports arithmetic types, std::string, and
    // std::vector / std::map of supported types.
    template <class T>
    static std::optional<std::string> Serialize(const T* obj) {
        using C = StringUtilDetail::Codec<T>;
        if (!obj) {
            StringUtilDetail::LogSerializeWarning("The serialize obj is null.");
            return std::nullopt;
        }
        try {
            std::string bytes;
            const std::string sig = C::Signature();
            StringUtilDetail::WriteSize(bytes, sig.size());
            bytes += sig;
            C::Write(bytes, *obj);
            return StringUtilDetail::Base64Encode(bytes);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("Serialize fail, reason: ") + e.what());
        }
    }
    template <class T>
    static std::optional<T> Desrialize(const std::optional<std::string>& str, bool isInterruptException = true) {
        using C = StringUtilDetail::Codec<T>;
        if (!str || str->empty()) return std::nullopt;
        try {
            const std::string bytes = StringUtilDetail::Base64Decode(*str);
            std::string_view in = bytes;
            const uint64_t n = StringUtilDetail::ReadSize(in);
            if (n > in.size()) throw std::invalid_argument("truncated serialized data");
            const std::string_view sig = in.substr(0, n);
            in.remove_prefix(n);
            if (sig != C::Signature())
                throw std::invalid_argument("serialized " + std::string(sig) + " is not a " + C::Signature());
            T value = C::Read(in);
            if (!in.empty()) throw std::invalid_argument("trailing bytes after serialized data");
            return value;
        } catch (const std::exception& e) {
            if (!isInterruptException) throw;
            StringUtilDetail::LogDeserializeError(std::string("Deserialize fail, reason: ") + e.what());
            return std::nullopt;
        }
    }

private:
    [[noreturn]] static void ThrowUnknownEnum(std::string_view typeName, std::string_view source);
    static int ParseIntStrict(std::string_view source);
    template <class T>
    static T EnumFromText(const std::string& source) {
        int v;
        try {
            v = ParseIntStrict(source);
        } catch (const std::exception&) {
            ThrowUnknownEnum(EnumInfo<T>::Name, source);
        }
        if (!EnumInfo<T>::IsDefined(v)) ThrowUnknownEnum(EnumInfo<T>::Name, source);
        return static_cast<T>(v);
    }
};

class StringHelper {
public:
    StringHelper() = delete;
    // Cuts the text after the unit at which the display width (2 for a unit above U+0080, else 1)
    // reaches len; the whole text when it never does or when the first unit already does. A cut never
    // separates the two halves of a surrogate pair.
    static std::string SubByCharLen(std::string_view str, int len);
};

namespace StringUtilDetail {

template <class T>
struct Codec<T, std::enable_if_t<std::is_arithmetic_v<T>>> {
    static std::string Signature() {
        std::string s = std::is_same_v<T, bool> ? "b" : std::is_floating_point_v<T> ? "f" : std::is_signed_v<T> ? "i" : "u";
        return s + std::to_string(sizeof(T) * 8);
    }
    static void Write(std::string& out, const T& v) { WriteBytes(out, &v, sizeof v); }
    static T Read(std::string_view& in) {
        T v{};
        ReadBytes(in, &v, sizeof v);
        return v;
    }
};

template <>
struct Codec<std::string> {
    static std::string Signature() { return "str"; }
    static void Write(std::string& out, const std::string& v) {
        WriteSize(out, v.size());
        out += v;
    }
    static std::string Read(std::string_view& in) {
        const uint64_t n = ReadSize(in);
        if (n > in.size()) throw std::invalid_argument("truncated serialized data");
        std::string v(in.substr(0, n));
        in.remove_prefix(n);
        return v;
    }
};

template <class E>
struct Codec<std::vector<E>> {
    static std::string Signature() { return "vec<" + Codec<E>::Signature() + ">"; }
    static void Write(std::string& out, const std::vector<E>& v) {
        WriteSize(out, v.size());
        for (const E& e : v) Codec<E>::Write(out, e);
    }
    static std::vector<E> Read(std::string_view& in) {
        const uint64_t n = ReadSize(in);
        if (n > in.size()) throw std::invalid_argument("truncated serialized data"); // each item >= 1 byte
        std::vector<E> v;
        v.reserve(n);
        for (uint64_t i = 0; i < n; ++i) v.push_back(Codec<E>::Read(in));
        return v;
    }
};

template <class K, class V>
struct Codec<std::map<K, V>> {
    static std::string Signature() { return "map<" + Codec<K>::Signature() + "," + Codec<V>::Signature() + ">"; }
    static void Write(std::string& out, const std::map<K, V>& m) {
        WriteSize(out, m.size());
        for (const auto& [k, v] : m) {
            Codec<K>::Write(out, k);
            Codec<V>::Write(out, v);
        }
    }
    static std::map<K, V> Read(std::string_view& in) {
        const uint64_t n = ReadSize(in);
        if (n > in.size()) throw std::invalid_argument("truncated serialized data");
        std::map<K, V> m;
        for (uint64_t i = 0; i < n; ++i) {
            K k = Codec<K>::Read(in);
            m.insert_or_assign(std::move(k), Codec<V>::Read(in));
        }
        return m;
    }
};

} // namespace StringUtilDetail

} // namespace Framework
