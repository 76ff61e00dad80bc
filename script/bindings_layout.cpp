// Script exports of the UI layout: layout elements, stacks, grids and size fitters, rebuilds and size
// queries, and the rectangle conversions (engine/ui/layout_*.h).
//
//   local list = panel:AddComponent("Engine.VerticalStack")
//   list.spacing = 8
//   list:SetPadding(10, 10, 20, 20)
//   Engine.Layout.ForceRebuildImmediate(panel.transform)
//   local h = Engine.Layout.GetPreferredSize(panel.transform, Engine.RectAxis.Vertical)
//   local ok, p = Engine.RectGeometry.ScreenPointToLocalPoint(button.transform, Vector2.New(x, y))  -- overlay
//
// Enumerations cross as their numbers (Engine.RectAxis, Engine.ChildAlignment, Engine.GridCorner,
// Engine.GridConstraint, Engine.FitMode); a number outside an enumeration is an error. A camera
// argument is a camera component, or nil for a screen-space overlay.
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/render/camera.h"
#include "engine/ui/layout_element.h"
#include "engine/ui/layout_fitter.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/layout_rebuild.h"
#include "engine/ui/layout_rect.h"
#include "script/class.h"
#include "script/value_types.h"

namespace script {

namespace {

using engine::Component;
using engine::RectAxis;
using engine::RectGeometry;
using engine::RectTransform;

// Turns the optional camera argument of a script call into the pointer RectGeometry takes. Nil
// becomes nullptr, which stands for a screen-space overlay, so a script omits the camera for
// overlay canvases. A component of another type raises an error naming its real type instead of
// being treated as an overlay.
const engine::Camera* CameraOf(Component* camera) {
    if (!camera) return nullptr;
    if (!camera->Is<engine::Camera>())
        throw std::invalid_argument("expected a camera (or nil for a screen-space overlay), got " + camera->GetType().fullName);
    // The static_cast does no checking of its own; it relies on the Is test above having passed,
    // so the two must stay together and in this order.
    return static_cast<const engine::Camera*>(camera);
}

// Returns its argument unchanged so that it can wrap an axis inside a call expression. Because
// arguments are evaluated first, a bad number such as 2 throws before the engine function runs,
// and the rectangle is left as it was.
RectAxis Axis(RectAxis axis) {
    if (axis != RectAxis::Horizontal && axis != RectAxis::Vertical)
        throw std::invalid_argument("an axis is 0 (horizontal) or 1 (vertical)");
    return axis;
}

// The values are exported as plain ints written out by hand, not taken from the engine's
// enumerators. A renumbering or addition on the engine side therefore has to be repeated here, or
// scripts would pass numbers with another meaning.
void BindEnums(LuaState& state) {
    state.ExportEnum<int>("Engine.RectAxis", {{"Horizontal", 0}, {"Vertical", 1}});
    // Numbered row by row, three columns to a row: value = row * 3 + column. LowerCenter is row 2,
    // column 1, so 2 * 3 + 1 = 7.
    state.ExportEnum<int>("Engine.ChildAlignment", {{"UpperLeft", 0}, {"UpperCenter", 1}, {"UpperRight", 2},
                                                    {"MiddleLeft", 3}, {"MiddleCenter", 4}, {"MiddleRight", 5},
                                                    {"LowerLeft", 6}, {"LowerCenter", 7}, {"LowerRight", 8}});
    // Right adds 1 and lower adds 2, so LowerRight is 1 + 2 = 3.
    state.ExportEnum<int>("Engine.GridCorner", {{"UpperLeft", 0}, {"UpperRight", 1}, {"LowerLeft", 2}, {"LowerRight", 3}});
    state.ExportEnum<int>("Engine.GridConstraint", {{"Flexible", 0}, {"FixedColumnCount", 1}, {"FixedRowCount", 2}});
    state.ExportEnum<int>("Engine.FitMode", {{"Unconstrained", 0}, {"MinSize", 1}, {"PreferredSize", 2}});
}

void BindRectangles(LuaState& state) {
    // Declared again: these members join the RectTransform the engine bindings declare.
    Class<RectTransform>(state, "Engine.RectTransform")
        .Property("offsetMin", &RectTransform::offsetMin, &RectTransform::SetOffsetMin)
        .Property("offsetMax", &RectTransform::offsetMax, &RectTransform::SetOffsetMax)
        .Method("SetSizeAlongAxis",
                [](RectTransform& r, RectAxis axis, float size) { RectGeometry::SetSizeAlongAxis(&r, Axis(axis), size); });

    // Conversions answer (ok, point); the point is (0, 0) when ok is false.
    StaticClass(state, "Engine.RectGeometry")
        .Static("ScreenPointToLocalPoint",
                [](RectTransform* rect, glm::vec2 screen, Component* camera, glm::vec2& local) {
                    // The trailing reference parameter is a result, not a script argument: the
                    // script receives the returned bool and then the point. CameraOf runs before
                    // the conversion, so a component that is no camera raises an error and is not
                    // reported as ok = false.
                    return RectGeometry::ScreenPointToLocalPoint(rect, screen, CameraOf(camera), local);
                },
                Defaults(static_cast<Component*>(nullptr)))
        .Static("ScreenPointToWorldPoint",
                [](RectTransform* rect, glm::vec2 screen, Component* camera, glm::vec3& world) {
                    return RectGeometry::ScreenPointToWorldPoint(rect, screen, CameraOf(camera), world);
                },
                Defaults(static_cast<Component*>(nullptr)))
        .Static("ContainsScreenPoint",
                [](RectTransform* rect, glm::vec2 screen, Component* camera) {
                    return RectGeometry::ContainsScreenPoint(rect, screen, CameraOf(camera));
                },
                Defaults(static_cast<Component*>(nullptr)))
        // Lower-left, upper-left, upper-right, lower-right.
        .Static("GetWorldCorners", [](RectTransform* rect) {
            // The corners are copied into a vector, the list type these bindings return to
            // scripts, with their order kept.
            auto corners = RectGeometry::WorldCorners(rect);
            return std::vector<glm::vec3>(corners.begin(), corners.end());
        });
}

void BindComponents(LuaState& state) {
    using engine::LayoutElement;
    Class<LayoutElement>(state, "Engine.LayoutElement")
        .Property("minWidth", &LayoutElement::minWidth, &LayoutElement::SetMinWidth)
        .Property("minHeight", &LayoutElement::minHeight, &LayoutElement::SetMinHeight)
        .Property("preferredWidth", &LayoutElement::preferredWidth, &LayoutElement::SetPreferredWidth)
        .Property("preferredHeight", &LayoutElement::preferredHeight, &LayoutElement::SetPreferredHeight)
        .Property("flexibleWidth", &LayoutElement::flexibleWidth, &LayoutElement::SetFlexibleWidth)
        .Property("flexibleHeight", &LayoutElement::flexibleHeight, &LayoutElement::SetFlexibleHeight)
        .Property("layoutPriority", &LayoutElement::layoutPriority, &LayoutElement::SetLayoutPriority)
        .Property("ignoreLayout", &LayoutElement::ignoreLayout, &LayoutElement::SetIgnoreLayout);

    using engine::LayoutGroup;
    using engine::LayoutPadding;
    // Builds the setter for one side of the padding from a pointer to that member. The group takes
    // its padding as a whole, so the setter copies the current value, changes one side and stores
    // it back. With padding 10, 10, 20, 20 (left, right, top, bottom), setting paddingTop to 5
    // stores 10, 10, 5, 20. The member pointer is captured by value because the returned lambda
    // outlives this call.
    auto padding = [](auto field) {
        return [field](LayoutGroup& g, float v) {
            LayoutPadding p = g.padding();
            p.*field = v;
            g.SetPadding(p);
        };
    };
    Class<LayoutGroup>(state, "Engine.LayoutGroup")
        .Property("paddingLeft", [](LayoutGroup& g) { return g.padding().left; }, padding(&LayoutPadding::left))
        .Property("paddingRight", [](LayoutGroup& g) { return g.padding().right; }, padding(&LayoutPadding::right))
        .Property("paddingTop", [](LayoutGroup& g) { return g.padding().top; }, padding(&LayoutPadding::top))
        .Property("paddingBottom", [](LayoutGroup& g) { return g.padding().bottom; }, padding(&LayoutPadding::bottom))
        .Method("SetPadding", [](LayoutGroup& g, float left, float right, float top, float bottom) {
            // Sets the four sides in a single SetPadding call, where assigning the four properties
            // would make four. All are floats, so a swapped pair would still compile; the order is
            // left, right, top, bottom.
            g.SetPadding({left, right, top, bottom});
        })
        .Property("childAlignment", &LayoutGroup::childAlignment, &LayoutGroup::SetChildAlignment);

    using engine::StackGroup;
    Class<StackGroup>(state, "Engine.StackGroup")
        .Property("spacing", &StackGroup::spacing, &StackGroup::SetSpacing)
        .Property("controlChildWidth", &StackGroup::controlChildWidth, &StackGroup::SetControlChildWidth)
        .Property("controlChildHeight", &StackGroup::controlChildHeight, &StackGroup::SetControlChildHeight)
        .Property("childForceExpandWidth", &StackGroup::childForceExpandWidth, &StackGroup::SetChildForceExpandWidth)
        .Property("childForceExpandHeight", &StackGroup::childForceExpandHeight, &StackGroup::SetChildForceExpandHeight)
        .Property("reverseOrder", &StackGroup::reverseOrder, &StackGroup::SetReverseOrder);
    // The two concrete stacks add no members of their own; spacing and the child switches come
    // from StackGroup, and padding and alignment from LayoutGroup.
    Class<engine::HorizontalStack>(state, "Engine.HorizontalStack");
    Class<engine::VerticalStack>(state, "Engine.VerticalStack");

    using engine::GridGroup;
    // The engine sets the constraint kind and its count together, so assigning constraint passes
    // the present count along. With a count of 3, switching to FixedRowCount keeps 3, and a script
    // may then change constraintCount separately.
    Class<GridGroup>(state, "Engine.GridGroup")
        .Property("cellSize", &GridGroup::cellSize, &GridGroup::SetCellSize)
        .Property("spacing", &GridGroup::spacing, &GridGroup::SetSpacing)
        .Property("startCorner", &GridGroup::startCorner, &GridGroup::SetStartCorner)
        .Property("startAxis", &GridGroup::startAxis, &GridGroup::SetStartAxis)
        .Property("constraint", &GridGroup::constraint,
                  [](GridGroup& g, engine::GridConstraint c) { g.SetConstraint(c, g.constraintCount()); })
        .Property("constraintCount", &GridGroup::constraintCount, &GridGroup::SetConstraintCount);

    using engine::SizeFitter;
    // Each axis has its own mode, so a height can follow the preferred size (2) while the width
    // stays unconstrained (0).
    Class<SizeFitter>(state, "Engine.SizeFitter")
        .Property("horizontalFit", &SizeFitter::horizontalFit, &SizeFitter::SetHorizontalFit)
        .Property("verticalFit", &SizeFitter::verticalFit, &SizeFitter::SetVerticalFit);
}

void BindRebuilds(LuaState& state) {
    using engine::Layout;
    // The size queries answer for one axis per call and pass the axis through Axis first, so an
    // invalid number is an error and not a size. The rectangle is handed on to Layout as it comes.
    StaticClass(state, "Engine.Layout")
        .Static("MarkForRebuild", [](RectTransform* rect) { Layout::MarkForRebuild(rect); })
        .Static("ForceRebuildImmediate", [](RectTransform* rect) { Layout::ForceRebuildImmediate(rect); })
        .Static("GetMinSize", [](RectTransform* rect, RectAxis axis) { return Layout::MinSize(rect, Axis(axis)); })
        .Static("GetPreferredSize", [](RectTransform* rect, RectAxis axis) { return Layout::PreferredSize(rect, Axis(axis)); })
        .Static("GetFlexibleSize", [](RectTransform* rect, RectAxis axis) { return Layout::FlexibleSize(rect, Axis(axis)); });
}

}  // namespace

// The entry point for the layout exports, and the one function here with external linkage; the
// helpers above are in an unnamed namespace. It registers everything on the given state, so each
// Lua state needs its own call.
void BindLayout(LuaState& state) {
    BindEnums(state);
    BindRectangles(state);
    BindComponents(state);
    BindRebuilds(state);
}

}  // namespace script
