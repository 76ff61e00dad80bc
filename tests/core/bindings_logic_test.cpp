// The battle arithmetic, text helpers and word filter as the scripts reach them, through the real
// binding layer.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/battle_math.h"
#include "engine/asset.h"
#include "script/class.h"
#include "script/lua_state.h"
#include "tests/script_fixture.h"

using Framework::BattleRandom;
using Framework::FixedPointUtil;

namespace {

// Each test gets its own script state with all bindings in place, while the fixed-point scale is
// static and shared by every state. That is why both setup and teardown reset the scale.
class LogicBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FixedPointUtil::SetFixedPointAmount(1000);
        script::BindAll(state);
    }
    void TearDown() override {
        state.Dispose();
        FixedPointUtil::SetFixedPointAmount(1000);
    }
    template <class T>
    T Eval(const std::string& expr) {
        return EvalAs<T>(state, expr);
    }
    // The message of the error the expression raises, or "no error".
    std::string ErrorOf(const std::string& call) {
        // The expression runs inside a function given to pcall, so errors raised while its
        // arguments are evaluated are caught too. Because the text follows a `return`, it must be
        // an expression; a statement such as an assignment has to be wrapped in a function that is
        // called at once.
        return Eval<std::string>("(function() local ok, e = pcall(function() return " + call +
                                 " end) return ok and 'no error' or tostring(e) end)()");
    }
    script::LuaState state;
};

// The script checks an unseeded object against one seeded with 5489, then leaves its draws as text
// in the global `draws`. The native half rebuilds that text, so a changed value, a swapped out
// parameter or an extra generator output makes the strings differ.
TEST_F(LogicBindingsTest, BattleArithmeticReturnsOutParametersAsResults) {
    // Draws made from the script equal the native generator's, results in signature order.
    state.DoString(R"(
        local fresh, seeded = Framework.BattleRandom.New(), BattleRandom.New()
        seeded:SetSeed(5489)
        draws = {}
        for i = 1, 3 do
            local a = fresh:RandomRange(-5, 20)
            assert(a == seeded:RandomRange(-5, 20))
            local rn, rd = fresh:RandomSNumber(1, 2, 7, 3)
            local sn, sd = seeded:RandomSNumber(1, 2, 7, 3)
            assert(rn == sn and rd == sd)
            local c = fresh:Random10000()
            assert(c == seeded:Random10000())
            draws[#draws + 1] = a .. "|" .. rn .. "/" .. rd .. "|" .. c
        end
        draws = table.concat(draws, ",")
    )");
    // Left unseeded like `fresh` in the script, and it must make its calls in the same order:
    // range, fraction, then 0 to 10000.
    BattleRandom native;
    std::string expected;
    for (int i = 0; i < 3; ++i) {
        const int a = native.RandomRange(-5, 20);
        int rn = 0, rd = 0;
        native.RandomSNumber(1, 2, 7, 3, rn, rd);
        if (i) expected += ",";
        // Random10000 can be called inside this expression because a, rn and rd were drawn before
        // it, which keeps the order of the script's loop.
        expected += std::to_string(a) + "|" + std::to_string(rn) + "/" + std::to_string(rd) + "|" +
                    std::to_string(native.Random10000());
    }
    EXPECT_EQ(Eval<std::string>("draws"), expected);

    struct Case {
        const char* call;
        const char* results;
    };
    // The call is placed in a table constructor, which keeps every returned value, so the joined
    // text shows both their number and their order. Results match the native ones: 1/2 + 1/3 is
    // 500 + 333, hence 833,1000.
    const std::vector<Case> cases = {
        {"FixedPointUtil.SNumberAdd(1, 2, 1, 3)", "833,1000"},
        {"FixedPointUtil.SNumberMul(1, 2, 1, 3)", "166,1000"},
        {"FixedPointUtil.SNumberCeil(-7, 2)", "-2"},
        {"FixedPointUtil.MinCommonMultiple(4, 6)", "12"},
        {"FixedPointUtil.Vector2Lenght(3, 1, 4, 1)", "5000"},
        {"FixedPointUtil.Vector2Lenght(3, 10, 4, 10)", "649"},
        {"FixedPointUtil.Vector3Normalize(3, 1, 0, 1, 4, 1)", "600,1000,0,1000,800,1000"},
        {"FixedPointUtil.Vector3Scale(1, 2, 1, 1, 0, 1, 2, 1)", "1000,1000,2000,1000,0,1000"},
        {"FixedPointUtil.One", "1000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval<std::string>("table.concat({" + std::string(c.call) + "}, ',')"), c.results) << c.call;

    // Arithmetic faults reach the script as errors it can catch; the process lives on.
    const std::vector<Case> faults = {
        {"FixedPointUtil.SNumberAdd(1, 0, 1, 1)", "division by zero"},
        {"FixedPointUtil.SNumberFloor(-2147483648, -1)", "minimum value divided by -1"},
        {"FixedPointUtil.SNumberDiv(1, 1, 0, 1)", "division by zero"},
        {"FixedPointUtil.MinCommonMultiple(0, 0)", "division by zero"},
        {"FixedPointUtil.SNumberAdd(2000000000, 1, 2000000000, 1)", "the fixed number[4000000000] out of integer range"},
        {"BattleRandom.New():RandomRange(0, 2^40)", "out of range for int32"},
    };
    // Only part of the message is compared, as the binding layer may add text around it. In the
    // table, 2000000000 + 2000000000 exceeds the int range and is reported by the arithmetic,
    // while 2^40 is refused as an int32 argument.
    for (const auto& f : faults) EXPECT_NE(ErrorOf(f.call).find(f.results), std::string::npos) << ErrorOf(f.call);

    // The scale is process-wide; writing One alone changes only One.
    state.DoString("FixedPointUtil.SetFixedPointAmount(100)");
    EXPECT_EQ(FixedPointUtil::LimitValue, 10000);
    // At scale 100 the operands are 50 and 100, so the sum is 150 over 100.
    EXPECT_EQ(Eval<std::string>("table.concat({FixedPointUtil.SNumberAdd(1, 2, 1, 1)}, ',')"), "150,100");
    state.DoString("FixedPointUtil.One = 10");
    // Read from the native side, to show that the script's assignment reached the static field and
    // not just a value in the Lua table.
    EXPECT_EQ(FixedPointUtil::One, 10);
    EXPECT_EQ(FixedPointUtil::OneI, 100);
}

TEST_F(LogicBindingsTest, BattleSeedsKeepAllSixtyFourBits) {
    // A server's seed beyond 2^53 reaches the generator exactly, as a boxed 64-bit integer in either
    // signedness; seeds as plain numbers still work.
    struct Case {
        const char* seed;
        int64_t native;
    };
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; passed as a plain
    // number it would turn into 2^53 and seed another sequence. Unsigned seeds keep their bit
    // pattern, so all ones equals -1 and 0x8000000000000001 equals INT64_MIN + 1.
    const std::vector<Case> cases = {
        {"5489", 5489},
        {"-42", -42},
        {"0x7fffffffffffffffLL", INT64_MAX},
        {"-9007199254740993LL", -9007199254740993LL},
        {"9007199254740993ULL", 9007199254740993LL},
        {"0xFFFFFFFFFFFFFFFFULL", -1},
        {"require('ffi').new('uint64_t', 0x8000000000000001ULL)", INT64_MIN + 1},
    };
    for (const auto& c : cases) {
        BattleRandom native;
        native.SetSeed(c.native);
        std::string expected;
        // Four draws from 0 to 1000000 identify the seed in practice; the comma after each one
        // matches the text the script builds.
        for (int i = 0; i < 4; ++i) expected += std::to_string(native.RandomRange(0, 1000000)) + ",";
        EXPECT_EQ(Eval<std::string>("(function() local r = BattleRandom.New() r:SetSeed(" + std::string(c.seed) +
                                    ") local s = '' for i = 1, 4 do s = s .. r:RandomRange(0, 1000000) .. ',' end "
                                    "return s end)()"),
                  expected)
            << c.seed;
    }
    EXPECT_NE(ErrorOf("BattleRandom.New():SetSeed(1.5)").find("has no integer representation"), std::string::npos);
    // 2^64 is a whole number but does not fit 64 bits, so it gets another message than 1.5. The
    // string '1' is refused as well, without Lua's usual conversion to a number.
    EXPECT_NE(ErrorOf("BattleRandom.New():SetSeed(2^64)").find("out of range"), std::string::npos);
    EXPECT_NE(ErrorOf("BattleRandom.New():SetSeed('1')").find("integer expected"), std::string::npos);
}

TEST_F(LogicBindingsTest, TextHelpersTakeNilListsAndValues) {
    struct Case {
        // Literals with bytes above ASCII are split before a following letter such as b, since a
        // hex escape takes in every hex digit after it and would swallow that letter.
        const char* expr;
        const char* value;
    };
    // Several cases join results to cover more inputs. GetLength counts 2 for 'ab', 4 for two
    // Chinese characters and 0 for nil, hence 240. The ParseInt sum is -12 + 5 + 0 = -7, with 5 as
    // the given default. Splitting 'a,,b' keeps the empty middle part, while an empty string gives
    // an empty list. In base 36, 71 is 1 * 36 + 35, written 1z, and the capital form 1Z gives 0.
    const std::vector<Case> cases = {
        {"tostring(StringUtil.IsEmpty(nil)) .. tostring(StringUtil.IsEmpty(' \\t')) .. tostring(StringUtil.IsEmpty('a'))",
         "truetruefalse"},
        {"StringUtil.GetLength('ab') .. StringUtil.GetLength('\xE4\xB8\xAD\xE6\x96\x87') .. StringUtil.GetLength(nil)", "240"},
        {"tostring(StringUtil.removeNonBmpUnicode(nil))", "nil"},
        {"StringUtil.removeNonBmpUnicode('a\xF0\x9F\x98\x80" "b')", "ab"},
        {"StringUtil.ChangeFirstLetterToUpper('abc') .. tostring(StringUtil.ChangeFirstLetterToUpper(nil))", "Abcnil"},
        {"StringUtil.GetFirstInt('ab-12cd')", "12"},
        {"StringUtil.ToStringSafe(nil) .. '|' .. StringUtil.ToStringSafe(3) .. '|' .. StringUtil.ToStringSafe(2.5) .. '|' "
         ".. StringUtil.ToStringSafe(true) .. '|' .. StringUtil.ToStringSafe('s')",
         "|3|2.5|True|s"},
        // Arguments as separate values or as one list; whole numbers are integers for integer formats.
        {"StringUtil.FormatString('{}+{}', 7, 8)", "7+8"},
        {"StringUtil.FormatString('{}+{}', {7, 8})", "7+8"},
        {"StringUtil.FormatString('{:D3}/{}/{}', 7, nil, 'x')", "007//x"},
        {"StringUtil.FormatString('plain')", "plain"},
        {"StringUtil.ParseInt(' -12 ') + StringUtil.ParseInt('', 5) + StringUtil.ParseInt(nil)", "-7"},
        {"StringUtil.ParseFloat('1.5') + StringUtil.ParseFloat(nil, 2)", "3.5"},
        {"StringUtil.ParseByte('255') + StringUtil.ParseUint('7')", "262"},
        {"#StringUtil.SplitToStrings('a,,b') .. '[' .. StringUtil.SplitToStrings('a,,b')[2] .. ']' .. #StringUtil.SplitToStrings('')",
         "3[]0"},
        {"table.concat(StringUtil.SplitToInts('1;2;3', ';'), ',')", "1,2,3"},
        {"table.concat(StringUtil.SplitToFloats('1.5,2'), ',')", "1.5,2"},
        {"StringUtil.ConvertToString({1, 2, 3}, ';') .. '|' .. StringUtil.ConvertToString({1.5, 'x', true})", "1;2;3|1.5,x,True"},
        {"#StringUtil.GenerateString(6)", "6"},
        {"Framework.MathUtil.Convert10To36(-71) .. '|' .. Framework.MathUtil.Convert36To10('1z') .. '|' .. Framework.MathUtil.Convert36To10('1Z')", "-1z|71|0"},
    };
    // The outer tostring turns nil, booleans and numbers into text, so one string comparison
    // serves every case.
    for (const auto& c : cases) EXPECT_EQ(Eval<std::string>("tostring(" + std::string(c.expr) + ")"), c.value) << c.expr;

    // Nil is not accepted everywhere: IsChinese refuses it, although IsEmpty and GetLength take
    // it. '{1}' fails because placeholders count from 0 and there is one argument. A bad list
    // element is named by its Lua position, counted from 1.
    const std::vector<Case> faults = {
        {"StringUtil.IsChinese(nil)", "string expected"},
        {"StringUtil.ParseInt('x')", "x"},
        {"StringUtil.FormatString('{1}', 7)", "FormatString"},
        {"StringUtil.FormatString('{0}', function() end)", "takes (string, function)"},
        {"StringUtil.ConvertToString({1, {}})", "element 2: nil, boolean, number or string expected"},
    };
    for (const auto& f : faults) EXPECT_NE(ErrorOf(f.expr).find(f.value), std::string::npos) << f.expr << ": " << ErrorOf(f.expr);
}

TEST_F(LogicBindingsTest, WordFilterMasksAndReturnsMatchAndText) {
    // The asset's line ends in CR LF, and 'zz' is matched later, so the carriage return must not
    // become part of the word. The shared pointer owns the asset for the length of the test, while
    // the script gets a reference made from its plain pointer.
    auto words = std::make_shared<engine::TextAsset>("words", std::vector<uint8_t>{'z', 'z', '\r', '\n'});
    state.SetGlobal("words", engine::Ref<engine::TextAsset>(words.get()));
    state.DoString(R"(
        filter = DirtyWordFilter.New()
        filter:AddContent("abc\nbad\n")
        filter:AddKey(nil)
        filter:AddContentTextAsset(words)
        DirtyWordFilter.AddT2SChinese("\233\190\141=\233\190\153\n")   -- 龍=龙, ending in a line break
        filter:AddKey("\233\190\153")
        function masked(text)
            local n = select('#', filter:Filter(text))
            local matched, result = filter:Filter(text)
            return n .. ":" .. tostring(matched) .. ":" .. tostring(result)
        end
    )");
    struct Case {
        const char* expr;
        const char* value;
    };
    // The leading 2 is the number of values Filter returns, which stays 2 even when the second is
    // nil; `masked` counts them with a separate call. Matching ignores case, and separators inside
    // a match are masked too, so a-b-c becomes five characters. Two emoji inside a keyword stop
    // Filter from matching but not CheckWithoutFilter, so the two methods can disagree on the same
    // text.
    const std::vector<Case> cases = {
        {"masked('xAbc')", "2:true:x***"},
        {"masked('a-b-c zz')", "2:true:***** **"},
        {"masked('fine')", "2:false:nil"},
        {"masked(nil)", "2:false:nil"},
        {"masked('\xE9\xBE\x8D')", "2:true:*"},  // the traditional form of the keyword
        {"masked('a\xF0\x9F\x98\x80\xF0\x9F\x98\x80" "bc')", "2:false:nil"},  // two emoji inside the keyword
        {"tostring(filter:CheckWithoutFilter('a\xF0\x9F\x98\x80\xF0\x9F\x98\x80" "bc'))", "true"},
        {"tostring(filter:CheckWithoutFilter(nil))", "false"},
        {"filter.ReplacementChar .. (filter.SplitStr == '\\n' and 'LF' or '?')", "*LF"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval<std::string>(c.expr), c.value) << c.expr;

    // Characters cross as one-character strings (a code number is taken too); longer strings are refused.
    state.DoString("filter.ReplacementChar = '\xEF\xBC\x8A'");  // full-width asterisk
    // There is one replacement for each masked character, not for each byte, even though the
    // full-width asterisk takes three bytes in UTF-8.
    EXPECT_EQ(Eval<std::string>("masked('bad')"), "2:true:\xEF\xBC\x8A\xEF\xBC\x8A\xEF\xBC\x8A");
    state.DoString("filter.ReplacementChar = 35");
    // 35 is the character code of '#', and the property reads back as that character, not as the
    // number.
    EXPECT_EQ(Eval<std::string>("filter.ReplacementChar .. masked('bad')"), "#2:true:###");
    // ErrorOf takes an expression, so the assignment is wrapped in a function that is called at
    // once.
    EXPECT_NE(ErrorOf("(function() filter.ReplacementChar = '##' end)()").find("one character expected"), std::string::npos);
    EXPECT_NE(ErrorOf("filter:AddContentTextAsset(nil)").find("text asset"), std::string::npos)
        << ErrorOf("filter:AddContentTextAsset(nil)");
    // A mapping with nothing before the equals sign must raise an error; its wording is left open.
    EXPECT_NE(ErrorOf("DirtyWordFilter.AddT2SChinese('=x')"), "no error");
}

}  // namespace
