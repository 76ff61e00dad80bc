#pragma once
// Screen preparation on the start-up object, when it is created: the crash-report handler, the scene
// render scale and the letterbox bars for the 1920x1080 design. It removes itself afterwards; its
// static members stay for the scripts (cameras created later, the reload, the crash-report user id).
//
// The app builds the start-up object inactive, sets the editor fields, then activates it.

#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/scene_object.h"
#include "engine/render/camera.h"

namespace Framework {

class StarterExtention : public engine::Behaviour {
    SELVANE_OBJECT(StarterExtention, engine::Behaviour, "Framework.StarterExtention")

public:
    static constexpr float DESIGN_WIDTH = 1920.0f;
    static constexpr float DESIGN_HEIGHT = 1080.0f;

    // Editor fields: the two bar rectangles (sharing one parent) and the cameras narrowed with them.
    engine::Ref<engine::RectTransform> upSideImg;
    engine::Ref<engine::RectTransform> downSideImg;
    std::vector<engine::Ref<engine::Camera>> sceneCameras;

    // Render-height scale of a screen against the design: 1 when the aspect is within 0.01 of 16:9,
    // above 1 for narrower screens, below 1 for wider ones.
    static float RenderHeightScale(float width, float height);
    // Height of each bar for a scale above 1.
    static int BarHeight(float scale);
    // The narrowed viewport for a scale above 1.
    static engine::Rect NarrowedViewport(float scale);

    static void AdjustCameraRender(engine::Camera* camera);
    static void ReloadLuaClient();
    static void SetUserId(std::string_view userId);

protected:
    void Awake() override;

private:
    void LayOutBars();
};

}  // namespace Framework
