/*
 * Keeps pointer, selection and interactable flags, reduces them to one state and shows it as a
 * tint, a sprite override or an animation trigger name. Handlers set a flag and call UpdateState,
 * which evaluates the flags and calls ShowState when the state differs or an instant update is
 * asked for. LatePhase evaluates again, so a change that reaches no handler, such as a different
 * answer from GroupsAllowInteraction, still shows. ScreenPointToRectLocal stands apart: it
 * projects a screen point onto a rectangle's plane, and the scrollbar's press and drag code
 * depends on it.
 */
#include "engine/ui/controls/selectable.h"

#include "engine/input/event_system.h"
#include "engine/ui/controls/selectable_graphics.h"

#include <cmath>

namespace engine {

SELVANE_REGISTER(Selectable);

const Color& ColorBlock::ForState(SelectionState s) const {
    switch (s) {
        case SelectionState::Highlighted: return highlightedColor;
        case SelectionState::Pressed: return pressedColor;
        case SelectionState::Selected: return selectedColor;
        case SelectionState::Disabled: return disabledColor;
        case SelectionState::Normal: break;
    }
    return normalColor;
}

Selectable::Selectable() = default;
Selectable::~Selectable() = default;

void Selectable::SetInteractable(bool on) {
    if (interactable_ == on) return;
    interactable_ = on;
    // Changing the selection and calling OnInteractableChanged can both run code that destroys
    // this object, so self is tested after each before members are touched again.
    Ref<Selectable> self(this);
    if (!on) {
        // A control that cannot be used gives up the selection.
        if (auto* es = EventSystem::current(); es && es->currentSelectedObject() == sceneObject() && !es->alreadySelecting())
            es->SetSelectedObject(nullptr);
        if (!self) return;  // a deselect handler destroyed it
    }
    OnInteractableChanged();
    if (!self) return;
    UpdateState();
}

bool Selectable::IsInteractable() const {
    return interactable_ && controls::GroupsAllowInteraction(sceneObject());
}

void Selectable::SetTransition(SelectableTransition t) {
    if (transition_ == t) return;
    // Leave the old transition's look behind before the new one shows the state.
    if (transition_ == SelectableTransition::ColorTint) controls::TintGraphic(targetGraphic(), Color::white(), 0.0f);
    if (transition_ == SelectableTransition::SpriteSwap) controls::SetOverrideSprite(targetGraphic(), nullptr);
    transition_ = t;
    // Instant, so the new transition starts from the current state's look without a fade.
    ShowState(state_, true);
}

void Selectable::SetColors(const ColorBlock& colors) {
    colors_ = colors;
    // The fade must be finite and not negative, else it becomes 0; the multiplier need only be
    // finite, so a negative one is kept.
    if (!std::isfinite(colors_.fadeDuration) || colors_.fadeDuration < 0.0f) colors_.fadeDuration = 0.0f;
    if (!std::isfinite(colors_.colorMultiplier)) colors_.colorMultiplier = 1.0f;
    // Before a state has been shown there is nothing to refresh; OnEnable will draw with these
    // colours.
    if (shown_) ShowState(state_, true);
}

void Selectable::SetSpriteState(const SpriteState& s) {
    spriteState_ = s;
    if (shown_) ShowState(state_, true);
}

Graphic* Selectable::targetGraphic() const { return controls::AsGraphic(targetGraphic_.get()); }

void Selectable::SetTargetGraphic(Graphic* graphic) {
    targetGraphic_ = controls::GraphicComponent(graphic);
    if (shown_) ShowState(state_, true);
}

void Selectable::Select() {
    auto* es = EventSystem::current();
    // A request made while a selection change is under way is dropped, not queued.
    if (!es || es->alreadySelecting()) return;
    es->SetSelectedObject(sceneObject());
}

// The order of the tests is the priority. A press dragged off the control is no longer Pressed: it
// shows Selected if the control holds the selection, else Normal, and becomes Pressed again if the
// pointer returns before release.
SelectionState Selectable::EvaluateState() const {
    if (!IsInteractable()) return SelectionState::Disabled;
    if (pointerDown_ && pointerInside_) return SelectionState::Pressed;
    if (hasSelection_) return SelectionState::Selected;
    if (pointerInside_) return SelectionState::Highlighted;
    return SelectionState::Normal;
}

void Selectable::UpdateState(bool instant) {
    SelectionState s = EvaluateState();
    // Repeated calls in an unchanged state stop here, so the late phase does not restart a running
    // fade every frame.
    if (shown_ && s == state_ && !instant) return;
    ShowState(s, instant);
}

void Selectable::ShowState(SelectionState state, bool instant) {
    state_ = state;
    shown_ = true;
    // The state is recorded even while inactive; the look is left alone until OnEnable evaluates
    // and draws again.
    if (!isActiveAndEnabled()) return;
    switch (transition_) {
        case SelectableTransition::ColorTint: {
            Color c = colors_.ForState(state) * colors_.colorMultiplier;
            controls::TintGraphic(targetGraphic(), c, instant ? 0.0f : colors_.fadeDuration);
            break;
        }
        case SelectableTransition::SpriteSwap: {
            // Stays null for Normal, and for a state with no sprite set, which removes the
            // override instead of keeping the previous state's sprite.
            std::shared_ptr<Sprite> sprite;
            switch (state) {
                case SelectionState::Highlighted: sprite = spriteState_.highlightedSprite; break;
                case SelectionState::Pressed: sprite = spriteState_.pressedSprite; break;
                case SelectionState::Selected: sprite = spriteState_.selectedSprite; break;
                case SelectionState::Disabled: sprite = spriteState_.disabledSprite; break;
                case SelectionState::Normal: break;
            }
            controls::SetOverrideSprite(targetGraphic(), sprite);
            break;
        }
        case SelectableTransition::Animation: {
            // Only the trigger's name is recorded, and instant makes no difference here.
            const AnimationTriggers& t = animationTriggers_;
            switch (state) {
                case SelectionState::Normal: lastAnimationTrigger_ = t.normalTrigger; break;
                case SelectionState::Highlighted: lastAnimationTrigger_ = t.highlightedTrigger; break;
                case SelectionState::Pressed: lastAnimationTrigger_ = t.pressedTrigger; break;
                case SelectionState::Selected: lastAnimationTrigger_ = t.selectedTrigger; break;
                case SelectionState::Disabled: lastAnimationTrigger_ = t.disabledTrigger; break;
            }
            break;
        }
        case SelectableTransition::None: break;
    }
}

void Selectable::OnPointerEnter(PointerEventData&) {
    pointerInside_ = true;
    UpdateState();
}

void Selectable::OnPointerExit(PointerEventData&) {
    pointerInside_ = false;
    UpdateState();
}

void Selectable::OnPointerDown(PointerEventData& data) {
    if (data.button != PointerButton::Left) return;
    pointerDown_ = true;
    UpdateState();
}

void Selectable::OnPointerUp(PointerEventData& data) {
    if (data.button != PointerButton::Left) return;
    // Clears the press wherever the pointer is, so a release outside the control also ends it.
    pointerDown_ = false;
    UpdateState();
}

void Selectable::OnSelect(EventData&) {
    hasSelection_ = true;
    UpdateState();
}

void Selectable::OnDeselect(EventData&) {
    hasSelection_ = false;
    UpdateState();
}

void Selectable::OnEnable() {
    // OnDisable cleared the flag and the selection may have moved since, so it is read back from
    // the event system. Without an event system the flag keeps its value.
    if (auto* es = EventSystem::current()) hasSelection_ = es->currentSelectedObject() == sceneObject();
    // Instant, so the control appears in its state at once and does not fade from an old look.
    UpdateState(true);
}

void Selectable::OnDisable() {
    // The matching exit, release or deselect may not arrive while disabled, and a stale flag would
    // show the control as pressed or highlighted when it is enabled again.
    pointerInside_ = false;
    pointerDown_ = false;
    hasSelection_ = false;
    state_ = SelectionState::Normal;
    // Shown while still counted as enabled would be wrong: apply the look directly.
    if (transition_ == SelectableTransition::ColorTint)
        controls::TintGraphic(targetGraphic(), colors_.normalColor * colors_.colorMultiplier, 0.0f);
    if (transition_ == SelectableTransition::SpriteSwap) controls::SetOverrideSprite(targetGraphic(), nullptr);
}

void Selectable::LatePhase() { UpdateState(); }

bool ScreenPointToRectLocal(const RectTransform* rect, const glm::vec2& screen, const EventCamera* camera,
                            glm::vec2& local) {
    if (!rect) return false;
    // Without a camera the screen position is itself the ray's origin, looking along z; with one,
    // the camera replaces both origin and direction.
    glm::vec3 origin(screen, 0.0f), direction(0.0f, 0.0f, 1.0f);
    if (camera && !camera->ScreenPointToEventRay(screen, origin, direction)) return false;
    glm::vec3 planePoint = rect->position();
    glm::vec3 normal = rect->rotation() * kVectorForward;
    float denom = glm::dot(normal, direction);
    // A ray almost parallel to the rectangle's plane has no usable crossing point, and dividing by
    // denom would blow up.
    if (!std::isfinite(denom) || std::fabs(denom) < 1e-6f) return false;
    // Distance along the ray to the plane: from (300, 200, 0) along z to a plane at z 5 with
    // normal (0, 0, 1), denom is 1, t is 5 and the hit is (300, 200, 5).
    float t = glm::dot(planePoint - origin, normal) / denom;
    // Behind a camera counts as a miss, but without one a rectangle at negative z is still hit.
    if (!std::isfinite(t) || (camera && t < 0.0f)) return false;
    glm::vec3 p = rect->InverseTransformPoint(origin + direction * t);
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    // Written only on success and not limited to the rectangle, so a drag keeps getting
    // coordinates after the pointer leaves it; callers test Contains where that matters.
    local = glm::vec2(p);
    return true;
}

}  // namespace engine
