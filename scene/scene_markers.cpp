/*
 * Registers the scene marker components and describes their authored fields as JSON values, then
 * implements the editor helper that swaps scene art. The field table is filled during static
 * initialisation, as a side effect of setting fieldsRegistered. ArtSceneChange empties SCENEROOT
 * on Awake in the editor, offers the scene folders by name, and destroys the objects in placed_
 * when it is disabled.
 */
#include "scene/scene_markers.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/scene_object_util.h"
#include "engine/application.h"
#include "engine/asset_prefab.h"

namespace Framework {

SELVANE_REGISTER(TriggerInfo);
SELVANE_REGISTER(TriggerMutexVisibleParam);
SELVANE_REGISTER(TriggerVRoadParam);
SELVANE_REGISTER(PointInfo);
SELVANE_REGISTER(FightPointInfo);
SELVANE_REGISTER(ArtSceneChange);

namespace {

// Carries an enum field as its whole number. The setter throws for any other JSON type, including
// a float such as 2.0. The lambdas capture the member pointer by value, so they stay valid after
// this function returns.
template <class T, class E>
void RegisterEnum(E T::*member, const char* name) {
    engine::ComponentFields::Register<T>(
        name, [member](const T& c) { return nlohmann::json(static_cast<int>(c.*member)); },
        [member](T& c, const nlohmann::json& v) {
            if (!v.is_number_integer()) throw std::invalid_argument("expected a whole number");
            c.*member = static_cast<E>(v.get<int>());
        });
}

// The values the authors set on the objects, as templates carry them.
const bool fieldsRegistered = [] {
    using engine::ComponentFields;
    ComponentFields::Register(&TriggerInfo::numberParam, "numberParam");
    ComponentFields::Register(&TriggerInfo::stringParam, "stringParam");
    RegisterEnum(&TriggerInfo::triggerType, "triggerType");
    // Written out by hand because the text may be unset: null stands for no value and "" for an
    // empty text, and both survive a round trip.
    ComponentFields::Register<TriggerInfo>(
        "TriggerTxType", [](const TriggerInfo& c) { return c.TriggerTxType ? nlohmann::json(*c.TriggerTxType) : nlohmann::json(); },
        [](TriggerInfo& c, const nlohmann::json& v) {
            if (v.is_null()) {
                c.TriggerTxType.reset();
            } else if (v.is_string()) {
                c.TriggerTxType = v.get<std::string>();
            } else {
                throw std::invalid_argument("expected a text or null");
            }
        });
    RegisterEnum(&TriggerInfo::dirTo, "dirTo");
    ComponentFields::Register(&TriggerInfo::senceId, "senceId");
    ComponentFields::Register(&TriggerInfo::bornId, "bornId");
    ComponentFields::Register(&TriggerInfo::dirToPoint, "dirToPoint");
    ComponentFields::Register(&TriggerInfo::cameraId, "cameraId");
    ComponentFields::Register(&TriggerInfo::triggerStandPosition, "triggerStandPosition");
    ComponentFields::Register(&TriggerInfo::triggerStandScale, "triggerStandScale");
    ComponentFields::Register(&TriggerMutexVisibleParam::isExitFade, "isExitFade");
    ComponentFields::Register(&TriggerMutexVisibleParam::exitInvisibleTime, "exitInvisibleTime");
    ComponentFields::Register(&TriggerMutexVisibleParam::isKeepActived, "isKeepActived");
    ComponentFields::Register(&ArtSceneChange::sceneFolder, "sceneFolder");
    return true;
}();

}  // namespace

std::string PointModel::GetName(PointType pt) {
    switch (pt) {
        case PointType::npc: return "conf_npc";
        case PointType::bornPos: return "conf_bornPos";
        case PointType::fightPos: return "conf_fightPos";
    }
    // Reached by a value outside the three cases, such as a number cast to PointType.
    return "conf_";
}

void ArtSceneChange::Awake() {
    engine::SceneObject* root = engine::SceneObject::Find("SCENEROOT");
    // Set before the editor check, so the handle is also filled in a shipped scene.
    sceneRoot_ = engine::Ref<engine::Transform>(root ? root->transform() : nullptr);
    // Emptying the root is how the authors start placing another scene's art. A shipped scene that
    // still carries the component must keep its objects.
    if (!root || !engine::Application::isEditor()) return;
    // Runs backwards because DestroyImmediate removes a child at once and the later ones move
    // down. Going forward over three children would delete the first and then skip the one that
    // took its place.
    for (int i = root->transform()->childCount() - 1; i >= 0; --i) {
        engine::SceneObject* child = root->transform()->GetChild(i)->sceneObject();
        if (child) engine::Object::DestroyImmediate(child);
    }
}

const std::vector<std::string>& ArtSceneChange::getPopupList() {
    // The folder is read only while no list is kept; later calls return the stored names.
    if (!sceneNames_) {
        std::vector<std::string> names;
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::path(engine::Application::dataPath()) / sceneFolder;
        // With an error code a missing folder does not throw: the loop is skipped and an empty
        // list is stored.
        std::filesystem::directory_iterator it(folder, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            // Kept apart from ec, so an entry whose type cannot be read is skipped without ending
            // the loop.
            std::error_code typeError;
            if (it->is_directory(typeError)) names.push_back(it->path().filename().string());
        }
        // Directory iteration has no specified order, so sorting keeps the list stable.
        std::sort(names.begin(), names.end());
        sceneNames_ = std::move(names);
    }
    return *sceneNames_;
}

void ArtSceneChange::OnDisable() {
    for (const auto& placed : placed_) {
        // Objects already destroyed elsewhere read as null and are passed over.
        if (placed) engine::Object::Destroy(placed.get());
    }
    placed_.clear();
}

}  // namespace Framework
