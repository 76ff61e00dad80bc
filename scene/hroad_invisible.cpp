/*
 * Hides and shows scenery in two ways: as groups tied to a road, and as lists of tagged objects
 * switched by distance. When a road component wakes, it turns its template paths into objects and
 * its objects into groups, and records their ids. Its visibility calls then pass through Switch,
 * which asks the next road's ids what to leave hidden before each group fades or switches its
 * parts. The tag container works separately: a Find call fills its list, the range checks switch
 * the listed objects, and Clear shows them again.
 */
#include "scene/hroad_invisible.h"

#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/asset_prefab.h"
#include "scene/dyn_zone_mgr.h"

namespace Framework {

// ---- HRoadInvisbilbeObject ----

HRoadInvisbilbeObject::HRoadInvisbilbeObject(engine::SceneObject* go) : _target(go) {
    // A group made from null keeps an empty target, which makes SetVisible return at once.
    if (!go) return;
    // A fade component on the object itself stands for the whole group, so its children are not
    // looked at.
    if (auto* own = go->GetComponent<FadeBuilding>()) {
        _fadeBuildings.emplace_back(own);
        return;
    }
    engine::Transform* t = go->transform();
    for (int i = 0; i < t->childCount(); ++i) {
        engine::SceneObject* child = t->GetChild(i)->sceneObject();
        // Children that are inactive now are not recorded, so showing the group later does not
        // switch them on.
        if (!child->activeSelf()) continue;
        if (auto* fade = child->GetComponent<FadeBuilding>()) {
            _fadeBuildings.emplace_back(fade);
        } else {
            _directChildren.emplace_back(child);
        }
    }
    // Without a fading child the group is the object as a whole.
    if (_fadeBuildings.empty()) _directChildren.clear();
}

void HRoadInvisbilbeObject::SetVisible(bool isVisible, bool isImmediately) {
    engine::SceneObject* target = _target.get();
    if (!target) return;
    // With no fade to run, isImmediately makes no difference: the object is switched on or off at
    // once.
    if (_fadeBuildings.empty()) {
        target->SetActive(isVisible);
        return;
    }
    // Copies: a fade or a switch wakes components whose scripts may clear this group.
    const auto fades = _fadeBuildings;
    const auto children = _directChildren;
    for (auto& ref : fades) {
        FadeBuilding* fade = ref.get();
        if (!fade) continue;
        if (isImmediately) {
            fade->SetVisible(isVisible);
        } else if (isVisible) {
            fade->StartFadeIn();
        } else {
            fade->StartFadeOut();
        }
    }
    // Children without a fade component switch at once, even while their siblings are still
    // fading.
    for (auto& child : children)
        if (child) child->SetActive(isVisible);
}

void HRoadInvisbilbeObject::Clear() {
    _target = nullptr;
    _fadeBuildings.clear();
    _directChildren.clear();
}

// ---- HRoadInvisibleObjects ----

void HRoadInvisibleObjects::ResolvePaths(const std::vector<std::string>& paths,
                                         std::vector<engine::Ref<engine::SceneObject>>& into) {
    if (paths.empty()) return;
    engine::Transform* root = transform()->root();
    for (const auto& path : paths) {
        // An empty path is skipped before the lookup, so it cannot add an object to the list.
        engine::Transform* found = path.empty() ? nullptr : root->Find(path);
        if (found) into.emplace_back(found->sceneObject());
    }
}

void HRoadInvisibleObjects::AddGroups(const std::vector<engine::Ref<engine::SceneObject>>& list,
                                      std::vector<std::shared_ptr<HRoadInvisbilbeObject>>& into) {
    for (const auto& ref : list) {
        engine::SceneObject* go = ref.get();
        if (!go) continue;
        into.push_back(std::make_shared<HRoadInvisbilbeObject>(go));
        // _objs and _gobjs share this one id set, so containsGO answers for ordinary and ground
        // groups alike.
        _goIds.insert(go->GetInstanceID());
    }
}

// Paths are resolved first because AddGroups reads the lists they fill. Resolved objects are
// appended, so objects put into a list beforehand get their groups as well.
void HRoadInvisibleObjects::Awake() {
    ResolvePaths(containerPaths, containers);
    ResolvePaths(groundContainerPaths, groundContainers);
    ResolvePaths(lowDeviceContainerPaths, lowDeviceContainers);
    AddGroups(containers, _objs);
    // The device class is read once, here.
    if (DynZoneMgr::Exists() && DynZoneMgr::Instance()->isLow) AddGroups(lowDeviceContainers, _objs);
    AddGroups(groundContainers, _gobjs);
}

bool HRoadInvisibleObjects::containsGO(const engine::SceneObject* go) const {
    return go && _goIds.count(go->GetInstanceID()) > 0;
}

// `groups` is a copy and `next` a weak handle: switching a group wakes components whose scripts may
// destroy either road.
void HRoadInvisibleObjects::Switch(std::vector<std::shared_ptr<HRoadInvisbilbeObject>> groups, bool isVisible,
                                   bool isImmediately, engine::Ref<const HRoadInvisibleObjects> next) {
    // For example, road A hides a bridge and a wall, and road B hides the wall. When A is shown
    // with B as next, the bridge comes back and the wall stays hidden. Hiding does not consult
    // next, and a null next shows every group.
    for (const auto& group : groups) {
        // Showing leaves alone what the road the player moves on to hides.
        if (!isVisible || !next || !next->containsGO(group->target())) group->SetVisible(isVisible, isImmediately);
    }
}

void HRoadInvisibleObjects::SetVisible(bool isVisible, bool isImmediately, const HRoadInvisibleObjects* nextRoadObjs) {
    Switch(_objs, isVisible, isImmediately, nextRoadObjs);
}

void HRoadInvisibleObjects::SetGroundVisible(bool isVisible, bool isImmediately,
                                             const HRoadInvisibleObjects* nextRoadObjs) {
    Switch(_gobjs, isVisible, isImmediately, nextRoadObjs);
}

// The groups are emptied but stay in the lists. A Switch still running holds the same groups
// through its copied pointers, so the ones it has not reached yet become inert too. With the ids
// gone, containsGO answers false, and this road no longer holds anything back when another one is
// shown.
void HRoadInvisibleObjects::Clear() {
    for (auto& group : _objs) group->Clear();
    for (auto& group : _gobjs) group->Clear();
    _goIds.clear();
}

// Looks at the object's own flag, not at its parents; an empty list, or one with just destroyed
// objects, gives false.
bool HRoadInvisibleObjects::IsActive(const std::vector<engine::Ref<engine::SceneObject>>& objs) {
    for (const auto& obj : objs)
        if (obj && obj->activeSelf()) return true;
    return false;
}

void HRoadInvisibleObjects::SetActive(const std::vector<engine::Ref<engine::SceneObject>>& objs, bool isActive) {
    for (const auto& obj : objs)
        if (obj) obj->SetActive(isActive);
}

// ---- TagObjectContainer ----

namespace {

// The returned reference points into the caller's optional and is valid only as long as that
// optional lives.
const std::string& Required(const std::optional<std::string>& text, const char* what) {
    if (!text) throw std::invalid_argument(std::string(what) + " must not be null");
    return *text;
}

}  // namespace

// Appends without looking for duplicates, so a tag given twice to FindMultiple lists its objects
// twice.
void TagObjectContainer::Add(std::string_view tag) {
    for (engine::SceneObject* go : engine::SceneObject::FindObjectsWithTag(tag)) _objs.emplace_back(go);
}

int TagObjectContainer::Find(std::string_view tag) {
    _objs.clear();
    if (!tag.empty()) Add(tag);
    return GetLength();
}

int TagObjectContainer::FindMultiple(const std::optional<std::vector<std::string>>& tags) {
    _objs.clear();
    if (!tags) return 0;
    for (const auto& tag : *tags) Add(tag);
    return GetLength();
}

int TagObjectContainer::FindExclude(std::string_view tag, const std::optional<std::string>& exclude1,
                                    const std::optional<std::string>& exclude2) {
    // Both checks come before the list is emptied, so a refused call leaves the previous result in
    // place. They also run when the tag is empty.
    Required(exclude1, "exclude1");
    Required(exclude2, "exclude2");
    _objs.clear();
    if (tag.empty()) return 0;
    for (engine::SceneObject* go : TagObjectSelecter::SelectTagObjExcludePrefix(tag, exclude1, exclude2))
        _objs.emplace_back(go);
    return GetLength();
}

// Negative indices are refused before the cast, which would turn them into huge positions. An
// empty list refuses every index.
size_t TagObjectContainer::Checked(int index) const {
    if (index < 0 || index >= GetLength())
        throw std::out_of_range("index " + std::to_string(index) + " outside the list of " + std::to_string(GetLength()));
    return static_cast<size_t>(index);
}

// A valid index can still give null, when the object at that place has been destroyed.
engine::SceneObject* TagObjectContainer::GetAt(int index) const { return _objs[Checked(index)].get(); }

void TagObjectContainer::SetActive(int index, bool isActive) {
    if (engine::SceneObject* go = _objs[Checked(index)].get()) go->SetActive(isActive);
}

// The limit itself is outside: with a range of 10 and x = 100, an object at 109 is shown and one
// at 110 is hidden. Until SetRange is called the range is 0, which hides every listed object.
void TagObjectContainer::CheckXRangeVisibility(float x) {
    for (auto& ref : _objs)
        if (engine::SceneObject* go = ref.get()) go->SetActive(std::fabs(go->transform()->position().x - x) < _xRange);
}

void TagObjectContainer::CheckZRangeVisibility(float z) {
    for (auto& ref : _objs)
        if (engine::SceneObject* go = ref.get()) go->SetActive(std::fabs(go->transform()->position().z - z) < _zRange);
}

void TagObjectContainer::CheckRangeVisibility(float x, float z) {
    for (auto& ref : _objs) {
        engine::SceneObject* go = ref.get();
        if (!go) continue;
        const glm::vec3 p = go->transform()->position();
        // The area is a rectangle, not a circle. With ranges 10 and 5, an object 9 away in x and 4
        // away in z is shown; at 9 and 6 it is hidden.
        go->SetActive(std::fabs(p.x - x) < _xRange && std::fabs(p.z - z) < _zRange);
    }
}

// Shows every surviving object again, including those a range check or SetActive had hidden. The
// Find methods drop the old list without doing this, so call Clear first if hidden objects should
// come back.
void TagObjectContainer::Clear() {
    for (auto& ref : _objs)
        if (ref) ref->SetActive(true);
    _objs.clear();
}

// ---- TagObjectSelecter ----

std::vector<engine::SceneObject*> TagObjectSelecter::SelectTagObjByPrefix(std::string_view tag,
                                                                          const std::optional<std::string>& prefix) {
    std::vector<engine::SceneObject*> out;
    // A null prefix and an empty one give the same result, since every name starts with the empty
    // string.
    for (engine::SceneObject* go : engine::SceneObject::FindObjectsWithTag(tag))
        if (!prefix || go->name().starts_with(*prefix)) out.push_back(go);
    return out;
}

std::vector<engine::SceneObject*> TagObjectSelecter::SelectTagObjExcludePrefix(std::string_view tag,
                                                                               const std::optional<std::string>& prefix1,
                                                                               const std::optional<std::string>& prefix2) {
    const std::string& p1 = Required(prefix1, "prefix1");
    const std::string& p2 = Required(prefix2, "prefix2");
    std::vector<engine::SceneObject*> out;
    for (engine::SceneObject* go : engine::SceneObject::FindObjectsWithTag(tag))
        if (!go->name().starts_with(p1) && !go->name().starts_with(p2)) out.push_back(go);
    return out;
}

// The name must match exactly; if several objects share it, the first one in the order of the tag
// search is returned.
engine::SceneObject* TagObjectSelecter::SelectTagObjByName(std::string_view tag, std::string_view name) {
    for (engine::SceneObject* go : engine::SceneObject::FindObjectsWithTag(tag))
        if (go->name() == name) return go;
    return nullptr;
}

namespace {

// A template lists each group by its path from the root of the trigger's hierarchy.
void RegisterPathList(const char* field, std::vector<std::string> HRoadInvisibleObjects::*member) {
    // The member pointer is captured by value because the registered functions are used after this
    // call has returned.
    engine::ComponentFields::Register<HRoadInvisibleObjects>(
        field, [member](const HRoadInvisibleObjects& c) { return nlohmann::json(c.*member); },
        [member](HRoadInvisibleObjects& c, const nlohmann::json& v) {
            c.*member = v.get<std::vector<std::string>>();
        });
}

// The field names match the object lists, but the values go into the path members; Awake later
// turns those into objects. The registration runs as this constant is initialised.
const bool fieldsRegistered = [] {
    RegisterPathList("containers", &HRoadInvisibleObjects::containerPaths);
    RegisterPathList("groundContainers", &HRoadInvisibleObjects::groundContainerPaths);
    RegisterPathList("lowDeviceContainers", &HRoadInvisibleObjects::lowDeviceContainerPaths);
    return true;
}();

}  // namespace

}  // namespace Framework

SELVANE_REGISTER(Framework::HRoadInvisibleObjects);
