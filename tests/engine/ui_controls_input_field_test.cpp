// The input field's editing model: content-type rules, the character limit with surrogate pairs, the
// per-character validator, UTF-8 at the edges, editing keys, and re-entrant events.
#include "engine_fixture.h"

#include "engine/text/utf.h"
#include "engine/ui/controls/input_field.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_text.h"

#include <string>
#include <vector>

namespace {

using engine::InputContentType;
using engine::InputEditKey;
using engine::InputField;
using engine::SceneObject;

class InputFieldTest : public EngineTest {
protected:
    InputField* MakeField() {
        auto* f = SceneObject::CreateWithRect("Field")->AddComponent<InputField>();
        f->ActivateInputField();
        return f;
    }
};

const std::string kSmile = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

TEST_F(InputFieldTest, TypedTextFollowsTheContentTypesRules) {
    struct Case {
        InputContentType type;
        std::string typed;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {InputContentType::Standard, "a b\t" + kSmile, "a b\t" + kSmile, "a b\t" + kSmile},
        {InputContentType::IntegerNumber, "-12a-3.4", "-1234", "-1234"},
        {InputContentType::DecimalNumber, "-1.2.3", "-1.23", "-1.23"},
        {InputContentType::Alphanumeric, "ab_1 \xC3\xA9Z", "ab1Z", "ab1Z"},
        {InputContentType::Name, "jOHN  o'ne'il", "John O'neil", "John O'neil"},
        {InputContentType::EmailAddress, "a@b@c..d+e", "a@bc.d+e", "a@bc.d+e"},
        {InputContentType::Password, "p\xC3\xA9" + kSmile, "p\xC3\xA9" + kSmile, "***"},
        {InputContentType::Pin, "12a34", "1234", "****"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto* f = MakeField();
        f->SetContentType(c.type);
        f->TypeText(c.typed);
        EXPECT_EQ(f->text(), c.text);
        EXPECT_EQ(f->displayedText(), c.shown);
        engine::Object::DestroyImmediate(f->sceneObject());
    }
}

TEST_F(InputFieldTest, CharacterLimitNeverSplitsASurrogatePair) {
    struct Case {
        int limit;
        bool typed;  // else set
        std::string input;
        std::string text;
    };
    const Case cases[] = {
        {3, true, "ab" + kSmile, "ab"},            // one unit left: the pair does not fit
        {3, true, "a" + kSmile + "b", "a" + kSmile},
        {5, false, "abcd" + kSmile, "abcd"},
        {6, false, "abcd" + kSmile + "e", "abcd" + kSmile},
        {0, true, "abcdef", "abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        auto* f = MakeField();
        f->SetCharacterLimit(c.limit);
        if (c.typed) f->TypeText(c.input);
        else f->SetText(c.input);
        EXPECT_EQ(f->text(), c.text);
        EXPECT_LE(f->characterLimit() ? static_cast<int>(f->textUtf16().size()) : 0, f->characterLimit());
        engine::Object::DestroyImmediate(f->sceneObject());
    }

    // Lowering the limit cuts the text, once, with an event.
    auto* f = MakeField();
    f->SetText("ab" + kSmile);
    std::vector<std::string> events;
    f->onValueChanged.AddListener([&](const std::string& t) { events.push_back(t); });
    f->SetCharacterLimit(3);
    EXPECT_EQ(events, std::vector<std::string>{"ab"});
}

TEST_F(InputFieldTest, ValidatorReplacesTheRulesAndSeesPairsUnitByUnit) {
    auto* f = MakeField();
    f->SetContentType(InputContentType::Alphanumeric);
    std::vector<int> positions;
    // A filter that refuses characters outside the Basic Multilingual Plane and drops 'x'.
    f->onValidateInput = [&](const std::u16string&, int pos, char16_t c) -> char16_t {
        positions.push_back(pos);
        if (engine::text::IsSurrogate(c) || c == u'x') return 0;
        return c;
    };
    f->TypeText("a-" + kSmile + "x\xE4\xB8\xAD");  // '-' and U+4E2D pass although not alphanumeric
    EXPECT_EQ(f->text(), "a-\xE4\xB8\xAD");
    EXPECT_EQ(positions, (std::vector<int>{0, 1, 2, 2, 2}));  // the pair's high unit only: refused

    // A validator may replace a character, and one that returns a lone surrogate gets nothing in.
    f->onValidateInput = [](const std::u16string&, int, char16_t c) -> char16_t {
        return c == u'q' ? u'Q' : (c == u'z' ? char16_t(0xD800) : c);
    };
    f->TypeText("qz" + kSmile);
    EXPECT_EQ(f->text(), "a-\xE4\xB8\xADQ" + kSmile);

    // Set text skips the validator but keeps the content type's rules.
    f->SetText("x-y!");
    EXPECT_EQ(f->text(), "xy");
}

TEST_F(InputFieldTest, TextCrossesAsUtf8WithBadBytesReplaced) {
    auto* f = MakeField();
    f->SetText("a\xFF" "b\xE4\xB8");
    EXPECT_EQ(f->text(), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(f->textUtf16(), u"a\uFFFDb\uFFFD");
}

TEST_F(InputFieldTest, ShowsItsTextOrThePlaceholder) {
    auto* f = MakeField();
    auto* label = SceneObject::CreateWithRect("Text", f->transform())->AddComponent<engine::UiText>();
    auto* hint = SceneObject::CreateWithRect("Placeholder", f->transform())->AddComponent<engine::Graphic>();
    f->SetTextComponent(label);
    f->SetPlaceholder(hint);
    f->SetContentType(InputContentType::Pin);
    EXPECT_TRUE(hint->enabled());
    f->TypeText("42");
    EXPECT_EQ(label->textUtf8(), "**");
    EXPECT_FALSE(hint->enabled());
    f->SetText("");
    EXPECT_TRUE(hint->enabled());
    engine::Object::DestroyImmediate(label->sceneObject());
    f->SetText("7");  // a destroyed text graphic reads as none
    EXPECT_EQ(f->textComponent(), nullptr);
}

TEST_F(InputFieldTest, EditingKeysMoveOverWholeCharacters) {
    auto* f = MakeField();
    f->TypeText("a" + kSmile + "b");
    EXPECT_EQ(f->caretPosition(), 4);
    f->PressKey(InputEditKey::Left);
    f->PressKey(InputEditKey::Left);
    EXPECT_EQ(f->caretPosition(), 1) << "over the pair in one step";
    f->SetCaretPosition(2);  // inside the pair: moves to its start
    EXPECT_EQ(f->caretPosition(), 1);
    f->PressKey(InputEditKey::Delete);
    EXPECT_EQ(f->text(), "ab");
    f->TypeText(kSmile);
    f->PressKey(InputEditKey::Backspace);
    EXPECT_EQ(f->text(), "ab");
    f->PressKey(InputEditKey::End, false);
    f->PressKey(InputEditKey::Left, true);  // select "b"
    f->TypeText("c");
    EXPECT_EQ(f->text(), "ac");
    f->SelectAll();
    f->PressKey(InputEditKey::Backspace);
    EXPECT_EQ(f->text(), "");
}

TEST_F(InputFieldTest, EndOfEditingAndTypingOnlyWhileFocused) {
    auto* f = SceneObject::CreateWithRect("Field")->AddComponent<InputField>();
    std::vector<std::string> ends;
    f->onEndEdit.AddListener([&](const std::string& t) { ends.push_back(t); });
    f->TypeText("lost");
    EXPECT_EQ(f->text(), "") << "typed while not focused";

    f->ActivateInputField();
    f->TypeText("one\ntwo");  // a line break ends a single-line edit; the rest is dropped
    EXPECT_EQ(f->text(), "one");
    EXPECT_FALSE(f->isFocused());
    EXPECT_EQ(ends, std::vector<std::string>{"one"});

    f->SetLineType(engine::InputLineType::MultiLineNewline);
    f->ActivateInputField();
    f->TypeText("\r\nx");
    f->PressKey(InputEditKey::Return);
    EXPECT_EQ(f->text(), "one\nx\n");
    EXPECT_TRUE(f->isFocused());
    f->SetInteractable(false);
    EXPECT_FALSE(f->isFocused());
    EXPECT_EQ(ends.size(), 2u);
    f->DeactivateInputField();
    EXPECT_EQ(ends.size(), 2u) << "ended twice";
}

TEST_F(InputFieldTest, ListenersMaySetTheTextInsideTheirOwnEvent) {
    auto* f = MakeField();
    std::vector<std::string> log;
    f->onValueChanged.AddListener([&](const std::string& t) {
        log.push_back("1:" + t);
        if (t == "ab") f->SetText("AB");    // an upper-casing listener
        if (t == "AB") f->DeactivateInputField();
    });
    f->onValueChanged.AddListener([&](const std::string& t) { log.push_back("2:" + t); });
    f->onEndEdit.AddListener([&](const std::string& t) { log.push_back("end:" + t); });
    f->TypeText("a");
    f->TypeText("b");
    EXPECT_EQ(f->text(), "AB");
    // Every change reaches every listener once, in the order of the changes.
    EXPECT_EQ(log, (std::vector<std::string>{"1:a", "2:a", "1:ab", "2:ab", "1:AB", "2:AB", "end:AB"}));

    // A listener that always changes the text stops after the chain's bound, with a warning.
    f->onValueChanged.RemoveAllListeners();
    int calls = 0;
    f->onValueChanged.AddListener([&](const std::string& t) {
        ++calls;
        f->SetText(t + "x");
    });
    f->SetText("go");
    EXPECT_EQ(calls, InputField::kMaxChainedEvents);
    EXPECT_EQ(CountOf(engine::LogType::Warning), 1);

    // A listener that destroys the field ends the delivery.
    f->onValueChanged.RemoveAllListeners();
    f->onValueChanged.AddListener([&](const std::string&) { engine::Object::DestroyImmediate(f->sceneObject()); });
    f->SetText("bye");
    SUCCEED();
}

}  // namespace
