/*
 * Keeps objects aligned with the main camera in the late phase. One component copies the camera's
 * position and rotation to its own transform; the other lays child tiles on a fixed grid along x
 * and keeps the camera's tile and its two neighbours covered, taking tiles from a pool and giving
 * back those left behind. Both look up the camera lazily, try again on later frames while setup
 * fails, and remember the last copied pose to skip needless writes. An unset marker in that
 * remembered pose forces the next copy.
 */
#include "scene/camera_follow_movement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/application.h"
#include "engine/asset_prefab.h"
#include "engine/math.h"
#include "engine/render/render_pass.h"

namespace Game {

SELVANE_REGISTER(FollowCameraMovement);
SELVANE_REGISTER(TileFollowCameraMovement);

namespace {

// The remembered values carry the unset x until the first copy, and the marker must never compare
// equal: an approximate rotation test alone would take a huge x for a match.
bool SamePosition(const glm::vec3& last, const glm::vec3& p) { return last.x != kUnsetX && engine::ApproxEqual(last, p); }
bool SameRotation(const glm::quat& last, const glm::quat& q) { return last.x != kUnsetX && engine::ApproxEqual(last, q); }

// Both references are written only when the object is found, so a failed search leaves the
// caller's old ones in place. The object may lack a Camera component; the callers here go by the
// transform alone.
engine::SceneObject* FindMainCamera(engine::Ref<engine::Camera>& camera, engine::Ref<engine::Transform>& trs) {
    engine::SceneObject* main = engine::SceneObject::Find("MainCamera");
    if (!main) return nullptr;
    camera = engine::Ref<engine::Camera>(main->GetComponent<engine::Camera>());
    trs = engine::Ref<engine::Transform>(main->transform());
    return main;
}

// A copy of a live tile under `parent`, named "<name>(Clone)": the object's settings and local
// placement, its mesh and renderers (materials, sorting order, property block), the registered fields
// of its other components, and its children the same way.
engine::SceneObject* CopyObject(const engine::SceneObject& from, engine::Transform* parent, const std::string& name) {
    engine::SceneObject* to = engine::SceneObject::Create(name, parent);
    // The copy stays inactive while its components and children are filled in, and takes over the
    // source's own active flag as the last step.
    to->SetActive(false);
    to->SetTag(from.tag());
    to->SetLayer(from.layer());
    const engine::Transform* ft = from.transform();
    engine::Transform* tt = to->transform();
    tt->SetLocalPosition(ft->localPosition());
    tt->SetLocalRotation(ft->localRotation());
    tt->SetLocalScale(ft->localScale());
    // Starts at 1 and so passes over the component at index 0; the transform's values have already
    // been copied above.
    for (int i = 1; i < from.componentCount(); ++i) {
        const engine::Component* c = from.GetComponentAt(i);
        const engine::TypeInfo& type = c->GetType();
        // A type without a factory cannot be created from its type info, so the copy goes without
        // that component.
        if (!type.factory) continue;
        engine::Component* copy = nullptr;
        try {
            copy = to->AddComponent(type);
        } catch (const std::exception& e) {
            // A component that cannot be added is logged and left out, and the rest of the tile is
            // still copied. A field that fails further down is handled the same way.
            engine::Debug::LogError("TileFollowCameraMovement: cannot copy " + type.fullName + ": " + e.what());
            continue;
        }
        // The mesh and the materials are shared with the tile as they are. The template fields of a
        // filter and a renderer (a built-in mesh by name, a new material by shader) describe the same
        // values and would replace them, so they are not copied again below.
        std::vector<engine::ComponentFields::Field> copiedAbove;
        if (auto* filter = dynamic_cast<const engine::MeshFilter*>(c)) {
            // The static_cast relies on copy having been created from the type info of c, which
            // the dynamic_cast has just shown to be a mesh filter. The renderer branch rests on
            // the same rule.
            static_cast<engine::MeshFilter*>(copy)->SetSharedMesh(filter->sharedMesh());
            copiedAbove = engine::ComponentFields::FieldsOf(engine::MeshFilter::StaticType());
        }
        if (auto* renderer = dynamic_cast<const engine::Renderer*>(c)) {
            auto* r = static_cast<engine::Renderer*>(copy);
            r->SetSharedMaterials(renderer->sharedMaterials());
            r->SetSortingOrder(renderer->sortingOrder());
            engine::MaterialPropertyBlock block;
            renderer->GetPropertyBlock(block);
            if (!block.isEmpty()) r->SetPropertyBlock(block);
            copiedAbove = engine::ComponentFields::FieldsOf(engine::Renderer::StaticType());
        }
        for (const auto& field : engine::ComponentFields::FieldsOf(type)) {
            if (std::any_of(copiedAbove.begin(), copiedAbove.end(), [&](const auto& f) { return f.name == field.name; }))
                continue;
            try {
                field.set(*copy, field.get(*c));
            } catch (const std::exception& e) {
                engine::Debug::LogError("TileFollowCameraMovement: field " + type.fullName + "." + field.name + ": " + e.what());
            }
        }
    }
    // The copy hangs under the given parent and not under the source, so the source's child list
    // does not grow during this loop. Children keep their plain names; the "(Clone)" suffix is put
    // on the top object by the caller.
    for (int i = 0; i < ft->childCount(); ++i) {
        if (const engine::SceneObject* child = ft->GetChild(i)->sceneObject()) {
            CopyObject(*child, tt, child->name());
        }
    }
    to->SetActive(from.activeSelf());
    return to;
}

}  // namespace

bool FollowCameraMovement::Initialise() {
    if (!FindMainCamera(_targetCamera, _targetCameraTransform)) return false;
    _currentTransform = engine::Ref<engine::Transform>(transform());
    _valid = true;
    return true;
}

void FollowCameraMovement::LatePhase() {
    // Also covers a camera that was destroyed after setup: the lookup then runs again each late
    // phase until a main camera is found.
    if (!_valid || !_targetCameraTransform) {
        _valid = false;
        if (!Initialise()) return;
    }
    engine::Transform* camera = _targetCameraTransform.get();
    const glm::vec3 pos = camera->position();
    if (!xRange.Contains(pos.x)) {
        // Forgetting the last pose makes the first frame back in range copy it again, even if the
        // camera returns to exactly the same place. Setting x is enough, since the comparison
        // checks x for the marker.
        _lastSyncPos.x = kUnsetX;
        _lastSyncRotation.x = kUnsetX;
        return;
    }
    engine::Transform* own = _currentTransform.get();
    if (!own) return;
    if (!SamePosition(_lastSyncPos, pos)) {
        own->SetPosition(pos);
        _lastSyncPos = pos;
    }
    const glm::quat rot = camera->rotation();
    if (!SameRotation(_lastSyncRotation, rot)) {
        own->SetRotation(rot);
        _lastSyncRotation = rot;
    }
}

void FollowCameraMovement::OnDestroy() {
    _targetCamera = nullptr;
    _targetCameraTransform = nullptr;
}

TileFollowCameraMovement::Movement::Movement(engine::SceneObject* object)
    : transform(object ? object->transform() : nullptr) {}

// Parks the tile far away along x and keeps its y and z; its active flag is not touched. The index
// is cleared so that the tile no longer counts as covering a grid position.
void TileFollowCameraMovement::Movement::Recycle() {
    tileIndex = kUnsetIndex;
    if (engine::Transform* t = transform.get()) {
        glm::vec3 p = t->position();
        p.x = kUnsetX;
        t->SetPosition(p);
    }
}

bool TileFollowCameraMovement::TileIndexOf(float x, float rangeMin, float width, int& index) {
    // Written as a negated comparison so that NaN is refused along with zero and negative widths.
    // On failure index is left as it was.
    if (!(width > 0.0f) || !std::isfinite(width)) return false;
    const int32_t c = engine::ToIntGuarded(static_cast<double>((x - rangeMin) / width), 0);
    // Leaves room for the neighbours: AssignTiles computes c - 1 and c + 1, which would overflow
    // an int at either end of its range.
    index = std::clamp(c, INT32_MIN + 2, INT32_MAX - 1);
    return true;
}

bool TileFollowCameraMovement::Initialise() {
    if (!FindMainCamera(_targetCamera, _targetCameraTransform)) return false;
    if (!(tileWidth > 0.0f) || !std::isfinite(tileWidth)) {
        // Setup is tried again every late phase while it fails, so the flag limits this to one
        // message until the width is valid again. The missing-child message below works the same
        // way.
        if (!_reportedWidth) engine::Debug::LogError("TileFollowCameraMovement: the tile width must be above 0, it is " + std::to_string(tileWidth));
        _reportedWidth = true;
        return false;
    }
    _reportedWidth = false;
    engine::Transform* own = transform();
    if (own->childCount() == 0) {
        if (!_reportedNoChild) engine::Debug::LogError("At least need a child.");
        _reportedNoChild = true;
        return false;
    }
    _reportedNoChild = false;

    // The left edge becomes the origin of the tile numbering. With a width of 10, a count of 3 and
    // this object at x 0, half is 15 and the range runs from -15 to 15. The numbering is not
    // limited to the count: a camera in tile 0 already needs tile -1.
    const float half = tileWidth * static_cast<float>(tileCount) / 2.0f;
    const float x = own->position().x;
    _tileRange = {x - half, x + half};

    // Read anew every time (after running out too): a child stays in the list it was in, once, so a
    // tile already shown is not handed out a second time; destroyed tiles drop out.
    std::vector<Movement> shown;
    for (const Movement& m : _usingMovementList) {
        if (m.transform && m.transform->parent() == own) shown.push_back(m);
    }
    _usingMovementList = std::move(shown);
    _poolMovementList.clear();
    for (int i = 0; i < own->childCount(); ++i) {
        engine::Transform* child = own->GetChild(i);
        bool inUse = false;
        for (const Movement& m : _usingMovementList) inUse = inUse || m.transform.get() == child;
        if (!inUse) _poolMovementList.emplace_back(child->sceneObject());
    }
    const engine::SceneObject* first = own->GetChild(0)->sceneObject();
    // Counted before the loop because every copy adds a child. With more children than
    // PoolMovementCount the result is negative, the loop does not run, and the extra children
    // simply stay in the pool.
    const int copies = PoolMovementCount - own->childCount();
    for (int i = 0; i < copies; ++i) {
        _poolMovementList.emplace_back(CopyObject(*first, own, first->name() + "(Clone)"));
    }
    // No tile number is current now, so the late phase that called this goes on to assign tiles in
    // the same frame.
    _currentTileIndex = kUnsetIndex;
    _valid = true;
    return true;
}

// Brings the shown tiles to c - 1, c and c + 1. When the camera goes from tile 4 to 5, tile 3 is
// two away and returns to the pool, 4 and 5 stay where they are, and a pooled tile becomes 6.
// Returns false when the pool runs out.
bool TileFollowCameraMovement::AssignTiles(int c) {
    // Runs backwards so that erasing an entry does not shift those still to be visited.
    for (size_t i = _usingMovementList.size(); i-- > 0;) {
        Movement& m = _usingMovementList[i];
        // Widened to long long because the difference of two far apart indices can exceed an int.
        if (std::llabs(static_cast<long long>(m.tileIndex) - c) > 1 || !m.transform) {
            m.Recycle();
            // A destroyed tile is not pooled again. The push copies the entry and has to come
            // before the erase, which ends the use of m.
            if (m.transform) _poolMovementList.push_back(m);
            _usingMovementList.erase(_usingMovementList.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    for (int index : {c - 1, c, c + 1}) {
        bool has = false;
        for (const Movement& m : _usingMovementList) has = has || m.tileIndex == index;
        if (has) continue;
        while (!_poolMovementList.empty() && !_poolMovementList.back().transform) _poolMovementList.pop_back();
        if (_poolMovementList.empty()) {
            if (!_reportedShortage) engine::Debug::LogError("poolIndex is less than 0.");
            _reportedShortage = true;
            // Makes the next late phase run Initialise, which rebuilds the pool from the children.
            // Tiles handed out before the shortage stay in use.
            _valid = false;
            return false;
        }
        // Copied out first, since pop_back destroys the entry.
        Movement m = _poolMovementList.back();
        _poolMovementList.pop_back();
        m.tileIndex = index;
        _usingMovementList.push_back(m);
    }
    _reportedShortage = false;
    return true;
}

void TileFollowCameraMovement::LatePhase() {
    if (!_valid || !_targetCameraTransform) {
        _valid = false;
        if (!Initialise()) return;
    }
    engine::Transform* camera = _targetCameraTransform.get();
    const glm::vec3 pos = camera->position();
    if (!xRange.Contains(pos.x)) {
        ForceSync();
        return;
    }
    int c = 0;
    if (!TileIndexOf(pos.x, _tileRange.min, tileWidth, c)) {
        // The width can change after setup; an unusable one sends the next late phase back through
        // Initialise, which reports it.
        _valid = false;
        return;
    }
    if (c != _currentTileIndex) {
        _currentTileIndex = c;
        const bool complete = AssignTiles(c);
        // Tiles newly shown take the camera's place and rotation this frame, even when the camera
        // neither moved nor turned since the last copy.
        ForceSync();
        // Forgets the tile number after a shortage so that the assignment is tried again even if
        // the camera stays in the same tile.
        if (!complete) _currentTileIndex = kUnsetIndex;
    }
    if (!SamePosition(_lastSyncPos, pos)) {
        _lastSyncPos = pos;
        for (const Movement& m : _usingMovementList) {
            if (engine::Transform* t = m.transform.get()) {
                // The centre of the tile: index 2 with a width of 10 and a range starting at -15
                // gives 2.5 * 10 - 15 = 10, the middle of 5 to 15. The x comes from the grid while
                // y and z follow the camera, so the tiles do not slide sideways with it.
                const float x = (static_cast<float>(m.tileIndex) + 0.5f) * tileWidth + _tileRange.min;
                t->SetPosition({x, pos.y, pos.z});
            }
        }
    }
    const glm::quat rot = camera->rotation();
    if (!SameRotation(_lastSyncRotation, rot)) {
        _lastSyncRotation = rot;
        for (const Movement& m : _usingMovementList) {
            // Tiles turn about their own centres; their grid positions do not depend on the
            // rotation.
            if (engine::Transform* t = m.transform.get()) t->SetRotation(rot);
        }
    }
}

void TileFollowCameraMovement::OnDestroy() {
    // Drops the camera references only; the tiles are children of this object and are not
    // destroyed here.
    _targetCamera = nullptr;
    _targetCameraTransform = nullptr;
}

}  // namespace Game
