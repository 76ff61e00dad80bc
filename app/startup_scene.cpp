/*
 * Builds the start-up objects in dependency order: the cameras and letterbox bars come first,
 * because StarterExtention is handed pointers to them before its object is switched on. The
 * returned starter component is what main.cpp later asks for failure, progress and reload state.
 */
#include "app/startup_scene.h"

#include "boot/starter_extention.h"
#include "engine/render/camera.h"
#include "engine/scene_object.h"

namespace selvane::app {

namespace {

// The pivot uses the same anchorY as the anchors, so a height given later grows inward from the
// edge: downward for 1, upward for 0. Until then the bar has zero height.
engine::RectTransform* MakeBar(const char* name, engine::Transform* parent, float anchorY) {
    engine::SceneObject* bar = engine::SceneObject::CreateWithRect(name, parent);
    engine::RectTransform* rect = bar->rectTransform();
    // Full width, pinned to the top (anchorY 1) or the bottom (anchorY 0) edge.
    rect->SetAnchorMin({0.0f, anchorY});
    rect->SetAnchorMax({1.0f, anchorY});
    rect->SetPivot({0.5f, anchorY});
    rect->SetAnchoredPosition({0.0f, 0.0f});
    rect->SetSizeDelta({0.0f, 0.0f});
    return rect;
}

}  // namespace

Framework::SelvaneStarter* BuildStartupScene() {
    engine::SceneObject* mainCamera = engine::SceneObject::Create("MainCamera");
    auto* camera = mainCamera->AddComponent<engine::Camera>();
    engine::SceneObject::Create("ClearCamera")->AddComponent<engine::Camera>();

    engine::SceneObject* canvas = engine::SceneObject::CreateWithRect("StartupCanvas");
    engine::SceneObject* bars = engine::SceneObject::CreateWithRect("LetterBox", canvas->transform());
    bars->SetActive(false);
    engine::RectTransform* up = MakeBar("UpSide", bars->transform(), 1.0f);
    engine::RectTransform* down = MakeBar("DownSide", bars->transform(), 0.0f);

    engine::SceneObject* starterObject = engine::SceneObject::Create("SelvaneStarter");
    starterObject->SetActive(false);
    auto* extention = starterObject->AddComponent<Framework::StarterExtention>();
    extention->upSideImg = up;
    extention->downSideImg = down;
    // Only MainCamera's camera is handed over; ClearCamera's is not in this list.
    extention->sceneCameras.emplace_back(camera);
    auto* starter = starterObject->AddComponent<Framework::SelvaneStarter>();
    // Marked while still inactive, so the object is already kept if its activation leads to a
    // scene load.
    starterObject->KeepAcrossSceneLoads();
    starterObject->SetActive(true);
    return starter;
}

}  // namespace selvane::app
