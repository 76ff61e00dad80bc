#pragma once
// Records the authors place on trigger objects, spawn points and fight points, the scene record, and
// the authoring aid that empties the scene root. The records only hold data: the scripts read them.
// Main thread only.

#include <optional>
#include <string>
#include <vector>

#include "engine/scene_object.h"
#include "script/lua_ref.h"

namespace Framework {

class TriggerInfo : public engine::Behaviour {
    SELVANE_OBJECT(TriggerInfo, engine::Behaviour, "Framework.TriggerInfo")

public:
    enum class TriggerType { TriggerCamera = 1, TriggerTeleport = 2, TriggerVRoad = 3, TriggerHRoad = 4, TriggerBorder = 5 };
    enum class DirTo { Up = 1, Down = 2, Left = 3, Right = 4 };

    float numberParam = 0.0f;
    std::string stringParam;
    TriggerType triggerType = TriggerType::TriggerCamera;
    std::optional<std::string> TriggerTxType;  // none until set
    DirTo dirTo = DirTo::Up;
    std::string senceId;
    std::string bornId;
    std::string dirToPoint;
    int cameraId = 0;
    glm::vec3 triggerStandPosition{0.0f};
    glm::vec3 triggerStandScale{1.0f};
};

class TriggerMutexVisibleParam : public engine::Behaviour {
    SELVANE_OBJECT(TriggerMutexVisibleParam, engine::Behaviour, "Framework.TriggerMutexVisibleParam")

public:
    std::vector<engine::Ref<engine::SceneObject>> activeObjs;
    std::vector<engine::Ref<engine::SceneObject>> initObjs;
    bool isExitFade = false;
    float exitInvisibleTime = 0.0f;
    bool isKeepActived = false;

    // Keeps a script callback for the scripts' own use; nothing here calls it.
    void SetValidateCallBack(script::LuaFunction function, script::LuaTable target = {}) {
        validateCallBack_ = script::LuaCallback(std::move(function), std::move(target));
    }
    void RemoveValidateCallBack() { validateCallBack_ = script::LuaCallback(); }
    const script::LuaCallback& validateCallBack() const { return validateCallBack_; }

protected:
    void OnDestroy() override { validateCallBack_ = script::LuaCallback(); }

private:
    script::LuaCallback validateCallBack_;
};

class TriggerVRoadParam : public engine::Behaviour {
    SELVANE_OBJECT(TriggerVRoadParam, engine::Behaviour, "Framework.TriggerVRoadParam")

public:
    engine::Ref<engine::Transform> farRoadFocus;
    engine::Ref<engine::Transform> nearRoadFocus;
};

class PointModel {
public:
    enum class PointType { npc = 1, bornPos = 2, fightPos = 3 };

    std::string id;
    glm::vec3 bornPos{0.0f};
    PointType pointType = PointType::npc;
    std::string ext1;
    std::string ext2;
    std::string ext3;

    std::shared_ptr<PointModel> Clone() const { return std::make_shared<PointModel>(*this); }
    // "conf_" + the type's name ("conf_" alone for a value without one).
    static std::string GetName(PointType pt);
};

class PointInfo : public engine::Behaviour {
    SELVANE_OBJECT(PointInfo, engine::Behaviour, "Framework.PointInfo")

public:
    std::shared_ptr<PointModel> instance = std::make_shared<PointModel>();
};

class FightPointModel {
public:
    std::string sceneid;
    int waveId = 0;
    glm::vec3 standPosition{0.0f};
    glm::vec3 heroLocalPosition{0.0f};
    glm::vec3 monsterLocalPosition{0.0f};
    glm::vec3 heroWorldPosition{0.0f};
    glm::vec3 monsterWorldPosition{0.0f};

    std::shared_ptr<FightPointModel> Clone() const { return std::make_shared<FightPointModel>(*this); }
};

class FightPointInfo : public engine::Behaviour {
    SELVANE_OBJECT(FightPointInfo, engine::Behaviour, "Framework.FightPointInfo")

public:
    std::shared_ptr<FightPointModel> instance = std::make_shared<FightPointModel>();
};

class SceneModel {
public:
    int code = 0;
    std::string name;
    std::string resName;
    std::string mapResName;
    int type = 0;
    std::string zones;
    int radius = 0;
    std::vector<std::vector<int>> pivot;
    int requiredLevel = 0;
    std::vector<std::vector<float>> xRange;
    std::vector<std::vector<float>> zRange;

    std::shared_ptr<SceneModel> Clone() const { return std::make_shared<SceneModel>(*this); }
};

// An authoring aid for swapping the art of scenes. Inside the editor it empties the object named
// "SCENEROOT" when it wakes; in a running game it never touches a scene's objects.
class ArtSceneChange : public engine::Behaviour {
    SELVANE_OBJECT(ArtSceneChange, engine::Behaviour, "Framework.ArtSceneChange")

public:
    // The folder, under the application's data folder, that holds one sub-folder per scene.
    std::string sceneFolder;

    // The names of the scene folders (sorted), read on the first call and kept.
    const std::vector<std::string>& getPopupList();

    engine::Transform* sceneRoot() const { return sceneRoot_.get(); }

protected:
    void Awake() override;
    void OnDisable() override;

private:
    engine::Ref<engine::Transform> sceneRoot_;
    std::optional<std::vector<std::string>> sceneNames_;
    std::vector<engine::Ref<engine::SceneObject>> placed_;
};

}  // namespace Framework
