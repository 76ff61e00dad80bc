#pragma once
// The scene render scale. In the adjusted mode every scene camera renders into a render texture of
// percent x the screen size, shown stretched over the screen by a raw image "SceneRT" under
// "SCENEROOT2D/MAP"; the interface keeps rendering at full size. Or the device's real screen
// resolution changes ("direct" resolution). One instance, created on the start-up object, kept across
// scene loads.
//
//   auto* res = Framework::SceneResolution::Get(starterObject);
//   res->EnableAdjustResolution(true);
//   res->SetResolution(0.75f);                  // 1920 x 1080 -> the scene renders at 1440 x 810
//   glm::vec2 scenePoint = tap * res->percent();
//
// Cameras: when created, the cameras on and below the object "MainCamera" (inactive ones included)
// and the object "ClearCamera" are looked up among the active objects, and "ClearCamera" is
// deactivated. After a scene load that destroyed them, they are looked up again in the new scene and
// brought into the current mode: the new cameras render into the current texture, the new
// "ClearCamera" is active exactly while the adjusted mode is on. Cameras given to
// JudgeCameraTargetTexture are kept too, and leave a texture with the scene cameras when it is
// replaced or the mode goes off.
//
// `percent` is the scale the scene is rendered at: the last SetResolution value while the adjusted
// mode is on, 1 while it is off (touch and projection code multiply and divide by it, so it must
// never claim a scale that is not applied). Main thread only.

#include <memory>
#include <vector>

#include "core/singleton_component.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/render_texture.h"
#include "engine/scene_object.h"
#include "engine/signal.h"
#include "engine/ui/raw_image.h"

namespace Framework {

class SceneResolution : public SingletonComponent<SceneResolution> {
    SELVANE_OBJECT(SceneResolution, engine::Behaviour, "Framework.SceneResolution")

public:
    SceneResolution();
    ~SceneResolution() override;

    // The object's SceneResolution, added when missing; null for a null object.
    static SceneResolution* Get(engine::SceneObject* object);

    float percent() const { return _isEnable ? _percent : 1.0f; }
    float directPercent() const { return _directPercent; }
    bool isEnable() const { return _isEnable; }
    int antiAliasing() const { return _antiAliasing; }

    // The scale (a value outside (0, 1] becomes 1) and the target size, percent x the screen, halves
    // to even and at least one pixel. In the adjusted mode the texture is replaced at once.
    void SetResolution(float percent, int antiAliasing = 1);
    // Nothing when the mode already has that value. Either way `percent` goes back to 1; on, the
    // "ClearCamera" object is activated and the texture waits for the next SetResolution; off, the
    // cameras render to the screen again and the texture is destroyed.
    void EnableAdjustResolution(bool isEnable);
    // Changes the real screen resolution to percent x the size recorded at creation, at the end of
    // the frame after the calling one. A value outside (0, 1] becomes 1.
    void SetDirectResolution(float percent);

    void GetOriginalResolution(float& width, float& height) const {
        width = static_cast<float>(_originalWidth);
        height = static_cast<float>(_originalHeight);
    }
    void GetCurrentResolution(float& width, float& height) const {
        width = static_cast<float>(_width);
        height = static_cast<float>(_height);
    }
    // When a scene texture exists, the target's camera renders into it too (and follows it from now on).
    // A null target or one without a camera throws std::invalid_argument.
    void JudgeCameraTargetTexture(engine::SceneObject* target);
    // The raw image's material, applied at once when the raw image exists.
    void SetMaterial(std::shared_ptr<engine::Material> mat);

    // Read-only views.
    const std::shared_ptr<engine::RenderTexture>& sceneRenderTexture() const { return _sceneRenderTexture; }
    engine::RawImage* sceneRawImage() const { return _sceneRawImage.get(); }
    engine::SceneObject* clearCamera() const { return _clearCamera.get(); }
    std::vector<engine::Camera*> sceneCameras() const;

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    void FindSceneCameras();
    void OnSceneLoaded();
    // The texture's cameras back to the screen, the texture destroyed.
    void ReleaseTexture();
    void RetargetCameras(const std::shared_ptr<engine::RenderTexture>& texture);
    bool EnsureRawImage();

    int _rtDepth = 32;
    engine::RenderTextureFormat _rtFormat = engine::RenderTextureFormat::ARGB32;
    std::shared_ptr<engine::RenderTexture> _sceneRenderTexture;
    engine::Ref<engine::RawImage> _sceneRawImage;
    float _percent = 1.0f;
    float _directPercent = 1.0f;
    int _width = 0;
    int _height = 0;
    int _antiAliasing = 1;
    bool _isEnable = false;
    engine::Ref<engine::SceneObject> _clearCamera;
    std::shared_ptr<engine::Material> _rtMaterial;
    int _originalWidth = 0;
    int _originalHeight = 0;
    std::vector<engine::Ref<engine::Camera>> _sceneCameras;
    engine::Ref<engine::SceneObject> _cameraRoot;
    std::vector<engine::Ref<engine::Camera>> _lateCameras;
    engine::ConnectionId _sceneLoadedId = 0;
    bool _listening = false;
};

}  // namespace Framework
