// The base of the interactive controls: whether the control can be used, its visual state driven by
// the pointer and the selection, and the transition that shows the state.
//
//   auto* b = o->AddComponent<engine::Button>();       // a Selectable
//   b->SetTargetGraphic(image);
//   engine::ColorBlock colors = b->colors();
//   colors.pressedColor = {0.7f, 0.7f, 0.7f, 1.0f};
//   b->SetColors(colors);                             // tinted through the graphic's colour cross-fade
//
// States, highest priority first (pinned):
//   Disabled     not interactable (its own flag, or a canvas group above it says so);
//   Pressed      a left press went down on it and the pointer is still inside it;
//   Selected     it is the event system's selected object;
//   Highlighted  a pointer is inside it;
//   Normal       otherwise.
// The state is evaluated on every pointer enter, exit, down and up, select and deselect, on a change of
// `interactable` and once per frame in the late phase (so that a canvas group switched off shows at
// once). Enabling shows the state at once (no fade); disabling forgets pointer and selection and shows
// Normal at once.
//
// Transitions:
//   ColorTint   the target graphic cross-fades to the state's colour x colorMultiplier over
//               fadeDuration seconds of unscaled time (0 when the change is instant);
//   SpriteSwap  the target graphic, when it is an image, shows the state's sprite as its override
//               sprite (none for Normal, or when the state has none);
//   Animation   there is no animator in this platform yet: the transition records the trigger name
//               (lastAnimationTrigger) and does nothing else;
//   None        nothing.
// There is no keyboard or pad navigation (navigation "none").
// Main thread only.
#pragma once

#include "engine/asset.h"
#include "engine/color.h"
#include "engine/input/event_handlers.h"
#include "engine/scene_object.h"

#include <memory>
#include <string>

namespace engine {

class Graphic;
class EventCamera;

enum class SelectionState : int { Normal = 0, Highlighted = 1, Pressed = 2, Selected = 3, Disabled = 4 };
enum class SelectableTransition : int { None = 0, ColorTint = 1, SpriteSwap = 2, Animation = 3 };

struct ColorBlock {
    Color normalColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color highlightedColor{0.96f, 0.96f, 0.96f, 1.0f};
    Color pressedColor{0.78f, 0.78f, 0.78f, 1.0f};
    Color selectedColor{0.96f, 0.96f, 0.96f, 1.0f};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    float colorMultiplier = 1.0f;  // 1..5 in practice; the tint is the state's colour times it
    float fadeDuration = 0.1f;     // seconds
    const Color& ForState(SelectionState s) const;
};

struct SpriteState {
    std::shared_ptr<Sprite> highlightedSprite;
    std::shared_ptr<Sprite> pressedSprite;
    std::shared_ptr<Sprite> selectedSprite;
    std::shared_ptr<Sprite> disabledSprite;
};

struct AnimationTriggers {
    std::string normalTrigger = "Normal";
    std::string highlightedTrigger = "Highlighted";
    std::string pressedTrigger = "Pressed";
    std::string selectedTrigger = "Selected";
    std::string disabledTrigger = "Disabled";
};

class Selectable : public Behaviour,
                   public PointerEnterHandler,
                   public PointerExitHandler,
                   public PointerDownHandler,
                   public PointerUpHandler,
                   public SelectHandler,
                   public DeselectHandler {
    SELVANE_OBJECT(Selectable, Behaviour, "Engine.Selectable")

public:
    Selectable();
    ~Selectable() override;

    bool interactable() const { return interactable_; }
    void SetInteractable(bool on);
    // Its own flag, and every canvas group above it (up to one that ignores its parent groups) allows
    // interaction.
    bool IsInteractable() const;
    // Active in the hierarchy and enabled.
    bool IsActive() const { return isActiveAndEnabled(); }

    SelectableTransition transition() const { return transition_; }
    void SetTransition(SelectableTransition t);
    const ColorBlock& colors() const { return colors_; }
    void SetColors(const ColorBlock& colors);
    const SpriteState& spriteState() const { return spriteState_; }
    void SetSpriteState(const SpriteState& s);
    const AnimationTriggers& animationTriggers() const { return animationTriggers_; }
    void SetAnimationTriggers(const AnimationTriggers& t) { animationTriggers_ = t; }
    const std::string& lastAnimationTrigger() const { return lastAnimationTrigger_; }

    Graphic* targetGraphic() const;
    void SetTargetGraphic(Graphic* graphic);

    SelectionState currentSelectionState() const { return state_; }
    bool isPointerInside() const { return pointerInside_; }
    bool isPointerDown() const { return pointerDown_; }
    bool hasSelection() const { return hasSelection_; }

    // Makes it the event system's selected object (nothing without a current event system).
    void Select();

    void OnPointerEnter(PointerEventData& data) override;
    void OnPointerExit(PointerEventData& data) override;
    void OnPointerDown(PointerEventData& data) override;
    void OnPointerUp(PointerEventData& data) override;
    void OnSelect(EventData& data) override;
    void OnDeselect(EventData& data) override;
    bool IsSelectable() const override { return IsInteractable(); }

protected:
    void OnEnable() override;
    void OnDisable() override;
    void LatePhase() override;

    // Evaluates the state and shows it when it changed (instantly when asked).
    void UpdateState(bool instant = false);
    // Shows a state (the button's submit flash uses it).
    void ShowState(SelectionState state, bool instant);
    // What the state would be now.
    SelectionState EvaluateState() const;
    // Subclasses hear a change of interactable (the input field ends its edit).
    virtual void OnInteractableChanged() {}

private:
    bool interactable_ = true;
    SelectableTransition transition_ = SelectableTransition::ColorTint;
    ColorBlock colors_;
    SpriteState spriteState_;
    AnimationTriggers animationTriggers_;
    std::string lastAnimationTrigger_;
    Ref<Component> targetGraphic_;  // a Graphic
    SelectionState state_ = SelectionState::Normal;
    bool shown_ = false;
    bool pointerInside_ = false;
    bool pointerDown_ = false;
    bool hasSelection_ = false;
};

// The point of a rectangle's plane under a screen point, in the rectangle's local space (pivot at the
// origin). A null camera is a screen-space overlay. False when there is no rectangle, the ray runs
// along the plane, the plane is behind the camera, or the result is not finite.
bool ScreenPointToRectLocal(const RectTransform* rect, const glm::vec2& screen, const EventCamera* camera,
                            glm::vec2& local);

}  // namespace engine
