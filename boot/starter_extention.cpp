/*
 * Fits the picture to screens narrower than 16:9 by giving cameras a shorter, centred viewport
 * between two bars. RenderHeightScale turns the screen size into one factor, from which BarHeight
 * and NarrowedViewport both derive their sizes, so bars and viewports match. Awake applies it to
 * the editor's cameras, AdjustCameraRender to a camera handed in later.
 */
#include "boot/starter_extention.h"

#include <algorithm>
#include <cmath>

#include "core/crash_report_bridge.h"
#include "core/geometry_util.h"
#include "boot/selvane_starter.h"
#include "engine/application.h"
#include "scene/scene_resolution.h"

namespace Framework {

SELVANE_REGISTER(StarterExtention);

// The longer side counts as the width, so orientation does not matter. 1440x1080 gives 1080 /
// (1440 / 1920 * 1080) = 1080 / 810 = 1.333, and 2400x1080 gives 0.8. A side of zero or less
// returns before the division.
float StarterExtention::RenderHeightScale(float width, float height) {
    const float mx = std::max(width, height);
    const float mn = std::min(width, height);
    if (mn <= 0.0f) return 1.0f;
    if (std::fabs(mx / mn - DESIGN_WIDTH / DESIGN_HEIGHT) > 0.01f) return mn / (mx / DESIGN_WIDTH * DESIGN_HEIGHT);
    return 1.0f;
}

// In design units, rounded up: a scale of 1.333 gives 720 - 540 = 180.
int StarterExtention::BarHeight(float scale) {
    return static_cast<int>(std::ceil(scale * DESIGN_HEIGHT * 0.5f - DESIGN_HEIGHT * 0.5f));
}

// A scale of 1.333 gives a height of 0.75 starting at 0.125, which leaves 0.125 at either end.
engine::Rect StarterExtention::NarrowedViewport(float scale) {
    return engine::Rect{0.0f, (1.0f - 1.0f / scale) * 0.5f, 1.0f, 1.0f / scale};
}

void StarterExtention::Awake() {
    CrashReportBridge::EnableExceptionHandler();
    SceneResolution::Get(sceneObject());
    LayOutBars();
    engine::Object::Destroy(this);
}

void StarterExtention::LayOutBars() {
    const float scale = RenderHeightScale(static_cast<float>(engine::Screen::width()),
                                          static_cast<float>(engine::Screen::height()));
    engine::RectTransform* up = upSideImg.get();
    engine::Transform* parentTransform = up ? up->parent() : nullptr;
    engine::SceneObject* barsParent = parentTransform ? parentTransform->sceneObject() : nullptr;
    // Wider screens, with a scale below 1, also end here and keep their cameras' viewports.
    if (scale - 1.0f <= 0.01f) {
        if (barsParent) engine::Object::Destroy(barsParent);
        return;
    }
    if (barsParent) barsParent->SetActive(true);
    const float height = static_cast<float>(BarHeight(scale));
    if (up) GeometryUtil::SetHeight(up, height);
    if (engine::RectTransform* down = downSideImg.get()) GeometryUtil::SetHeight(down, height);
    const engine::Rect viewport = NarrowedViewport(scale);
    for (const auto& camera : sceneCameras) {
        if (engine::Camera* c = camera.get()) c->SetRect(viewport);
    }
}

void StarterExtention::AdjustCameraRender(engine::Camera* camera) {
    if (!camera) return;
    const float scale = RenderHeightScale(static_cast<float>(engine::Screen::width()),
                                          static_cast<float>(engine::Screen::height()));
    // Writing the full rectangle gives a camera narrowed earlier the whole screen back.
    camera->SetRect(scale - 1.0f > 0.01f ? NarrowedViewport(scale) : engine::Rect{0.0f, 0.0f, 1.0f, 1.0f});
}

void StarterExtention::ReloadLuaClient() {
    engine::SceneObject* object = engine::SceneObject::Find("SelvaneStarter");
    SelvaneStarter* starter = object ? object->GetComponent<SelvaneStarter>() : nullptr;
    if (starter) starter->ReloadLuaClient();
}

void StarterExtention::SetUserId(std::string_view userId) { CrashReportBridge::SetUserId(userId); }

}  // namespace Framework
