#pragma once
// Marks that the editor's inspector reads on artists' components. They are data only: the client never
// acts on them (the drawers behind them are editor tooling).

#include <string>

namespace Framework {

// A button labelled `name` that invokes the component's method `function`.
struct ArtButton {
    std::string name;
    std::string function;
};
// Kinds of ArtButton with the same two fields, which the editor tells apart.
struct PlayEditorButton : ArtButton {};
struct PauseEditorButton : ArtButton {};

// A pop-up list labelled `name` whose choice is remembered under `recordkey`.
struct ArtPopupList {
    std::string name;
    std::string recordkey;
};

// The field is shown read-only.
struct ReadOnlyAttribute {};

}  // namespace Framework
