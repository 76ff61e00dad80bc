/*
 * Turns a left click or a submit into onClick, and gives a submit, which brings no press of its
 * own, a timed Pressed look.
 */
#include "engine/ui/controls/button.h"

#include "engine/task.h"

namespace engine {

SELVANE_REGISTER(Button);

void Button::Press() {
    if (!IsActive() || !IsInteractable()) return;
    onClick.Invoke();
}

void Button::OnPointerClick(PointerEventData& data) {
    if (data.button != PointerButton::Left) return;
    Press();
}

void Button::OnSubmit(EventData&) {
    if (!IsActive() || !IsInteractable()) return;
    Ref<Button> self(this);
    Press();
    if (!self || !IsActive() || !IsInteractable()) return;  // a listener may have destroyed or switched it off
    ShowState(SelectionState::Pressed, false);
    float seconds = colors().fadeDuration;
    // Button and wait are parameters because a coroutine copies those into its frame, while
    // captures would die with the temporary lambda.
    StartTask([](Button* self, float wait) -> Task {
        co_await WaitRealSeconds(wait);
        self->ShowState(self->EvaluateState(), false);
    }(this, seconds));
}

}  // namespace engine
