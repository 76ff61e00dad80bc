/*
 * Holds an edited UTF-16 string and the two ends of its selection, and reports changes to
 * listeners. Typed text and editing keys work out a new string in ReplaceSelection or DeleteRange,
 * set text is filtered by Sanitize, and both paths meet in Changed, the one place that stores
 * text_. Changed then moves the caret, refreshes the graphics and queues an event, which Deliver
 * hands out in order. Listeners run inside those calls and may destroy the field, so code that
 * still needs the field afterwards holds a Ref and tests it.
 */
#include "engine/ui/controls/input_field.h"

#include "engine/application.h"
#include "engine/text/utf.h"
#include "engine/ui/controls/selectable_graphics.h"

#include <algorithm>

namespace engine {

SELVANE_REGISTER(InputField);

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsLineBreak(char16_t c) { return c == u'\n' || c == u'\r'; }
// Letters for names: ASCII letters, and the characters from U+00C0 on in the Basic Multilingual Plane
// (the Latin letters with marks and the other scripts; no table of letters here).
bool IsNameLetter(char16_t c) {
    return IsAsciiLetter(c) || (c >= 0x00C0 && !text::IsSurrogate(c) && c != 0x00D7 && c != 0x00F7 && c != 0xFFFD);
}
char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }
constexpr std::u16string_view kEmailSpecials = u"!#$%&'*+-/=?^_`{|}~";

}  // namespace

std::u16string InputField::ToUnits(std::string_view utf8) { return text::ToUtf16(utf8); }

std::string InputField::text() const { return text::ToUtf8(text_); }

// The text already held is not filtered again and keeps its line breaks; only the display is
// redone, because Password and Pin show a mask.
void InputField::SetContentType(InputContentType type) {
    contentType_ = type;
    if (type != InputContentType::Standard && type != InputContentType::Password) lineType_ = InputLineType::SingleLine;
    UpdateDisplay();
}

void InputField::SetLineType(InputLineType type) {
    if (contentType_ != InputContentType::Standard && contentType_ != InputContentType::Password) {
        type = InputLineType::SingleLine;
    }
    lineType_ = type;
}

void InputField::SetCharacterLimit(int limit) {
    characterLimit_ = std::max(0, limit);
    if (characterLimit_ > 0 && static_cast<int>(text_.size()) > characterLimit_) {
        // Passing focus_ as the caret collapses the selection onto it. With a limit of 3, a text
        // of two letters and a surrogate pair (4 units) becomes the two letters, as half a pair
        // can't stay.
        Changed(std::u16string(text::Prefix(text_, static_cast<size_t>(characterLimit_))), focus_, true);
    }
}

void InputField::SetAsteriskChar(char16_t c) {
    if (c == 0 || text::IsSurrogate(c)) return;
    asteriskChar_ = c;
    UpdateDisplay();
}

Graphic* InputField::textComponent() const { return controls::AsGraphic(textComponent_.get()); }
void InputField::SetTextComponent(Graphic* text) {
    textComponent_ = controls::GraphicComponent(text);
    UpdateDisplay();
}
Graphic* InputField::placeholder() const { return controls::AsGraphic(placeholder_.get()); }
void InputField::SetPlaceholder(Graphic* placeholder) {
    placeholder_ = controls::GraphicComponent(placeholder);
    UpdateDisplay();
}

std::string InputField::displayedText() const {
    if (contentType_ != InputContentType::Password && contentType_ != InputContentType::Pin) return text();
    std::u16string shown;
    // Steps by code point: a letter and a surrogate pair take three units and show two mask
    // characters, so caret positions do not index the masked text.
    for (size_t i = 0; i < text_.size();) {
        size_t units = 1;
        text::CodePointAt(text_, i, &units);
        shown.push_back(asteriskChar_);
        i += units;
    }
    return text::ToUtf8(shown);
}

void InputField::UpdateDisplay() {
    controls::SetGraphicText(textComponent(), displayedText());
    controls::SetGraphicEnabled(placeholder(), text_.empty());
}

char16_t InputField::BuiltInValidate(const std::u16string& t, int pos, char16_t ch) const {
    // The text passed in does not hold the new character yet: at(pos - 1) will stand before it and
    // at(pos) after it. Outside the text the result is 0, so neither end needs a test.
    auto at = [&t](int i) -> char16_t { return i >= 0 && i < static_cast<int>(t.size()) ? t[i] : 0; };
    switch (contentType_) {
        case InputContentType::Standard:
        case InputContentType::Password: return ch;
        case InputContentType::Pin: return IsDigit(ch) ? ch : 0;
        case InputContentType::IntegerNumber:
        case InputContentType::DecimalNumber: {
            if (IsDigit(ch)) return (pos == 0 && at(0) == u'-') ? 0 : ch;  // nothing before the sign
            // One sign, at the very start: typing '-' at 0 turns "5" into "-5", and a second one
            // there is refused.
            if (ch == u'-') return (pos == 0 && at(0) != u'-') ? ch : 0;
            if (ch == u'.' && contentType_ == InputContentType::DecimalNumber) {
                if (t.find(u'.') != std::u16string::npos) return 0;
                return (pos == 0 && at(0) == u'-') ? 0 : ch;
            }
            return 0;
        }
        case InputContentType::Alphanumeric: return (IsDigit(ch) || IsAsciiLetter(ch)) ? ch : 0;
        case InputContentType::Name: {
            char16_t before = at(pos - 1);
            char16_t after = at(pos);
            if (IsNameLetter(ch)) {
                // Only the inserted letter changes case: "mary ann" typed in order gives "Mary
                // Ann", while "x" put before "Ann" gives "XAnn".
                bool startsWord = pos == 0 || before == u' ';
                return startsWord ? Upper(ch) : Lower(ch);
            }
            if (ch == u' ') {
                if (pos == 0 || before == u' ' || after == u' ' || before == u'\'') return 0;
                return ch;
            }
            if (ch == u'\'') {
                if (pos == 0 || !IsNameLetter(before) || after == u'\'' || t.find(u'\'') != std::u16string::npos) return 0;
                return ch;
            }
            return 0;
        }
        case InputContentType::EmailAddress: {
            if (IsDigit(ch) || IsAsciiLetter(ch)) return ch;
            if (ch == u'@') return (pos > 0 && t.find(u'@') == std::u16string::npos) ? ch : 0;
            if (ch == u'.') return (pos > 0 && at(pos - 1) != u'.' && at(pos) != u'.') ? ch : 0;
            return kEmailSpecials.find(ch) != std::u16string_view::npos ? ch : 0;
        }
    }
    return 0;
}

char16_t InputField::Validate(const std::u16string& t, int pos, char16_t ch) const {
    if (onValidateInput) return onValidateInput(t, pos, ch);
    return BuiltInValidate(t, pos, ch);
}

// Rebuilds the text from the left, judging each character as if typed at the end of what was kept
// so far: as a DecimalNumber, "1-2.5.0" becomes "12.50".
std::u16string InputField::Sanitize(const std::u16string& in) const {
    std::u16string out;
    out.reserve(in.size());
    bool filter = contentType_ != InputContentType::Standard && contentType_ != InputContentType::Password;
    for (char16_t c : in) {
        if (IsLineBreak(c) && lineType_ == InputLineType::SingleLine) continue;
        if (filter) {
            c = BuiltInValidate(out, static_cast<int>(out.size()), c);
            if (c == 0) continue;
        }
        out.push_back(c);
    }
    // Cutting comes after the filter, so dropped characters use up no room: a Pin limited to 4
    // takes "1-2-3-4" as "1234".
    if (characterLimit_ > 0 && static_cast<int>(out.size()) > characterLimit_) {
        out.resize(text::Prefix(out, static_cast<size_t>(characterLimit_)).size());
    }
    return out;
}

int InputField::Clamp(int position) const {
    position = std::clamp(position, 0, static_cast<int>(text_.size()));
    return static_cast<int>(text::FloorBoundary(text_, static_cast<size_t>(position)));
}

void InputField::SetCaretPosition(int position) {
    focus_ = anchor_ = Clamp(position);
}
void InputField::SetSelectionAnchorPosition(int position) { anchor_ = Clamp(position); }
void InputField::SetSelectionFocusPosition(int position) { focus_ = Clamp(position); }
void InputField::SelectAll() {
    anchor_ = 0;
    focus_ = static_cast<int>(text_.size());
}

void InputField::Assign(std::u16string t, bool notify) {
    std::u16string next = Sanitize(t);
    Changed(std::move(next), -1, notify);
}

// Stores the new text; `caret` -1 keeps the caret where it was (clamped).
void InputField::Changed(std::u16string next, int caret, bool notify) {
    // Equal text leaves the caret alone and reports nothing, so a listener that sets the same text
    // again does not chain further events.
    if (next == text_) return;
    text_ = std::move(next);
    if (caret < 0) {
        anchor_ = Clamp(anchor_);
        focus_ = Clamp(focus_);
    } else {
        focus_ = anchor_ = Clamp(caret);
    }
    UpdateDisplay();
    if (notify) {
        // The event keeps its own copy of the text, so later changes do not alter what it reports.
        // Deliver comes last because a listener may destroy the field.
        Queue(false, text::ToUtf8(text_));
        Deliver();
    }
}

void InputField::DeleteRange(int from, int to) {
    if (from > to) std::swap(from, to);
    if (from == to) return;
    std::u16string next = text_;
    next.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
    Changed(std::move(next), from, true);
}

void InputField::ReplaceSelection(const std::u16string& inserted) {
    int from = std::min(anchor_, focus_);
    int to = std::max(anchor_, focus_);
    // The edit is made on a copy, so the validator sees the text without the selection, and a
    // whole chunk stores the text once and raises one event.
    std::u16string work = text_;
    work.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
    int pos = from;
    auto room = [&](size_t units) {
        // Units of the removed selection are free again. A character without room is skipped and
        // the loop goes on: with one unit left a surrogate pair fails, but a later letter still
        // fits.
        return characterLimit_ <= 0 || work.size() + units <= static_cast<size_t>(characterLimit_);
    };
    for (size_t i = 0; i < inserted.size();) {
        char16_t c = inserted[i];
        if (text::IsHighSurrogate(c) && i + 1 < inserted.size() && text::IsLowSurrogate(inserted[i + 1])) {
            char16_t hi = Validate(work, pos, c);
            std::u16string withHigh = work;
            withHigh.insert(withHigh.begin() + pos, hi);
            char16_t lo = hi ? Validate(withHigh, pos + 1, inserted[i + 1]) : 0;
            if (text::IsHighSurrogate(hi) && text::IsLowSurrogate(lo) && room(2)) {
                work.insert(work.begin() + pos, {hi, lo});
                pos += 2;
            }
            i += 2;
            continue;
        }
        char16_t v = Validate(work, pos, c);
        if (v != 0 && !text::IsSurrogate(v) && room(1)) {
            work.insert(work.begin() + pos, v);
            pos += 1;
        }
        i += 1;
    }
    // Changed would return without moving the caret. Typing "b" over the selected "b" of "abc"
    // changes no text, yet the caret must land at 2 with the selection gone.
    if (work == text_) {
        anchor_ = focus_ = Clamp(pos);
        return;
    }
    Changed(std::move(work), pos, true);
}

void InputField::TypeText(std::string_view utf8) {
    if (!CanEdit()) return;
    std::u16string typed = text::ToUtf16(utf8);
    size_t cut = typed.size();
    bool ends = false;
    if (lineType_ != InputLineType::MultiLineNewline) {
        for (size_t i = 0; i < typed.size(); ++i) {
            if (IsLineBreak(typed[i])) {
                cut = i;
                ends = true;
                break;
            }
        }
    } else {
        // "\r\n" and a lone "\r" are one line break.
        std::u16string lines;
        for (size_t i = 0; i < typed.size(); ++i) {
            if (typed[i] == u'\r') {
                lines.push_back(u'\n');
                if (i + 1 < typed.size() && typed[i + 1] == u'\n') ++i;
            } else {
                lines.push_back(typed[i]);
            }
        }
        typed = std::move(lines);
        cut = typed.size();
    }
    Ref<InputField> self(this);
    // A chunk that begins with a line break leaves the selection as it is, because replacing it
    // with nothing would delete it.
    if (cut > 0) ReplaceSelection(typed.substr(0, cut));
    if (ends && self && focused_) EndEdit();
}

void InputField::PressKey(InputEditKey key, bool shift) {
    if (!CanEdit()) return;
    int len = static_cast<int>(text_.size());
    auto prev = [this](int p) {
        if (p <= 0) return 0;
        // With a surrogate pair at 2 and 3, going back from 4 tries 3, which lies inside the pair,
        // and ends at 2; next goes from 2 to 4 the same way.
        return static_cast<int>(text::FloorBoundary(text_, static_cast<size_t>(p - 1)));
    };
    auto next = [this, len](int p) {
        if (p >= len) return len;
        return static_cast<int>(text::CeilBoundary(text_, static_cast<size_t>(p + 1)));
    };
    auto moveTo = [this, shift](int p) {
        focus_ = p;
        if (!shift) anchor_ = p;
    };
    switch (key) {
        case InputEditKey::Backspace:
            if (anchor_ != focus_) DeleteRange(anchor_, focus_);
            else DeleteRange(prev(focus_), focus_);
            break;
        case InputEditKey::Delete:
            if (anchor_ != focus_) DeleteRange(anchor_, focus_);
            else DeleteRange(focus_, next(focus_));
            break;
        case InputEditKey::Left:
            // Without shift a selection collapses to its edge instead of moving on: from 1 to 4,
            // Left gives 1 and Right gives 4.
            if (!shift && anchor_ != focus_) moveTo(std::min(anchor_, focus_));
            else moveTo(prev(focus_));
            break;
        case InputEditKey::Right:
            if (!shift && anchor_ != focus_) moveTo(std::max(anchor_, focus_));
            else moveTo(next(focus_));
            break;
        case InputEditKey::Home: moveTo(0); break;
        case InputEditKey::End: moveTo(len); break;
        case InputEditKey::Return:
            // Going through TypeText puts the line break under the validator and the limit, and
            // lets it replace the selection.
            if (lineType_ == InputLineType::MultiLineNewline) TypeText("\n");
            else EndEdit();
            break;
        case InputEditKey::Escape: EndEdit(); break;
    }
}

void InputField::ActivateInputField() {
    if (focused_ || !IsActive() || !IsInteractable()) return;
    focused_ = true;
    anchor_ = Clamp(anchor_);
    focus_ = Clamp(focus_);
}

void InputField::DeactivateInputField() { EndEdit(); }

void InputField::EndEdit() {
    if (!focused_) return;
    // Cleared before listeners run, so one that ends the edit again, or disables the field, queues
    // no second onEndEdit.
    focused_ = false;
    Queue(true, text::ToUtf8(text_));
    Deliver();
}

void InputField::Queue(bool endEdit, std::string value) { pending_.push_back({endEdit, std::move(value)}); }

void InputField::Deliver() {
    if (delivering_) return;  // the running delivery takes it, after the current event
    delivering_ = true;
    Ref<InputField> self(this);
    int delivered = 0;
    try {
        while (!pending_.empty()) {
            // Counts the events of this one call, both kinds together; the 65th empties the queue,
            // onEndEdit included, while the text keeps its last value.
            if (++delivered > kMaxChainedEvents) {
                Debug::LogWarning("InputField \"" + sceneObject()->name() +
                                  "\": listeners kept changing the text; the rest of the changes are not reported");
                pending_.clear();
                break;
            }
            // Taken off the queue before the call: listeners may add to the queue or destroy it
            // with the field, and the value they were given by reference must outlive both.
            Pending p = std::move(pending_.front());
            pending_.pop_front();
            (p.endEdit ? onEndEdit : onValueChanged).Invoke(p.value);
            if (!self) return;  // a listener destroyed the field
        }
    } catch (...) {
        if (self) {
            pending_.clear();
            // Left set, the flag would keep later events from being delivered.
            delivering_ = false;
        }
        throw;
    }
    delivering_ = false;
}

void InputField::OnPointerClick(PointerEventData& data) {
    if (data.button != PointerButton::Left) return;
    ActivateInputField();
}

void InputField::OnSubmit(EventData&) { ActivateInputField(); }

void InputField::OnSelect(EventData& data) {
    Selectable::OnSelect(data);
    ActivateInputField();
}

void InputField::OnDeselect(EventData& data) {
    Ref<InputField> self(this);
    EndEdit();
    if (self) Selectable::OnDeselect(data);
}

void InputField::OnEnable() {
    Selectable::OnEnable();
    UpdateDisplay();
}

void InputField::OnDisable() {
    Ref<InputField> self(this);
    // EndEdit asks for focus alone, not for an active field, so the edit can still be closed and
    // reported here. The base call follows only if no listener destroyed the field.
    EndEdit();
    if (self) Selectable::OnDisable();
}

void InputField::OnInteractableChanged() {
    if (!interactable()) EndEdit();
}

}  // namespace engine
