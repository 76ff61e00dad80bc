// Script exports of the pure-logic services: battle arithmetic, the text and number helpers and the
// sensitive-word filter. Results that the native signatures return through out parameters come back to
// the scripts as extra results, in order. Every failure (a zero denominator, MIN / -1, a text that does
// not parse) reaches the calling script as a Lua error with the native message.

#include <lua.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/battle_math.h"
#include "core/dirty_word_filter.h"
#include "core/math_util.h"
#include "core/script_values_logic.h"
#include "core/string_util.h"
#include "engine/asset.h"
#include "script/class.h"

namespace {

using Framework::BattleRandom;
using Framework::DirtyWordFilter;
using Framework::FixedPointUtil;
using Framework::MathUtil;
using Framework::ScriptChar;
using Framework::StringUtil;
using ScriptValue = StringUtil::Value;

void BindBattle(script::LuaState& state) {
    script::Class<BattleRandom>(state, "Framework.BattleRandom")
        .Constructor<>()
        // A seed is its 64 bits, whichever way the script holds it: a number (exact up to 2^53), or a
        // boxed int64_t / uint64_t for a server's full 64-bit seed, so 0xFFFFFFFFFFFFFFFFULL and -1 agree.
        .Method("SetSeed",
                [](BattleRandom& r, script::ScriptInteger seed) { r.SetSeed(static_cast<int64_t>(seed.bits)); })
        .Method("RandomRange", &BattleRandom::RandomRange)
        .Method("Random10000", &BattleRandom::Random10000)
        .Method("RandomSNumber", &BattleRandom::RandomSNumber);

    script::StaticClass(state, "Framework.FixedPointUtil")
        .Static("SetFixedPointAmount", &FixedPointUtil::SetFixedPointAmount)
        // Writing One changes only One; the other scale values follow SetFixedPointAmount alone.
        .StaticField("One", &FixedPointUtil::One)
        .Static("SNumberAdd", &FixedPointUtil::SNumberAdd)
        .Static("SNumberSub", &FixedPointUtil::SNumberSub)
        .Static("SNumberMul", &FixedPointUtil::SNumberMul)
        .Static("SNumberDiv", &FixedPointUtil::SNumberDiv)
        .Static("SNumberSqrt", &FixedPointUtil::SNumberSqrt)
        .Static("SNumberNormalize", &FixedPointUtil::SNumberNormalize)
        .Static("SNumberFloor", &FixedPointUtil::SNumberFloor)
        .Static("SNumberCeil", &FixedPointUtil::SNumberCeil)
        .Static("MaxCommonDivisor", &FixedPointUtil::MaxCommonDivisor)
        .Static("MinCommonMultiple", &FixedPointUtil::MinCommonMultiple)
        .Static("Vector2Lenght", &FixedPointUtil::Vector2Lenght)
        .Static("Vector3Lenght", &FixedPointUtil::Vector3Lenght)
        .Static("Vector3Normalize", &FixedPointUtil::Vector3Normalize)
        .Static("Vector3Scale", &FixedPointUtil::Vector3Scale)
        .Static("Vector3NormalizeAndScale", &FixedPointUtil::Vector3NormalizeAndScale);
}

// The text form of any script value: nil, booleans, numbers and strings as StringUtil writes them,
// anything else (tables, objects) through the script's own tostring.
std::string TextForm(const script::LuaRef& value) {
    lua_State* L = value.MainState();
    if (!L) return {};
    script::detail::StackGuard guard(L);
    value.Push(L);
    const int t = lua_type(L, -1);
    if (t <= LUA_TNIL || t == LUA_TBOOLEAN || t == LUA_TNUMBER || t == LUA_TSTRING)
        return StringUtil::ToStringSafe(script::Value<ScriptValue>::Get(L, -1));
    lua_getglobal(L, "tostring");
    lua_insert(L, -2);
    if (lua_pcall(L, 1, 1, 0) != 0 || !lua_isstring(L, -1)) return lua_typename(L, t);
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    return std::string(s, n);
}

// FormatString takes its arguments as one table or as separate values after the text (up to
// kMaxFormatValues of them).
constexpr size_t kMaxFormatValues = 10;

template <size_t>
using ValueAt = ScriptValue;

template <size_t... I>
auto FormatWithValues(std::index_sequence<I...>) {
    return [](std::string_view text, ValueAt<I>... values) {
        const ScriptValue args[] = {std::move(values)...};
        return StringUtil::FormatString(text, args);
    };
}

template <size_t... N>
void AddFormatOverloads(script::Class<void>& cls, std::index_sequence<N...>) {
    (cls.Static("FormatString", FormatWithValues(std::make_index_sequence<N + 1>{})), ...);
}

void BindText(script::LuaState& state) {
    auto stringUtil = script::StaticClass(state, "Framework.StringUtil");
    stringUtil.Static("IsEmpty", &StringUtil::IsEmpty)
        .Static("ToStringSafe", [](script::LuaRef obj) { return TextForm(obj); })
        .Static("GetLength", &StringUtil::GetLength)
        .Static("IsChinese", &StringUtil::IsChinese)
        .Static("GetChineseCharNum", &StringUtil::GetChineseCharNum)
        .Static("removeNonBmpUnicode", &StringUtil::removeNonBmpUnicode)
        .Static("ChangeFirstLetterToUpper", &StringUtil::ChangeFirstLetterToUpper)
        .Static("GetFirstInt", &StringUtil::GetFirstInt)
        .Static("FormatString",
                [](std::string_view text) { return StringUtil::FormatString(text, std::span<const ScriptValue>()); })
        .Static("FormatString",
                [](std::string_view text, std::vector<ScriptValue> args) { return StringUtil::FormatString(text, args); });
    AddFormatOverloads(stringUtil, std::make_index_sequence<kMaxFormatValues>{});
    stringUtil.Static("GenerateString", &StringUtil::GenerateString)
        .Static("ParseInt",
                [](std::optional<std::string> source, std::optional<int> defaultValue) {
                    return defaultValue ? StringUtil::ParseInt(source, *defaultValue) : StringUtil::ParseInt(source);
                })
        .Static("ParseFloat",
                [](std::optional<std::string> source, std::optional<float> defaultValue) {
                    return defaultValue ? StringUtil::ParseFloat(source, *defaultValue) : StringUtil::ParseFloat(source);
                })
        .Static("ParseUint", &StringUtil::ParseUint)
        .Static("ParseByte", &StringUtil::ParseByte)
        .Static("SplitToStrings",
                [](std::optional<std::string> text, std::string separator) {
                    return StringUtil::SplitToStrings(text, separator);
                },
                script::Defaults(std::string(",")))
        .Static("SplitToInts",
                [](std::optional<std::string> text, std::string separator) {
                    return StringUtil::SplitToInts(text, separator);
                },
                script::Defaults(std::string(",")))
        .Static("SplitToFloats",
                [](std::optional<std::string> text, std::string separator) {
                    return StringUtil::SplitToFloats(text, separator);
                },
                script::Defaults(std::string(",")))
        // A script list holds numbers, texts and booleans alike: whole numbers print as integers, others
        // in the shortest exact form.
        .Static("ConvertToString",
                [](std::vector<ScriptValue> list, std::string separator) {
                    return StringUtil::ConvertToString(std::span<const ScriptValue>(list), separator);
                },
                script::Defaults(std::string(",")));

    script::StaticClass(state, "Framework.MathUtil")
        .Static("Convert10To36", &MathUtil::Convert10To36)
        .Static("Convert36To10", &MathUtil::Convert36To10);
}

void BindWordFilter(script::LuaState& state) {
    script::Class<DirtyWordFilter>(state, "Framework.DirtyWordFilter")
        .Constructor<>()
        .Static("AddT2SChinese", &DirtyWordFilter::AddT2SChinese)
        .Static("AddT2SChineseTextAsset", &DirtyWordFilter::AddT2SChineseTextAsset)
        .Method("AddContent", &DirtyWordFilter::AddContent)
        .Method("AddContentTextAsset", &DirtyWordFilter::AddContentTextAsset)
        // A missing keyword adds nothing, like an empty one.
        .Method("AddKey",
                [](DirtyWordFilter& f, std::optional<std::string> word) {
                    if (word) f.AddKey(*word);
                })
        .Method("CheckWithoutFilter", &DirtyWordFilter::CheckWithoutFilter)
        .Method("Filter", &DirtyWordFilter::Filter)
        .Property(
            "SplitStr", [](DirtyWordFilter& f) { return ScriptChar{f.SplitStr}; },
            [](DirtyWordFilter& f, ScriptChar c) { f.SplitStr = c.unit; })
        .Property(
            "ReplacementChar", [](DirtyWordFilter& f) { return ScriptChar{f.ReplacementChar}; },
            [](DirtyWordFilter& f, ScriptChar c) { f.ReplacementChar = c.unit; });
}

void BindLogic(script::LuaState& state) {
    BindBattle(state);
    BindText(state);
    BindWordFilter(state);
}

script::BindRegistration logicBindings("core.logic", &BindLogic);

}  // namespace
