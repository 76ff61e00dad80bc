#pragma once
// What a horizontal road hides while the player is on it, and tag-based scenery selection.
//
// HRoadInvisbilbeObject: one hideable group (a scene object faded through its FadeBuilding components,
// or switched as a whole). HRoadInvisibleObjects: the component on a road's trigger object that lists
// the road's groups; the zone manager registers it per road name and switches it. TagObjectContainer and
// TagObjectSelecter: tagged objects gathered into a list and shown by their distance from a point.
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/scene_object.h"
#include "scene/fade_building.h"

namespace Framework {

// One group. A cleared group (Clear, or one made from no object) is switched no more.
class HRoadInvisbilbeObject {
public:
    explicit HRoadInvisbilbeObject(engine::SceneObject* go);

    engine::SceneObject* target() const { return _target.get(); }
    void SetVisible(bool isVisible, bool isImmediately);
    void Clear();

    const std::vector<engine::Ref<FadeBuilding>>& fadeBuildings() const { return _fadeBuildings; }
    const std::vector<engine::Ref<engine::SceneObject>>& directChildren() const { return _directChildren; }

private:
    engine::Ref<engine::SceneObject> _target;
    std::vector<engine::Ref<FadeBuilding>> _fadeBuildings;
    std::vector<engine::Ref<engine::SceneObject>> _directChildren;
};

class HRoadInvisibleObjects : public engine::Behaviour {
    SELVANE_OBJECT(HRoadInvisibleObjects, engine::Behaviour, "Framework.HRoadInvisibleObjects")

public:
    // Set before the component wakes (on a template, or on an object not yet active). A template gives
    // each list as a field of "/"-separated paths, looked up from the root of the trigger object's
    // hierarchy when the component wakes; a path that finds nothing is left out.
    std::vector<engine::Ref<engine::SceneObject>> containers;
    std::vector<engine::Ref<engine::SceneObject>> groundContainers;
    std::vector<engine::Ref<engine::SceneObject>> lowDeviceContainers;

    void SetVisible(bool isVisible, bool isImmediately, const HRoadInvisibleObjects* nextRoadObjs);
    void SetGroundVisible(bool isVisible, bool isImmediately, const HRoadInvisibleObjects* nextRoadObjs);
    void Clear();
    bool containsGO(const engine::SceneObject* go) const;

    // Whether any existing object of the list is itself active; and setting all existing ones.
    static bool IsActive(const std::vector<engine::Ref<engine::SceneObject>>& objs);
    static void SetActive(const std::vector<engine::Ref<engine::SceneObject>>& objs, bool isActive);

    const std::vector<std::shared_ptr<HRoadInvisbilbeObject>>& objs() const { return _objs; }
    const std::vector<std::shared_ptr<HRoadInvisbilbeObject>>& gobjs() const { return _gobjs; }

    // The template paths of the three lists (see above).
    std::vector<std::string> containerPaths, groundContainerPaths, lowDeviceContainerPaths;

protected:
    void Awake() override;

private:
    static void Switch(std::vector<std::shared_ptr<HRoadInvisbilbeObject>> groups, bool isVisible,
                       bool isImmediately, engine::Ref<const HRoadInvisibleObjects> next);
    void AddGroups(const std::vector<engine::Ref<engine::SceneObject>>& list,
                   std::vector<std::shared_ptr<HRoadInvisbilbeObject>>& into);
    void ResolvePaths(const std::vector<std::string>& paths, std::vector<engine::Ref<engine::SceneObject>>& into);

    std::vector<std::shared_ptr<HRoadInvisbilbeObject>> _objs;
    std::vector<std::shared_ptr<HRoadInvisbilbeObject>> _gobjs;
    // The instance ids of the groups' objects (ids are never reused, addresses may be).
    std::unordered_set<int32_t> _goIds;
};

// Active tagged objects in a list. Indices are 0-based and checked (std::out_of_range).
class TagObjectContainer {
public:
    int Find(std::string_view tag);
    int FindMultiple(const std::optional<std::vector<std::string>>& tags);
    // A null exclude is refused with std::invalid_argument; an empty one excludes every name.
    int FindExclude(std::string_view tag, const std::optional<std::string>& exclude1,
                    const std::optional<std::string>& exclude2);
    engine::SceneObject* GetAt(int index) const;
    void SetActive(int index, bool isActive);
    int GetLength() const { return static_cast<int>(_objs.size()); }
    void SetRange(float xRange, float zRange) {
        _xRange = xRange;
        _zRange = zRange;
    }
    // Destroyed objects are skipped by all three.
    void CheckXRangeVisibility(float x);
    void CheckZRangeVisibility(float z);
    void CheckRangeVisibility(float x, float z);
    void Clear();

private:
    void Add(std::string_view tag);
    size_t Checked(int index) const;

    std::vector<engine::Ref<engine::SceneObject>> _objs;
    float _xRange = 0.0f;
    float _zRange = 0.0f;
};

class TagObjectSelecter {
public:
    // All the tag's active objects when the prefix is null.
    static std::vector<engine::SceneObject*> SelectTagObjByPrefix(std::string_view tag,
                                                                  const std::optional<std::string>& prefix);
    // A null prefix is refused with std::invalid_argument.
    static std::vector<engine::SceneObject*> SelectTagObjExcludePrefix(std::string_view tag,
                                                                       const std::optional<std::string>& prefix1,
                                                                       const std::optional<std::string>& prefix2);
    static engine::SceneObject* SelectTagObjByName(std::string_view tag, std::string_view name);
};

}  // namespace Framework
