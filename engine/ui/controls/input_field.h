// A text input: an editable text with a content type, a character limit, a per-character validator,
// a caret and a selection, shown by a text graphic (and a placeholder while it is empty).
//
//   auto* field = o->AddComponent<engine::InputField>();
//   field->SetTextComponent(label);              // the text graphic that shows it
//   field->SetPlaceholder(hint);                 // shown while the text is empty
//   field->SetCharacterLimit(12);
//   field->onValueChanged.AddListener([](const std::string& t) { ... });
//   field->onEndEdit.AddListener([](const std::string& t) { ... });
//   field->ActivateInputField();
//   field->TypeText("abc");                      // what a keyboard typed (the platform's text seam)
//
// Text is UTF-16 inside (the limit, positions and the validator count 16-bit units) and UTF-8 at the
// edges; bad UTF-8 becomes U+FFFD. A cut never splits a surrogate pair, and the caret and the selection
// ends never sit inside one.
//
// Typed text. The platform has no keyboard yet: TypeText (a chunk of typed text) and PressKey (the
// editing keys) are the seam a keyboard or an on-screen keyboard feeds, and what tests use. Both work
// only while the field is focused (ActivateInputField, a click, a submit, or becoming the selected
// object) and interactable. A chunk replaces the selection and goes in character by character at the
// caret: each character passes the validator (onValidateInput when one is set, which replaces the
// content type's rules; else the content type's rules), which returns it, another character, or 0 to
// drop it; it goes in only while the character limit leaves room for it. A surrogate pair is offered to
// the validator unit by unit (the high unit, then the low one after it) and goes in only when both come
// back as a valid pair; a validator that returns a lone surrogate for any character drops it. A line
// break typed into a single-line or multi-line-submit field ends the edit and the rest of the chunk is
// dropped; a multi-line-newline field takes it as "\n".
//
// Set text (SetText / the text property) is not typed: it skips onValidateInput, but keeps the
// content type's rules (characters they refuse are dropped), removes line breaks from a single-line
// field, and is cut to the character limit. Lowering the limit cuts the current text. A new content
// type applies to later text only.
//
// Events. onValueChanged(text) after every change of the text (typed, deleted or set; not when the new
// text equals the old); onEndEdit(text) when a focused field stops being focused (DeactivateInputField,
// a line break or the return key in a single-line field, losing the selection, becoming
// non-interactable or disabled). Listeners may set the text or end the edit from inside any of them:
// events are delivered in the order of the changes, each to every listener, one after another (a change
// made inside a listener is delivered after the current event has reached every listener). More than
// kMaxChainedEvents changes chained that way in one call stop with a warning (a listener that always
// changes the text would otherwise never end).
//
// Content types: Standard (anything), IntegerNumber (digits, a leading '-'), DecimalNumber (digits, a
// leading '-', one '.'), Alphanumeric (ASCII letters and digits), Name (letters, with a single space or
// apostrophe between words; ASCII letters start words upper case and go on lower case), EmailAddress
// (ASCII letters, digits, one '@', '.' not first and not doubled, and ! # $ % & ' * + - / = ? ^ _ ` { | } ~),
// Password (anything, shown as '*'), Pin (digits, shown as '*'). Every type but Standard and Password is
// single-line. The shown text has one '*' per character (a surrogate pair is one) for Password and Pin.
// Main thread only.
#pragma once

#include "engine/input/event_handlers.h"
#include "engine/ui/controls/selectable.h"
#include "engine/ui_event.h"

#include <deque>
#include <functional>
#include <string>

namespace engine {

enum class InputContentType : int {
    Standard = 0,
    IntegerNumber = 1,
    DecimalNumber = 2,
    Alphanumeric = 3,
    Name = 4,
    EmailAddress = 5,
    Password = 6,
    Pin = 7,
};
enum class InputLineType : int { SingleLine = 0, MultiLineSubmit = 1, MultiLineNewline = 2 };
enum class InputEditKey : int { Backspace = 0, Delete = 1, Left = 2, Right = 3, Home = 4, End = 5, Return = 6, Escape = 7 };

class InputField : public Selectable, public PointerClickHandler, public SubmitHandler {
    SELVANE_OBJECT(InputField, Selectable, "Engine.InputField")

public:
    static constexpr int kMaxChainedEvents = 64;
    // (text without the selection, insertion position, the character) -> the character to insert, 0 to drop.
    using Validator = std::function<char16_t(const std::u16string& text, int position, char16_t ch)>;

    std::string text() const;
    const std::u16string& textUtf16() const { return text_; }
    void SetText(std::string_view utf8) { Assign(ToUnits(utf8), true); }
    void SetTextWithoutNotify(std::string_view utf8) { Assign(ToUnits(utf8), false); }

    InputContentType contentType() const { return contentType_; }
    void SetContentType(InputContentType type);
    InputLineType lineType() const { return lineType_; }
    // Content types other than Standard and Password keep single-line.
    void SetLineType(InputLineType type);
    bool multiLine() const { return lineType_ != InputLineType::SingleLine; }
    // In UTF-16 units; 0 (or less) means no limit.
    int characterLimit() const { return characterLimit_; }
    void SetCharacterLimit(int limit);
    char16_t asteriskChar() const { return asteriskChar_; }
    void SetAsteriskChar(char16_t c);

    // Installing one replaces the content type's rules for typed text; an empty one removes it.
    Validator onValidateInput;

    UIEvent<const std::string&> onValueChanged;
    UIEvent<const std::string&> onEndEdit;

    Graphic* textComponent() const;
    void SetTextComponent(Graphic* text);
    Graphic* placeholder() const;
    void SetPlaceholder(Graphic* placeholder);
    // What the text graphic shows.
    std::string displayedText() const;

    bool isFocused() const { return focused_; }
    void ActivateInputField();
    void DeactivateInputField();

    // Caret and selection in UTF-16 units, 0..length, never inside a surrogate pair (a position inside
    // one moves to its start). Setting the caret collapses the selection.
    int caretPosition() const { return focus_; }
    void SetCaretPosition(int position);
    int selectionAnchorPosition() const { return anchor_; }
    void SetSelectionAnchorPosition(int position);
    int selectionFocusPosition() const { return focus_; }
    void SetSelectionFocusPosition(int position);
    void SelectAll();

    // The typed-text seam (see above).
    void TypeText(std::string_view utf8);
    // Backspace and Delete remove the selection or the character before / after the caret; Left, Right,
    // Home and End move the caret (extending the selection with `shift`); Return ends the edit of a
    // single-line or multi-line-submit field and types "\n" into a multi-line-newline one; Escape ends
    // the edit (the text stays).
    void PressKey(InputEditKey key, bool shift = false);

    void OnPointerClick(PointerEventData& data) override;
    void OnSubmit(EventData& data) override;
    void OnSelect(EventData& data) override;
    void OnDeselect(EventData& data) override;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnInteractableChanged() override;

private:
    static std::u16string ToUnits(std::string_view utf8);
    bool CanEdit() const { return focused_ && IsActive() && IsInteractable(); }
    // The content type's rule: the character to insert, or 0.
    char16_t BuiltInValidate(const std::u16string& text, int pos, char16_t ch) const;
    char16_t Validate(const std::u16string& text, int pos, char16_t ch) const;
    // Applies the set-text rules.
    std::u16string Sanitize(const std::u16string& text) const;
    void Assign(std::u16string text, bool notify);
    void ReplaceSelection(const std::u16string& inserted);
    void DeleteRange(int from, int to);
    void Changed(std::u16string next, int caret, bool notify);
    int Clamp(int position) const;
    void UpdateDisplay();
    void Queue(bool endEdit, std::string value);
    void Deliver();
    // Ends the edit: not focused any more, onEndEdit queued.
    void EndEdit();

    std::u16string text_;
    InputContentType contentType_ = InputContentType::Standard;
    InputLineType lineType_ = InputLineType::SingleLine;
    int characterLimit_ = 0;
    char16_t asteriskChar_ = u'*';
    Ref<Component> textComponent_;
    Ref<Component> placeholder_;
    bool focused_ = false;
    int anchor_ = 0;
    int focus_ = 0;

    struct Pending {
        bool endEdit;
        std::string value;
    };
    std::deque<Pending> pending_;
    bool delivering_ = false;
};

}  // namespace engine
