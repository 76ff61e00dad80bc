// Script exports of the UI controls: Engine.Selectable, Engine.Button, Engine.Toggle,
// Engine.ToggleGroup, Engine.Slider, Engine.Scrollbar, Engine.ScrollView and Engine.InputField, their
// event lists (Engine.UIEvent, Engine.UIEventBool, Engine.UIEventFloat, Engine.UIEventVector2,
// Engine.UIEventString) and enums. Texts are UTF-8 (bad bytes become U+FFFD); positions inside texts
// are UTF-16 units, as the input field counts them.
//
//   local button = Engine.Button.Get(o)
//   local function onClick() print("clicked") end
//   button.onClick:AddListener(onClick)           -- or AddListener(fn, self): fn(self, ...)
//   button.onClick:RemoveListener(onClick)        -- the first run-time listener backed by onClick
//   button.onClick:RemoveAllListeners()           -- run-time listeners only; the template's stay
//   view.onValueChanged:AddListener(function(pos) print(pos.x, pos.y) end)
//   field.onValidateInput = function(text, position, charCode) return charCode end   -- 0 drops it
//
// An event list reached through a destroyed control raises an error when used.
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/input/event_data.h"
#include "engine/ui/controls/button.h"
#include "engine/ui/controls/input_field.h"
#include "engine/ui/controls/scroll_view.h"
#include "engine/ui/controls/scrollbar.h"
#include "engine/ui/controls/selectable.h"
#include "engine/ui/controls/slider.h"
#include "engine/ui/controls/toggle.h"
#include "engine/ui/controls/toggle_group.h"
#include "engine/text/utf.h"
#include "engine/ui/graphic.h"
#include "script/class.h"
#include "script/delegate.h"
#include "script/value_types.h"

namespace script {

namespace {

using engine::RectTransform;

// An event list of a live control; the control's Ref guards every use.
template <class... A>
struct EventRef {
    // Tests false once the control is destroyed, which is the condition get() checks before it
    // hands out the list.
    engine::Ref<engine::Object> owner;
    // Points at the control's own list rather than a copy, so listeners added through this handle
    // land on the control itself. It is null only until MakeEventRef fills it in, and it says
    // nothing about whether the control still lives; that is what `owner` is for.
    engine::UIEvent<A...>* event = nullptr;

    // The bound methods call this anew for each operation and do not store the reference, because
    // a script can hold the handle in a variable long after the control is gone.
    engine::UIEvent<A...>& get() const {
        // The owner is tested before `event` is dereferenced, since the pointer keeps its old
        // value after the control has been destroyed.
        if (!owner) throw std::runtime_error("attempt to use an event of a destroyed control");
        return *event;
    }
};

// Builds the handle that the event properties return. Two reads of button.onClick make two
// EventRef objects over one list, so a listener added through the first can be removed through the
// second. `event` must belong to `owner`, as the owner is the only thing checked later. The
// argument types are deduced from the event, and that argument list needs its own BindEvent call
// in BindControls.
template <class... A>
std::shared_ptr<EventRef<A...>> MakeEventRef(engine::Object& owner, engine::UIEvent<A...>& event) {
    auto ref = std::make_shared<EventRef<A...>>();
    ref->owner = &owner;
    ref->event = &event;
    return ref;
}

// Exports one script class for one argument list. The pack decides both the listener signature and
// what Invoke takes: BindEvent<bool> gives Sig = void(bool) and an Invoke with one boolean. The
// optional `self` defaults to an empty LuaTable, which the methods read as "no self given".
template <class... A>
void BindEvent(LuaState& state, const char* name) {
    using E = EventRef<A...>;
    using Sig = void(A...);
    Class<E>(state, name)
        .Method("AddListener",
                [](E& e, LuaFunction fn, LuaTable self) {
                    // A missing function is refused during the AddListener call, where the error
                    // points at the script that made the mistake, instead of when the event fires.
                    // This test comes before get(), so it is the error reported even if the
                    // control is gone too.
                    if (!fn) throw std::invalid_argument("AddListener needs a function");
                    // The function and its self are wrapped together in one delegate of the
                    // event's signature. RemoveListener later recovers both from it, so a listener
                    // wrapped in some other way could not be found by its script function.
                    e.get().AddListener(MakeDelegate<Sig>(std::move(fn), std::move(self)));
                },
                Defaults(LuaTable{}))
        // The first run-time listener backed by `fn` (and, when given, `self`).
        .Method("RemoveListener",
                [](E& e, LuaFunction fn, LuaTable self) {
                    // The search ends at the first match, so a function that was added twice needs
                    // two RemoveListener calls. The result of the removal is passed back to the
                    // script.
                    return e.get().RemoveFirstListener([&](const std::function<Sig>& l) {
                        // Two std::function objects cannot be compared with each other, so the
                        // script callback is looked up inside the listener and compared instead.
                        // The null test below passes over listeners that have no script callback.
                        const LuaCallback* cb = ScriptCallbackOf(l);
                        // Without a self the function alone decides. If fn was added with a and
                        // then with b, RemoveListener(fn) takes out the entry for a, while
                        // RemoveListener(fn, b) skips that one and takes out the entry for b.
                        return cb && cb->function() == fn && (!self || cb->self() == self);
                    });
                },
                Defaults(LuaTable{}))
        .Method("RemoveAllListeners", [](E& e) { e.get().RemoveAllListeners(); })
        .Method("Invoke", [](E& e, A... args) { e.get().Invoke(args...); })
        .Method("GetPersistentEventCount", [](E& e) { return e.get().GetPersistentEventCount(); })
        .Method("GetRuntimeEventCount", [](E& e) { return e.get().GetRuntimeEventCount(); });
}

// A script function as the input field's validator.
struct ScriptValidator {
    // Shared because std::function copies its target: copies of the validator then refer to one
    // callback, and a call in progress can hold on to it by copying the pointer. The
    // onValidateInput setter builds this struct just for a non-empty function, so the pointer is
    // used without a null test.
    std::shared_ptr<const LuaCallback> callback;
    // Runs the script function for one UTF-16 unit and returns the unit to insert, or 0 to drop
    // it. The text is converted to UTF-8 but `position` is not: after a single "é" the position is
    // 1, while the script's string is 2 bytes long. A script must therefore not use it directly as
    // a byte index.
    char16_t operator()(const std::u16string& text, int position, char16_t ch) const {
        // If the script assigns onValidateInput during the call, this object and its `callback`
        // member can be destroyed while the function still runs. The call goes through the local
        // copy, and nothing after it reads a member.
        auto keep = callback;  // the call may replace the validator
        // The result is taken as an optional double rather than an integer, so that nil, fractions
        // and numbers out of range reach the test below unchanged instead of being narrowed on the
        // way.
        std::optional<double> r = keep->Call<std::optional<double>>(engine::text::ToUtf8(text), position, static_cast<int>(ch));
        // The range is tested before the cast because converting a double that does not fit in
        // char16_t is undefined. NaN fails both comparisons, and the negated form turns that into
        // a drop. For example, 65 passes and gives "A", 65.5 differs from its floor of 65 and is
        // dropped, and so are -1 and 65536.
        if (!r || !(*r >= 0.0 && *r <= 65535.0) || *r != std::floor(*r)) return 0;
        return static_cast<char16_t>(*r);
    }
};

// Graphics cross as components (nil clears; a component that is no graphic is an error).
engine::Graphic* GraphicOf(engine::Component* c) {
    if (!c) return nullptr;
    // The properties that use this are typed as Component on the script side, so a wrong kind of
    // component can be known only at run time. The cast decides it, and the error names the type
    // that was passed.
    auto* g = dynamic_cast<engine::Graphic*>(c);
    if (!g) throw std::invalid_argument(c->GetType().fullName + " is not a UI graphic");
    return g;
}

// Backs the `Get` function of the controls: it returns the component the object already has, or
// adds one. The result is therefore usable at once, but calling Get merely to test for a control
// changes the object.
template <class T>
T* GetOrAdd(engine::SceneObject* o) {
    // Has to come first, since both calls below dereference the object.
    if (!o) throw std::invalid_argument("no object");
    // Looking before adding makes Get repeatable: a second Engine.Button.Get(o) returns the button
    // found here and does not add another.
    if (auto* c = o->GetComponent<T>()) return c;
    return o->AddComponent<T>();
}

// These names are the values scripts use for the enum properties and methods bound further down.
// The lists are written by hand, so an enumerator added in C++ stays unknown to scripts until it
// gets an entry here.
void BindEnums(LuaState& state) {
    using engine::SelectableTransition;
    using engine::SelectionState;
    state.ExportEnum<SelectableTransition>("Engine.SelectableTransition",
                                           {{"None", SelectableTransition::None},
                                            {"ColorTint", SelectableTransition::ColorTint},
                                            {"SpriteSwap", SelectableTransition::SpriteSwap},
                                            {"Animation", SelectableTransition::Animation}});
    // Scripts meet these values through currentSelectionState, which has no setter; they compare
    // against them and do not assign them.
    state.ExportEnum<SelectionState>("Engine.SelectionState", {{"Normal", SelectionState::Normal},
                                                                {"Highlighted", SelectionState::Highlighted},
                                                                {"Pressed", SelectionState::Pressed},
                                                                {"Selected", SelectionState::Selected},
                                                                {"Disabled", SelectionState::Disabled}});
    using engine::ScrollMovementType;
    state.ExportEnum<ScrollMovementType>("Engine.ScrollMovementType",
                                         {{"Unrestricted", ScrollMovementType::Unrestricted},
                                          {"Elastic", ScrollMovementType::Elastic},
                                          {"Clamped", ScrollMovementType::Clamped}});
    using engine::SliderDirection;
    state.ExportEnum<SliderDirection>("Engine.SliderDirection", {{"LeftToRight", SliderDirection::LeftToRight},
                                                                  {"RightToLeft", SliderDirection::RightToLeft},
                                                                  {"BottomToTop", SliderDirection::BottomToTop},
                                                                  {"TopToBottom", SliderDirection::TopToBottom}});
    using engine::ScrollbarDirection;
    // Same four names as SliderDirection but a separate C++ type, which is why it has its own
    // table. Scrollbar.direction uses this one and Slider.direction the other.
    state.ExportEnum<ScrollbarDirection>("Engine.ScrollbarDirection",
                                         {{"LeftToRight", ScrollbarDirection::LeftToRight},
                                          {"RightToLeft", ScrollbarDirection::RightToLeft},
                                          {"BottomToTop", ScrollbarDirection::BottomToTop},
                                          {"TopToBottom", ScrollbarDirection::TopToBottom}});
    using engine::InputContentType;
    state.ExportEnum<InputContentType>("Engine.InputContentType",
                                       {{"Standard", InputContentType::Standard},
                                        {"IntegerNumber", InputContentType::IntegerNumber},
                                        {"DecimalNumber", InputContentType::DecimalNumber},
                                        {"Alphanumeric", InputContentType::Alphanumeric},
                                        {"Name", InputContentType::Name},
                                        {"EmailAddress", InputContentType::EmailAddress},
                                        {"Password", InputContentType::Password},
                                        {"Pin", InputContentType::Pin}});
    using engine::InputLineType;
    state.ExportEnum<InputLineType>("Engine.InputLineType", {{"SingleLine", InputLineType::SingleLine},
                                                              {"MultiLineSubmit", InputLineType::MultiLineSubmit},
                                                              {"MultiLineNewline", InputLineType::MultiLineNewline}});
    using engine::InputEditKey;
    // The keys PressKey accepts. Ordinary characters take the other route, TypeText.
    state.ExportEnum<InputEditKey>("Engine.InputEditKey", {{"Backspace", InputEditKey::Backspace},
                                                            {"Delete", InputEditKey::Delete},
                                                            {"Left", InputEditKey::Left},
                                                            {"Right", InputEditKey::Right},
                                                            {"Home", InputEditKey::Home},
                                                            {"End", InputEditKey::End},
                                                            {"Return", InputEditKey::Return},
                                                            {"Escape", InputEditKey::Escape}});
}

// Covers the colour block, the selectable and the controls up to the scrollbar. It runs before
// BindScrollView, whose scrollbar properties hand out the Scrollbar class exported at the end of
// this function.
void BindSelectables(LuaState& state) {
    using engine::ColorBlock;
    using engine::Selectable;
    // A copy: change it and assign it back to `colors`.
    Class<ColorBlock>(state, "Engine.ColorBlock")
        .Constructor<>()
        .Field("normalColor", &ColorBlock::normalColor)
        .Field("highlightedColor", &ColorBlock::highlightedColor)
        .Field("pressedColor", &ColorBlock::pressedColor)
        .Field("selectedColor", &ColorBlock::selectedColor)
        .Field("disabledColor", &ColorBlock::disabledColor)
        .Field("colorMultiplier", &ColorBlock::colorMultiplier)
        .Field("fadeDuration", &ColorBlock::fadeDuration);

    // Each read of `colors` allocates a new block, so s.colors.fadeDuration = 0.2 alters a
    // temporary and leaves the control as it was. What works is local c = s.colors, then
    // c.fadeDuration = 0.2, then s.colors = c. targetGraphic crosses as a plain component and is
    // checked by GraphicOf when assigned.
    Class<Selectable>(state, "Engine.Selectable")
        .Property("interactable", &Selectable::interactable, &Selectable::SetInteractable)
        .Property("transition", &Selectable::transition, &Selectable::SetTransition)
        .Property("colors", [](Selectable& s) { return std::make_shared<ColorBlock>(s.colors()); },
                  [](Selectable& s, std::shared_ptr<ColorBlock> c) {
                      // Nil cannot mean "clear" here as it does for targetGraphic: the next line
                      // dereferences the block.
                      if (!c) throw std::invalid_argument("colors needs a ColorBlock");
                      s.SetColors(*c);
                  })
        .Property("currentSelectionState", &Selectable::currentSelectionState)
        .Property("targetGraphic", [](Selectable& s) -> engine::Component* { return s.targetGraphic(); },
                  [](Selectable& s, engine::Component* g) { s.SetTargetGraphic(GraphicOf(g)); })
        .Method("IsInteractable", &Selectable::IsInteractable)
        .Method("IsActive", &Selectable::IsActive)
        .Method("Select", &Selectable::Select);

    // onClick has a getter and no setter, so scripts change the listeners in the list but cannot
    // put another list in its place. The other event properties in this file are bound the same
    // way.
    Class<engine::Button>(state, "Engine.Button")
        .Static("Get", [](engine::SceneObject* o) { return GetOrAdd<engine::Button>(o); })
        .Property("onClick", [](engine::Button& b) { return MakeEventRef(b, b.onClick); });

    using engine::Toggle;
    // Assigning isOn and calling SetIsOnWithoutNotify reach two different engine setters, so one
    // cannot stand in for the other. `graphic` follows the pattern of targetGraphic: out as a
    // component, in through GraphicOf.
    Class<Toggle>(state, "Engine.Toggle")
        .Static("Get", [](engine::SceneObject* o) { return GetOrAdd<Toggle>(o); })
        .Property("isOn", &Toggle::isOn, [](Toggle& t, bool on) { t.SetIsOn(on); })
        .Method("SetIsOnWithoutNotify", [](Toggle& t, bool on) { t.SetIsOnWithoutNotify(on); })
        .Property("group", &Toggle::group, [](Toggle& t, engine::ToggleGroup* g) { t.SetGroup(g); })
        .Property("graphic", [](Toggle& t) -> engine::Component* { return t.graphic(); },
                  [](Toggle& t, engine::Component* g) { t.SetGraphic(GraphicOf(g)); })
        .Property("onValueChanged", [](Toggle& t) { return MakeEventRef(t, t.onValueChanged); });

    using engine::ToggleGroup;
    // The `send` flag of SetAllTogglesOff and NotifyToggleOn defaults to true, so
    // group:SetAllTogglesOff() is the same call as group:SetAllTogglesOff(true). Changing the
    // default would alter scripts that leave the flag out.
    Class<ToggleGroup>(state, "Engine.ToggleGroup")
        .Static("Get", [](engine::SceneObject* o) { return GetOrAdd<ToggleGroup>(o); })
        .Property("allowSwitchOff", &ToggleGroup::allowSwitchOff, &ToggleGroup::SetAllowSwitchOff)
        .Method("AnyTogglesOn", &ToggleGroup::AnyTogglesOn)
        .Method("ActiveToggles", &ToggleGroup::ActiveToggles)
        .Method("GetFirstActiveToggle", &ToggleGroup::GetFirstActiveToggle)
        .Method("SetAllTogglesOff", [](ToggleGroup& g, bool send) { g.SetAllTogglesOff(send); }, Defaults(true))
        .Method("NotifyToggleOn", [](ToggleGroup& g, Toggle* t, bool send) { g.NotifyToggleOn(t, send); },
                Defaults(true))
        .Method("RegisterToggle", &ToggleGroup::RegisterToggle)
        .Method("UnregisterToggle", &ToggleGroup::UnregisterToggle)
        .Method("EnsureValidState", &ToggleGroup::EnsureValidState);

    using engine::Slider;
    // fillRect and handleRect take a RectTransform, not any component, so they need no run-time
    // check like GraphicOf. BindEngine exports that class in BindTransforms, ahead of the
    // controls.
    Class<Slider>(state, "Engine.Slider")
        .Static("Get", [](engine::SceneObject* o) { return GetOrAdd<Slider>(o); })
        .Property("minValue", &Slider::minValue, &Slider::SetMinValue)
        .Property("maxValue", &Slider::maxValue, &Slider::SetMaxValue)
        .Property("wholeNumbers", &Slider::wholeNumbers, &Slider::SetWholeNumbers)
        .Property("value", &Slider::value, [](Slider& s, float v) { s.SetValue(v); })
        .Method("SetValueWithoutNotify", [](Slider& s, float v) { s.SetValueWithoutNotify(v); })
        .Property("normalizedValue", &Slider::normalizedValue, &Slider::SetNormalizedValue)
        .Property("direction", &Slider::direction, &Slider::SetDirection)
        .Property("fillRect", &Slider::fillRect, [](Slider& s, RectTransform* r) { s.SetFillRect(r); })
        .Property("handleRect", &Slider::handleRect, [](Slider& s, RectTransform* r) { s.SetHandleRect(r); })
        .Property("onValueChanged", [](Slider& s) { return MakeEventRef(s, s.onValueChanged); });

    using engine::Scrollbar;
    Class<Scrollbar>(state, "Engine.Scrollbar")
        .Static("Get", [](engine::SceneObject* o) { return GetOrAdd<Scrollbar>(o); })
        .Property("value", &Scrollbar::value, [](Scrollbar& s, float v) { s.SetValue(v); })
        .Method("SetValueWithoutNotify", [](Scrollbar& s, float v) { s.SetValueWithoutNotify(v); })
        .Property("size", &Scrollbar::size, &Scrollbar::SetSize)
        .Property("numberOfSteps", &Scrollbar::numberOfSteps, &Scrollbar::SetNumberOfSteps)
        .Property("direction", &Scrollbar::direction, &Scrollbar::SetDirection)
        .Property("handleRect", &Scrollbar::handleRect, [](Scrollbar& s, RectTransform* r) { s.SetHandleRect(r); })
        .Property("onValueChanged", [](Scrollbar& s) { return MakeEventRef(s, s.onValueChanged); });
}

// viewRect and dragging are bound without setters, as state to be read.
void BindScrollView(LuaState& state) {
    using engine::PointerEventData;
    using engine::ScrollView;
    // The pointer methods take the event data by reference and pass that same object on, so
    // whatever the scroll view changes in it is visible to the component that forwarded it.
    Class<ScrollView>(state, "Engine.ScrollView")
        .Static("Get", [](engine::SceneObject* o) { return GetOrAdd<ScrollView>(o); })
        .Property("content", &ScrollView::content, [](ScrollView& v, RectTransform* r) { v.SetContent(r); })
        .Property("viewport", &ScrollView::viewport, [](ScrollView& v, RectTransform* r) { v.SetViewport(r); })
        .Property("viewRect", &ScrollView::viewRect)
        .Property("horizontal", &ScrollView::horizontal, &ScrollView::SetHorizontal)
        .Property("vertical", &ScrollView::vertical, &ScrollView::SetVertical)
        .Property("movementType", &ScrollView::movementType, &ScrollView::SetMovementType)
        .Property("elasticity", &ScrollView::elasticity, &ScrollView::SetElasticity)
        .Property("inertia", &ScrollView::inertia, &ScrollView::SetInertia)
        .Property("decelerationRate", &ScrollView::decelerationRate, &ScrollView::SetDecelerationRate)
        .Property("scrollSensitivity", &ScrollView::scrollSensitivity, &ScrollView::SetScrollSensitivity)
        .Property("velocity", &ScrollView::velocity, &ScrollView::SetVelocity)
        .Property("normalizedPosition", &ScrollView::normalizedPosition, &ScrollView::SetNormalizedPosition)
        .Property("horizontalNormalizedPosition", &ScrollView::horizontalNormalizedPosition,
                  &ScrollView::SetHorizontalNormalizedPosition)
        .Property("verticalNormalizedPosition", &ScrollView::verticalNormalizedPosition,
                  &ScrollView::SetVerticalNormalizedPosition)
        .Property("horizontalScrollbar", &ScrollView::horizontalScrollbar,
                  [](ScrollView& v, engine::Scrollbar* b) { v.SetHorizontalScrollbar(b); })
        .Property("verticalScrollbar", &ScrollView::verticalScrollbar,
                  [](ScrollView& v, engine::Scrollbar* b) { v.SetVerticalScrollbar(b); })
        .Property("dragging", &ScrollView::dragging)
        .Property("onValueChanged", [](ScrollView& v) { return MakeEventRef(v, v.onValueChanged); })
        .Method("StopMovement", &ScrollView::StopMovement)
        .Method("RaiseValueChangedNow", &ScrollView::RaiseValueChangedNow)
        // The pointer entry points, for components that hand a drag on to a scroll view.
        .Method("OnBeginDrag", [](ScrollView& v, PointerEventData& d) { v.OnBeginDrag(d); })
        .Method("OnDrag", [](ScrollView& v, PointerEventData& d) { v.OnDrag(d); })
        .Method("OnEndDrag", [](ScrollView& v, PointerEventData& d) { v.OnEndDrag(d); })
        .Method("OnScroll", [](ScrollView& v, PointerEventData& d) { v.OnScroll(d); });
}

// textComponent and placeholder both go through GraphicOf, so nil reaches the setter as a null
// pointer and a component that is no graphic raises an error before the field is touched.
void BindInputField(LuaState& state) {
    using engine::InputField;
    // The caret and selection positions do not match byte offsets in `text`: with "日本" the caret
    // after both characters is at 2, while the script's string has 6 bytes. PressKey's shift flag
    // is false when left out.
    Class<InputField>(state, "Engine.InputField")
        .Static("Get", [](engine::SceneObject* o) { return GetOrAdd<InputField>(o); })
        .Property("text", &InputField::text, [](InputField& f, std::string_view t) { f.SetText(t); })
        .Method("SetTextWithoutNotify", [](InputField& f, std::string_view t) { f.SetTextWithoutNotify(t); })
        .Property("contentType", &InputField::contentType, &InputField::SetContentType)
        .Property("lineType", &InputField::lineType, &InputField::SetLineType)
        .Property("characterLimit", &InputField::characterLimit, &InputField::SetCharacterLimit)
        .Property("displayedText", &InputField::displayedText)
        .Property("textComponent", [](InputField& f) -> engine::Component* { return f.textComponent(); },
                  [](InputField& f, engine::Component* g) { f.SetTextComponent(GraphicOf(g)); })
        .Property("placeholder", [](InputField& f) -> engine::Component* { return f.placeholder(); },
                  [](InputField& f, engine::Component* g) { f.SetPlaceholder(GraphicOf(g)); })
        .Property("isFocused", &InputField::isFocused)
        .Property("caretPosition", &InputField::caretPosition, &InputField::SetCaretPosition)
        .Property("selectionAnchorPosition", &InputField::selectionAnchorPosition,
                  &InputField::SetSelectionAnchorPosition)
        .Property("selectionFocusPosition", &InputField::selectionFocusPosition, &InputField::SetSelectionFocusPosition)
        // function(text, position, charCode) -> charCode (0 drops it); text UTF-8, position and the code in
        // UTF-16 units. nil removes it. A result that is not a number from 0 to 65535 drops the character.
        .Property("onValidateInput",
                  [](InputField& f) -> LuaFunction {
                      // target() matches the stored type exactly and returns null when the field
                      // has no validator or one that is not a ScriptValidator. A validator
                      // installed from C++ thus reads as an empty function. For a script validator
                      // the original function comes back, not the wrapper.
                      auto* v = f.onValidateInput.target<ScriptValidator>();
                      return v ? v->callback->function() : LuaFunction{};
                  },
                  [](InputField& f, LuaFunction fn) {
                      // An empty function resets the std::function instead of being wrapped, which
                      // keeps the rule that a ScriptValidator has something to call. Either branch
                      // replaces whatever validator was there, including one set from C++.
                      if (!fn) f.onValidateInput = nullptr;
                      else f.onValidateInput = ScriptValidator{std::make_shared<const LuaCallback>(std::move(fn))};
                  })
        .Property("onValueChanged", [](InputField& f) { return MakeEventRef(f, f.onValueChanged); })
        .Property("onEndEdit", [](InputField& f) { return MakeEventRef(f, f.onEndEdit); })
        .Method("ActivateInputField", &InputField::ActivateInputField)
        .Method("DeactivateInputField", &InputField::DeactivateInputField)
        .Method("SelectAll", &InputField::SelectAll)
        // The typed-text seam: what a keyboard typed (UTF-8), and the editing keys.
        .Method("TypeText", [](InputField& f, std::string_view t) { f.TypeText(t); })
        .Method("PressKey", [](InputField& f, engine::InputEditKey k, bool shift) { f.PressKey(k, shift); },
                Defaults(false));
}

}  // namespace

// Called from BindEngine once the objects, scene objects and transforms are exported, which the
// controls take and return. Within it, the enums and event classes come before the controls whose
// properties hand them out.
void BindControls(LuaState& state) {
    BindEnums(state);
    // With an empty pack the signature is void(), so a listener gets no event arguments, just its
    // self if one was given.
    BindEvent<>(state, "Engine.UIEvent");
    BindEvent<bool>(state, "Engine.UIEventBool");
    BindEvent<float>(state, "Engine.UIEventFloat");
    BindEvent<glm::vec2>(state, "Engine.UIEventVector2");
    // The argument has to be spelled exactly as in the event's declaration: EventRef<std::string>
    // would be another type than EventRef<const std::string&>, and handles of the latter would
    // have no class. With the reference, Invoke also passes the text on without a further copy.
    BindEvent<const std::string&>(state, "Engine.UIEventString");
    BindSelectables(state);
    BindScrollView(state);
    BindInputField(state);
}

}  // namespace script
