/*
 * Queues layout rebuilds and runs them. Property setters and transform notices end in
 * MarkForRebuild, which climbs to the outermost group affected and queues it; RunRebuildPasses
 * then takes the queue, finds the roots again and rebuilds them, shallow ones first. RebuildTree
 * takes a snapshot of the tree's components and runs measure and apply for the horizontal axis,
 * then for the vertical. Everything shares one LayoutState without locks, so calls have to stay on
 * one thread and rebuilds cannot nest. Static initialisation also registers the component types
 * and their template fields.
 */
#include "engine/ui/layout_rebuild.h"

#include "engine/application.h"
#include "engine/asset_prefab.h"
#include "engine/internal.h"
#include "engine/ui/layout_element.h"
#include "engine/ui/layout_fitter.h"
#include "engine/ui/layout_group.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace engine {

SELVANE_REGISTER(LayoutElement);
SELVANE_REGISTER(LayoutGroup);
SELVANE_REGISTER(StackGroup);
SELVANE_REGISTER(HorizontalStack);
SELVANE_REGISTER(VerticalStack);
SELVANE_REGISTER(GridGroup);
SELVANE_REGISTER(SizeFitter);

namespace {

int Index(RectAxis axis) { return axis == RectAxis::Vertical ? 1 : 0; }

// The rectangle a transform is, without a cast (the registered type says it).
RectTransform* AsRect(Transform* t) { return t && t->Is<RectTransform>() ? static_cast<RectTransform*>(t) : nullptr; }
const RectTransform* AsRect(const Transform* t) {
    return t && t->Is<RectTransform>() ? static_cast<const RectTransform*>(t) : nullptr;
}

// The interface pointer is raw and points into the component, so it may be used only after the Ref
// beside it has been found alive. Storing it saves a dynamic_cast on each call of a pass.
struct ItemEntry {
    Ref<Component> component;
    LayoutItem* item;
};
struct ControllerEntry {
    Ref<Component> component;
    LayoutController* controller;
};

// One rectangle of the tree being rebuilt, with the layout components it had when the rebuild began
// (ranges of the tree's item and controller lists; self-sizing controllers first).
struct Node {
    Ref<RectTransform> rect;
    // Half-open ranges: the entries run from Begin up to, but not including, End.
    uint32_t itemsBegin, itemsEnd;
    uint32_t controllersBegin, controllersEnd;
};

// Where each rectangle of the tree is among its nodes: open addressing on the pointer.
class NodeIndex {
public:
    // The capacity is a power of two, so the mask can replace a modulo, and at least twice the
    // node count, so empty slots remain and probing ends. 20 nodes need 40 and get 64 slots.
    void Build(const std::vector<Node>& nodes) {
        size_t capacity = 16;
        while (capacity < nodes.size() * 2) capacity *= 2;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        for (size_t i = 0; i < nodes.size(); ++i) {
            const RectTransform* key = nodes[i].rect.get();
            size_t at = Hash(key);
            while (slots_[at].key && slots_[at].key != key) at = (at + 1) & mask_;
            slots_[at] = {key, static_cast<uint32_t>(i)};
        }
    }
    void Clear() { slots_.clear(); }
    // The node of `rect`, or -1.
    int64_t Find(const RectTransform* rect) const {
        if (slots_.empty() || !rect) return -1;
        // Ends at the first empty slot, which exists because Build leaves at least half of them
        // free.
        for (size_t at = Hash(rect);; at = (at + 1) & mask_) {
            if (slots_[at].key == rect) return slots_[at].node;
            if (!slots_[at].key) return -1;
        }
    }

private:
    struct Slot {
        const RectTransform* key = nullptr;
        uint32_t node = 0;
    };
    size_t Hash(const RectTransform* p) const {
        // The low bits of aligned pointers hardly differ, so they are shifted out; the
        // multiplication spreads the rest upwards, and the second shift brings mixed bits down to
        // where the mask reads.
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull >> 17) & mask_;
    }
    std::vector<Slot> slots_;
    size_t mask_ = 0;
};

struct LayoutState {
    std::vector<Ref<RectTransform>> pending;  // roots marked for the next pass
    // Instance ids of the entries in pending, for a quick duplicate test. The two have to change
    // together: an id left behind without its entry would make AddPending ignore that root.
    std::unordered_set<int32_t> pendingIds;
    // True for a whole pass or forced rebuild, whereas inTree is true only while the passes of one
    // tree run.
    bool rebuilding = false;
    bool warnedUnsettled = false;
    // The tree being rebuilt (one at a time: rebuilds never nest), kept between rebuilds for its memory.
    const RectTransform* root = nullptr;
    // Tells RectChanged and SizesAlong that index, nodes and items describe a live tree.
    bool inTree = false;
    std::vector<Node> nodes;
    std::vector<ItemEntry> items;
    std::vector<ControllerEntry> controllers;
    // Scratch lists for Collect. children serves as a stack shared by all levels of the recursion:
    // a level appends its own entries and cuts the list back to where it began.
    std::vector<ControllerEntry> placers;
    std::vector<RectTransform*> children;
    NodeIndex index;
};

LayoutState& State() {
    static auto* state = new LayoutState;  // outlives the objects whose destruction notifies it
    return *state;
}

// Accepts null, so the result of Ref::get() can be passed straight in.
bool Usable(const Component* c) { return c && c->IsAlive() && c->isActiveAndEnabled(); }

bool Active(const RectTransform* rect) {
    return rect && rect->IsAlive() && rect->sceneObject() && rect->sceneObject()->activeInHierarchy();
}

RectTransform* ParentRect(const RectTransform* rect) { return AsRect(rect->parent()); }

// Calls f(component) for every component of the object but its transform, until f returns true.
template <class F>
bool AnyComponent(const SceneObject* o, F&& f) {
    // The count is read once, so f must not add or remove components of this object.
    int n = o->componentCount();
    for (int i = 1; i < n; ++i) {
        if (f(o->GetComponentAt(i))) return true;
    }
    return false;
}

// A disabled group does not count, so switching one off makes its children roots of their own.
bool HasChildPlacer(const RectTransform* rect) {
    if (!Active(rect)) return false;
    return AnyComponent(rect->sceneObject(), [](Component* c) {
        auto* controller = dynamic_cast<LayoutController*>(c);
        return controller && Usable(c) && controller->PlacesChildren();
    });
}

// Unlike HasChildPlacer, this also accepts a fitter, which is enough to make a rectangle worth
// rebuilding.
bool HasController(const RectTransform* rect) {
    if (!Active(rect)) return false;
    return AnyComponent(rect->sceneObject(), [](Component* c) { return dynamic_cast<LayoutController*>(c) && Usable(c); });
}

// Climbs as long as the parent places its children, since a size change below may move everything
// up to there. A text in a stack inside another stack, on a plain panel, yields the outer stack.
// An ignored rectangle ends the climb, because the group above does not count it. The result may
// have no controller at all; callers check that.
RectTransform* FindRoot(RectTransform* rect) {
    RectTransform* root = rect;
    while (!Layout::IsIgnored(root)) {
        RectTransform* parent = ParentRect(root);
        if (!parent || !HasChildPlacer(parent)) break;
        root = parent;
    }
    return root;
}

// Counts ancestors: 0 for a transform without a parent.
int Depth(const Transform* t) {
    int depth = 0;
    for (const Transform* p = t->parent(); p; p = p->parent()) ++depth;
    return depth;
}

void AddPending(RectTransform* root) {
    LayoutState& s = State();
    if (s.pendingIds.insert(root->GetInstanceID()).second) s.pending.emplace_back(root);
}

// Leaves at once when the root was not marked; otherwise the same sweep also drops entries whose
// rectangle has been destroyed.
void RemovePending(const RectTransform* root) {
    LayoutState& s = State();
    if (s.pendingIds.erase(root->GetInstanceID()) == 0) return;
    std::erase_if(s.pending, [root](const Ref<RectTransform>& r) { return r.get() == root || !r; });
}

// Appends the layout children of `rect` (Layout::LayoutChildren) to `out`.
void AppendLayoutChildren(const RectTransform* rect, std::vector<RectTransform*>& out) {
    int n = rect->childCount();
    for (int i = 0; i < n; ++i) {
        RectTransform* child = AsRect(rect->GetChild(i));
        if (child && child->sceneObject()->activeInHierarchy() && !Layout::IsIgnored(child)) out.push_back(child);
    }
}

// Stores a rectangle's node before those of its children. Walking the nodes forwards therefore
// meets parents first, as the apply passes need, and walking backwards meets children first, as
// the measures need.
void Collect(RectTransform* rect, LayoutState& s) {
    size_t at = s.nodes.size();
    Node node{Ref<RectTransform>(rect), static_cast<uint32_t>(s.items.size()), 0, static_cast<uint32_t>(s.controllers.size()), 0};
    bool placesChildren = false;
    size_t placersFrom = s.placers.size();
    AnyComponent(rect->sceneObject(), [&](Component* c) {
        if (!Usable(c)) return false;
        if (auto* item = dynamic_cast<LayoutItem*>(c)) s.items.push_back({Ref<Component>(c), item});
        if (auto* controller = dynamic_cast<LayoutController*>(c)) {
            if (controller->PlacesChildren()) {
                placesChildren = true;
                s.placers.push_back({Ref<Component>(c), controller});
            } else {
                s.controllers.push_back({Ref<Component>(c), controller});
            }
        }
        return false;
    });
    // Placers go behind the self-sizing controllers of the same object, so a fitter has set the
    // rectangle before the group divides it among the children.
    for (size_t i = placersFrom; i < s.placers.size(); ++i) s.controllers.push_back(std::move(s.placers[i]));
    s.placers.resize(placersFrom);
    node.itemsEnd = static_cast<uint32_t>(s.items.size());
    node.controllersEnd = static_cast<uint32_t>(s.controllers.size());
    s.nodes.push_back(std::move(node));
    (void)at;
    // Without a placer the children do not depend on this rectangle's layout; groups further down
    // are roots of their own.
    if (!placesChildren) return;
    size_t from = s.children.size();
    AppendLayoutChildren(rect, s.children);
    size_t to = s.children.size();
    // Walks by index because the recursion appends to the same vector and may reallocate it, which
    // would invalidate iterators.
    for (size_t i = from; i < to; ++i) Collect(s.children[i], s);
    s.children.resize(from);
}

// Checks the component again at call time, since an earlier call in the same rebuild may have
// destroyed or disabled it. An exception is logged with the component's description and goes no
// further, so one failing component does not stop the layout of the others.
template <class F>
void Guarded(const Ref<Component>& component, const char* what, F&& f) {
    Component* c = component.get();
    if (!Usable(c)) return;
    try {
        f();
    } catch (const std::exception& e) {
        Debug::LogException(e.what(), std::string(e.what()) + "\n  in " + what + " of " + detail::Lifecycle::Describe(c));
    } catch (...) {
        Debug::LogException("unknown exception",
                            std::string("unknown exception\n  in ") + what + " of " + detail::Lifecycle::Describe(c));
    }
}

// Expects an active rectangle and no other tree in progress, because it overwrites the shared
// lists.
void RebuildTree(RectTransform* root) {
    LayoutState& s = State();
    s.nodes.clear();
    s.items.clear();
    s.controllers.clear();
    s.children.clear();
    Collect(root, s);
    // Needs the finished node list. From here on, size changes inside the tree are recognised as
    // the rebuild's own.
    s.index.Build(s.nodes);
    s.root = root;
    s.inTree = true;
    // A destructor does the clean-up, so the tree state ends on any way out. If inTree stayed set,
    // later changes to these rectangles would be taken for rebuild results and never marked.
    struct Reset {
        ~Reset() {
            LayoutState& st = State();
            st.root = nullptr;
            st.inTree = false;
            st.index.Clear();
            // Let go of the references now; the vectors keep their memory for the next rebuild.
            st.nodes.clear();
            st.items.clear();
            st.controllers.clear();
        }
    } reset;

    // Measures run children first: the nodes are in depth-first order, so backwards.
    auto measure = [&s](bool horizontal) {
        // The test compares before it decrements, so the unsigned index covers the last node down
        // to node 0 and stops without wrapping.
        for (size_t i = s.nodes.size(); i-- > 0;) {
            for (uint32_t k = s.nodes[i].itemsBegin; k < s.nodes[i].itemsEnd; ++k) {
                const ItemEntry& e = s.items[k];
                if (horizontal) Guarded(e.component, "MeasureHorizontal", [&e] { e.item->MeasureHorizontal(); });
                else Guarded(e.component, "MeasureVertical", [&e] { e.item->MeasureVertical(); });
            }
        }
    };
    auto apply = [&s](bool horizontal) {
        for (size_t i = 0; i < s.nodes.size(); ++i) {
            // An earlier controller may have destroyed this rectangle; its controllers are then
            // skipped.
            if (!s.nodes[i].rect) continue;
            for (uint32_t k = s.nodes[i].controllersBegin; k < s.nodes[i].controllersEnd; ++k) {
                const ControllerEntry& e = s.controllers[k];
                if (horizontal) Guarded(e.component, "ApplyHorizontal", [&e] { e.controller->ApplyHorizontal(); });
                else Guarded(e.component, "ApplyVertical", [&e] { e.controller->ApplyVertical(); });
            }
        }
    };
    // The order matters: a width needs the children's widths measured first, and a height may
    // depend on the final width, as with wrapped text or a flexible grid. Measuring both axes
    // before applying would give heights for the old widths.
    measure(true);
    apply(true);
    measure(false);
    apply(false);
}

// While this is alive, RunRebuildPasses returns at once and ForceRebuildImmediate only marks. It
// is a plain flag rather than a counter, so scopes must not nest: the inner one would clear it too
// early.
struct RebuildingScope {
    RebuildingScope() { State().rebuilding = true; }
    ~RebuildingScope() { State().rebuilding = false; }
};

// A rectangle's rect() changed: decide what it marks.
void RectChanged(RectTransform* rect) {
    LayoutState& s = State();
    if (s.inTree && s.index.Find(rect) >= 0) {
        // The rebuild's own result. Only the root's size matters to a group above it.
        if (rect == s.root && !Layout::IsIgnored(rect)) {
            // Comes into play when ForceRebuildImmediate starts at a rectangle inside a larger
            // group: the group above was not part of this tree and has to place its children again
            // for the new size.
            RectTransform* parent = ParentRect(rect);
            if (parent && HasChildPlacer(parent)) Layout::MarkForRebuild(parent);
        }
        return;
    }
    // Also reached during a rebuild for rectangles without a node, such as ignored children; their
    // marks go into the queue for later.
    Layout::MarkForRebuild(rect);
}

// Each field pairs a getter that writes JSON with a setter that reads it. The setters go through
// the components' public ones, so template values get the same range checks and rebuild marks as
// calls from code.
void RegisterTemplateFields() {
    using F = ComponentFields;
    using J = nlohmann::json;
    auto number = [](const J& v) {
        if (!v.is_number()) throw std::invalid_argument("expected a number");
        return v.get<float>();
    };
    // Stricter than number: 3 passes, but 3.0 is stored as a floating-point value and is rejected.
    auto integer = [](const J& v) {
        if (!v.is_number_integer()) throw std::invalid_argument("expected a whole number");
        return v.get<int>();
    };
    auto flag = [](const J& v) {
        if (!v.is_boolean()) throw std::invalid_argument("expected true or false");
        return v.get<bool>();
    };
    // Captures number by value, as the field setters below do with their helpers, because they are
    // called after this function has returned.
    auto vec2 = [number](const J& v) {
        if (!v.is_array() || v.size() != 2) throw std::invalid_argument("expected 2 numbers");
        return glm::vec2(number(v[0]), number(v[1]));
    };

    using E = LayoutElement;
    F::Register<E>("minWidth", [](const E& e) { return J(e.minWidth()); }, [number](E& e, const J& v) { e.SetMinWidth(number(v)); });
    F::Register<E>("minHeight", [](const E& e) { return J(e.minHeight()); }, [number](E& e, const J& v) { e.SetMinHeight(number(v)); });
    F::Register<E>("preferredWidth", [](const E& e) { return J(e.preferredWidth()); },
                   [number](E& e, const J& v) { e.SetPreferredWidth(number(v)); });
    F::Register<E>("preferredHeight", [](const E& e) { return J(e.preferredHeight()); },
                   [number](E& e, const J& v) { e.SetPreferredHeight(number(v)); });
    F::Register<E>("flexibleWidth", [](const E& e) { return J(e.flexibleWidth()); },
                   [number](E& e, const J& v) { e.SetFlexibleWidth(number(v)); });
    F::Register<E>("flexibleHeight", [](const E& e) { return J(e.flexibleHeight()); },
                   [number](E& e, const J& v) { e.SetFlexibleHeight(number(v)); });
    F::Register<E>("layoutPriority", [](const E& e) { return J(e.layoutPriority()); },
                   [integer](E& e, const J& v) { e.SetLayoutPriority(integer(v)); });
    F::Register<E>("ignoreLayout", [](const E& e) { return J(e.ignoreLayout()); },
                   [flag](E& e, const J& v) { e.SetIgnoreLayout(flag(v)); });

    using G = LayoutGroup;
    // Reading and writing use the same order, left, right, top, bottom, which is also the member
    // order of LayoutPadding.
    F::Register<G>(
        "padding", [](const G& g) { return J::array({g.padding().left, g.padding().right, g.padding().top, g.padding().bottom}); },
        [number](G& g, const J& v) {
            if (!v.is_array() || v.size() != 4) throw std::invalid_argument("expected 4 numbers: left, right, top, bottom");
            g.SetPadding({number(v[0]), number(v[1]), number(v[2]), number(v[3])});
        });
    // Enums travel as whole numbers. The cast itself checks nothing; a value such as 9 is turned
    // down by SetChildAlignment.
    F::Register<G>("childAlignment", [](const G& g) { return J(static_cast<int>(g.childAlignment())); },
                   [integer](G& g, const J& v) { g.SetChildAlignment(static_cast<ChildAlignment>(integer(v))); });

    using S = StackGroup;
    F::Register<S>("spacing", [](const S& g) { return J(g.spacing()); }, [number](S& g, const J& v) { g.SetSpacing(number(v)); });
    F::Register<S>("controlChildWidth", [](const S& g) { return J(g.controlChildWidth()); },
                   [flag](S& g, const J& v) { g.SetControlChildWidth(flag(v)); });
    F::Register<S>("controlChildHeight", [](const S& g) { return J(g.controlChildHeight()); },
                   [flag](S& g, const J& v) { g.SetControlChildHeight(flag(v)); });
    F::Register<S>("childForceExpandWidth", [](const S& g) { return J(g.childForceExpandWidth()); },
                   [flag](S& g, const J& v) { g.SetChildForceExpandWidth(flag(v)); });
    F::Register<S>("childForceExpandHeight", [](const S& g) { return J(g.childForceExpandHeight()); },
                   [flag](S& g, const J& v) { g.SetChildForceExpandHeight(flag(v)); });
    F::Register<S>("reverseOrder", [](const S& g) { return J(g.reverseOrder()); },
                   [flag](S& g, const J& v) { g.SetReverseOrder(flag(v)); });

    using R = GridGroup;
    F::Register<R>("cellSize", [](const R& g) { return J::array({g.cellSize().x, g.cellSize().y}); },
                   [vec2](R& g, const J& v) { g.SetCellSize(vec2(v)); });
    // A grid's spacing is a pair, one value per axis, while a stack's field of the same name is a
    // single number.
    F::Register<R>("spacing", [](const R& g) { return J::array({g.spacing().x, g.spacing().y}); },
                   [vec2](R& g, const J& v) { g.SetSpacing(vec2(v)); });
    F::Register<R>("startCorner", [](const R& g) { return J(static_cast<int>(g.startCorner())); },
                   [integer](R& g, const J& v) { g.SetStartCorner(static_cast<GridCorner>(integer(v))); });
    F::Register<R>("startAxis", [](const R& g) { return J(static_cast<int>(g.startAxis())); },
                   [integer](R& g, const J& v) { g.SetStartAxis(static_cast<RectAxis>(integer(v))); });
    // Passes the present count along, because SetConstraint would otherwise fall back to its
    // default of 1. This way constraint and constraintCount can be set in either order.
    F::Register<R>("constraint", [](const R& g) { return J(static_cast<int>(g.constraint())); },
                   [integer](R& g, const J& v) { g.SetConstraint(static_cast<GridConstraint>(integer(v)), g.constraintCount()); });
    F::Register<R>("constraintCount", [](const R& g) { return J(g.constraintCount()); },
                   [integer](R& g, const J& v) { g.SetConstraintCount(integer(v)); });

    using Z = SizeFitter;
    F::Register<Z>("horizontalFit", [](const Z& f) { return J(static_cast<int>(f.horizontalFit())); },
                   [integer](Z& f, const J& v) { f.SetHorizontalFit(static_cast<FitMode>(integer(v))); });
    F::Register<Z>("verticalFit", [](const Z& f) { return J(static_cast<int>(f.verticalFit())); },
                   [integer](Z& f, const J& v) { f.SetVerticalFit(static_cast<FitMode>(integer(v))); });
}

// Templates can carry layout components from the start: the fields are there before any is made.
const bool templateFieldsRegistered = (RegisterTemplateFields(), true);

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Queries

LayoutSizes Layout::SizesAlong(const RectTransform* rect, RectAxis axis) {
    // An inactive or missing rectangle gets the default sizes.
    LayoutSizes out;
    if (!Active(rect)) return out;
    bool vertical = axis == RectAxis::Vertical;
    struct Pick {
        float value = 0.0f;
        int priority = 0;
        bool given = false;
        void Offer(float v, int p) {
            if (!(v >= 0.0f)) return;  // unset (negative) or NaN
            // The three values are decided separately, so an item that gives only a min leaves
            // preferred to the others. Preferred 80 at priority 0 against 50 at priority 1 yields
            // 50; at equal priority the larger, 80, wins. Zero counts as given.
            if (!given || p > priority || (p == priority && v > value)) {
                value = v;
                priority = p;
                given = true;
            }
        }
    } min, preferred, flexible;
    auto offer = [&](const LayoutItem* item) {
        int p = item->layoutPriority();
        min.Offer(vertical ? item->minHeight() : item->minWidth(), p);
        preferred.Offer(vertical ? item->preferredHeight() : item->preferredWidth(), p);
        flexible.Offer(vertical ? item->flexibleHeight() : item->flexibleWidth(), p);
    };
    LayoutState& s = State();
    // Inside the tree being rebuilt the collected items are used, which saves scanning the
    // object's components. A component added since the rebuild began is not counted until the next
    // one; one disabled since then is skipped.
    int64_t node = s.inTree ? s.index.Find(rect) : -1;
    if (node >= 0) {
        const Node& n = s.nodes[static_cast<size_t>(node)];
        for (uint32_t k = n.itemsBegin; k < n.itemsEnd; ++k) {
            if (Usable(s.items[k].component.get())) offer(s.items[k].item);
        }
    } else {
        AnyComponent(rect->sceneObject(), [&](Component* c) {
            auto* item = dynamic_cast<LayoutItem*>(c);
            if (item && Usable(c)) offer(item);
            return false;
        });
    }
    out.min = min.value;
    // A min of 100 with a preferred of 60 reports 100. StackGroup::Place relies on preferred not
    // being below min when it interpolates between them.
    out.preferred = std::max(preferred.value, out.min);
    out.flexible = flexible.value;
    return out;
}

// Null or a destroyed rectangle gives an empty list.
std::vector<RectTransform*> Layout::LayoutChildren(const RectTransform* rect) {
    std::vector<RectTransform*> out;
    if (rect && rect->IsAlive()) AppendLayoutChildren(rect, out);
    return out;
}

// A disabled LayoutElement does not count, so its rectangle takes part in layout again.
bool Layout::IsIgnored(const RectTransform* rect) {
    if (!rect || !rect->IsAlive() || !rect->sceneObject()) return false;
    return AnyComponent(rect->sceneObject(), [](Component* c) {
        return c->Is<LayoutElement>() && Usable(c) && static_cast<LayoutElement*>(c)->ignoreLayout();
    });
}

void Layout::SetChildAlongAxis(RectTransform* child, RectAxis axis, float position, float size) {
    if (!child || !child->IsAlive()) return;
    // Each write may notify components that destroy the child.
    Ref<RectTransform> alive(child);
    int a = Index(axis);
    // Positions count from the left or top edge, while anchors run upwards, so the top edge is
    // anchor 1 on the vertical axis.
    float edge = a == 0 ? 0.0f : 1.0f;
    glm::vec2 anchorMin = child->anchorMin();
    anchorMin[a] = edge;
    child->SetAnchorMin(anchorMin);
    if (!alive) return;
    glm::vec2 anchorMax = child->anchorMax();
    anchorMax[a] = edge;
    child->SetAnchorMax(anchorMax);
    if (!alive) return;
    // With both anchors on the same edge the parent's size adds nothing, so the size delta is the
    // size itself. The vector is read afresh before each write, which keeps what a notice handler
    // may have set on the other axis.
    glm::vec2 delta = child->sizeDelta();
    delta[a] = size;
    child->SetSizeDelta(delta);
    if (!alive) return;
    glm::vec2 anchored = child->anchoredPosition();
    float pivot = child->pivot()[a];
    // The anchored position is where the pivot sits relative to the anchor. For position 10, size
    // 40 and pivot 0.5 that is 10 + 20 = 30 from the left, or -10 - 20 = -30 from the top, as y
    // points up.
    anchored[a] = a == 0 ? position + size * pivot : -position - size * (1.0f - pivot);
    child->SetAnchoredPosition(anchored);
}

// ---------------------------------------------------------------------------------------------------
// Scheduling

bool Layout::IsRebuilding() { return State().rebuilding; }

// Safe to call often: a root is queued once, and a root without a controller is left out because a
// rebuild would have nothing to run there.
void Layout::MarkForRebuild(RectTransform* rect) {
    if (!Active(rect)) return;
    RectTransform* root = FindRoot(rect);
    if (HasController(root)) AddPending(root);
}

void Layout::ForceRebuildImmediate(RectTransform* rect) {
    if (!Active(rect)) return;
    // The tree lists are shared and in use during a rebuild, so the request becomes a mark and is
    // served later.
    if (State().rebuilding) {
        MarkForRebuild(rect);
        return;
    }
    RebuildingScope scope;
    // A rectangle that is its own root is up to date after this; marks made meanwhile still count.
    if (FindRoot(rect) == rect) RemovePending(rect);
    // Starts at rect even when its root lies higher. In that case the root's own mark, if there is
    // one, stays queued.
    RebuildTree(rect);
}

void Layout::RunRebuildPasses() {
    LayoutState& s = State();
    if (s.rebuilding) return;
    for (int pass = 0; pass < kMaxPasses && !s.pending.empty(); ++pass) {
        // Takes the whole queue, so marks made while this pass runs collect in an empty one and
        // lead to another pass.
        std::vector<Ref<RectTransform>> marks = std::move(s.pending);
        s.pending.clear();
        s.pendingIds.clear();
        // The hierarchy may have changed since the marks: find each root again.
        struct Root {
            int depth;
            Ref<RectTransform> rect;
        };
        std::vector<Root> roots;
        // Marks made separately can lead to the same root once the hierarchy has changed; it is
        // rebuilt once per pass.
        std::unordered_set<const RectTransform*> seen;
        for (const auto& mark : marks) {
            RectTransform* r = mark.get();
            if (!Active(r)) continue;
            r = FindRoot(r);
            if (!HasController(r) || !seen.insert(r).second) continue;
            roots.push_back({Depth(r), Ref<RectTransform>(r)});
        }
        // Shallow roots go first, because an outer tree may resize rectangles that a deeper root
        // depends on. Equal depths keep the order in which they were marked.
        std::stable_sort(roots.begin(), roots.end(), [](const Root& a, const Root& b) { return a.depth < b.depth; });
        RebuildingScope scope;
        for (const Root& root : roots) {
            RectTransform* r = root.rect.get();
            // Rebuilding an earlier tree may have destroyed or deactivated this root.
            if (!Active(r)) continue;
            // A root marked again by an earlier tree of this pass is rebuilt now, with that change.
            RemovePending(r);
            RebuildTree(r);
        }
    }
    // The flag limits the warning to one per unsettled stretch; it is armed again once a run ends
    // with an empty queue. Marks left over stay queued.
    if (s.pending.empty()) {
        s.warnedUnsettled = false;
    } else if (!s.warnedUnsettled) {
        s.warnedUnsettled = true;
        Debug::LogWarning("UI layout still changing after " + std::to_string(kMaxPasses) +
                          " rebuild passes; the remaining rebuilds wait for the next frame");
    }
}

// ---------------------------------------------------------------------------------------------------
// Marks from the transforms' notices (engine/ui/layout_notices.cpp)

namespace detail {

void LayoutRectChanged(RectTransform* rect) { RectChanged(rect); }

// If the parent places no children, its layout does not depend on which ones it has, so nothing is
// marked.
void LayoutChildrenChanged(Transform* parent) {
    RectTransform* rect = AsRect(parent);
    if (rect && HasChildPlacer(rect)) Layout::MarkForRebuild(rect);
}

void RunUiRebuildPhase() {
    Layout::RunRebuildPasses();
    // The graphics' mesh rebuilds follow here, after layout has settled the rectangles.
}

// Clears the queue together with its ids and arms the warning again. The tree lists need no reset
// here, as RebuildTree clears them when it ends.
void ResetLayoutForTests() {
    LayoutState& s = State();
    s.pending.clear();
    s.pendingIds.clear();
    s.warnedUnsettled = false;
}

}  // namespace detail

}  // namespace engine
