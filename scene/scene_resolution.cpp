/*
 * Keeps one render texture in step with the cameras that draw into it and the raw image that shows
 * it. EnableAdjustResolution opens the mode, then SetResolution drops the old texture, builds the
 * next one, points the cameras at it and hands it to the image. A scene load rebinds whichever of
 * these went with the old scene. The direct path runs through a delayed task to the real screen
 * and leaves the texture alone. Both paths write _width and _height, so GetCurrentResolution
 * reports the one that wrote last.
 */
#include "scene/scene_resolution.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "core/clogger.h"
#include "core/scene_object_util.h"
#include "engine/application.h"
#include "engine/math.h"
#include "engine/scene_manager.h"
#include "engine/task.h"

namespace Framework {

SELVANE_REGISTER(SceneResolution);

namespace {

// Walks depth first, an object's own cameras before those of its children. It does not test the
// active state, so cameras on switched-off children are collected as well.
void CollectCameras(engine::SceneObject* object, std::vector<engine::Ref<engine::Camera>>& out) {
    for (engine::Camera* c : object->GetComponents<engine::Camera>()) out.emplace_back(c);
    engine::Transform* t = object->transform();
    for (int i = 0; i < t->childCount(); ++i) {
        if (engine::SceneObject* child = t->GetChild(i)->sceneObject()) CollectCameras(child, out);
    }
}

// A scale as the component accepts it: (0, 1], anything else (NaN included) 1.
float AcceptedPercent(float p) { return p > 0.0f && p <= 1.0f ? p : 1.0f; }

// percent x size, halves to even, at least one pixel of a non-empty screen and at most the largest
// texture.
int ScaledSize(float percent, int size) {
    // At 0.5 a side of 1125 gives 562.5, which rounds to 562; at 0.75 a side of 1080 gives 810.
    const int scaled = engine::RoundToInt(static_cast<double>(percent * static_cast<float>(size)));
    // A tiny scale such as 0.001 of 400 rounds to 0 and is raised to 1. Only an empty screen
    // yields 0, and the callers test for that before they use the size.
    return std::clamp(scaled, size > 0 ? 1 : 0, engine::Texture::kMaxSize);
}

// Two frame ends later: the frame that asked and the next one still show the old size.
engine::Task ApplyDirectResolution(float percent, std::function<void(float)> apply) {
    co_await engine::WaitFrameEnd{};
    co_await engine::WaitFrameEnd{};
    apply(percent);
}

}  // namespace

SceneResolution::SceneResolution() = default;
SceneResolution::~SceneResolution() = default;

SceneResolution* SceneResolution::Get(engine::SceneObject* object) {
    return SceneObjectUtil::AddComponentOnce<SceneResolution>(object);
}

void SceneResolution::Awake() {
    SingletonComponent<SceneResolution>::Awake();
    FindSceneCameras();
    // The reference must be taken before the object is switched off, because the lookup by name
    // finds active objects only.
    if (engine::SceneObject* clear = engine::SceneObject::Find("ClearCamera")) {
        _clearCamera = engine::Ref<engine::SceneObject>(clear);
        clear->SetActive(false);
    }
    // Recorded once so that direct scales do not compound: 0.5 asked twice on a width of 1920
    // gives 960 both times, not 480.
    _originalWidth = engine::Screen::width();
    _originalHeight = engine::Screen::height();
    // The handler captures this, so OnDestroy has to disconnect it before the component goes away.
    _sceneLoadedId = engine::SceneManager::sceneLoaded().Connect([this](engine::Scene&, int) { OnSceneLoaded(); });
    _listening = true;
}

void SceneResolution::OnDestroy() {
    if (_listening) engine::SceneManager::sceneLoaded().Disconnect(_sceneLoadedId);
    _listening = false;
    ReleaseTexture();
    SingletonComponent<SceneResolution>::OnDestroy();
}

// Without a "MainCamera" the list stays empty and the root null, which makes OnSceneLoaded search
// again after the next load.
void SceneResolution::FindSceneCameras() {
    _sceneCameras.clear();
    _cameraRoot = nullptr;
    if (engine::SceneObject* main = engine::SceneObject::Find("MainCamera")) {
        _cameraRoot = engine::Ref<engine::SceneObject>(main);
        CollectCameras(main, _sceneCameras);
    }
}

void SceneResolution::OnSceneLoaded() {
    // The root stands for the whole list: while it lives, the cameras found below it are kept and
    // not searched again.
    if (!_cameraRoot) {
        FindSceneCameras();
        if (_sceneRenderTexture) RetargetCameras(_sceneRenderTexture);
    }
    if (!_clearCamera) {
        if (engine::SceneObject* clear = engine::SceneObject::Find("ClearCamera")) {
            _clearCamera = engine::Ref<engine::SceneObject>(clear);
            clear->SetActive(_isEnable);
        }
    }
    // The raw image went with the old scene's UI root: the texture is shown again in the new one.
    if (_sceneRenderTexture && !_sceneRawImage && EnsureRawImage()) {
        // EnsureRawImage creates the image inactive and without a texture, so both are set here.
        _sceneRawImage->SetTexture(_sceneRenderTexture);
        _sceneRawImage->sceneObject()->SetActive(true);
    }
}

// Builds a new list on each call and leaves out cameras destroyed since the lookup.
std::vector<engine::Camera*> SceneResolution::sceneCameras() const {
    std::vector<engine::Camera*> out;
    for (const auto& c : _sceneCameras) {
        if (c) out.push_back(c.get());
    }
    return out;
}

// A null texture sends the cameras back to the screen. Both lists may hold destroyed cameras,
// which are skipped.
void SceneResolution::RetargetCameras(const std::shared_ptr<engine::RenderTexture>& texture) {
    for (const auto& c : _sceneCameras) {
        if (c) c->SetTargetTexture(texture);
    }
    for (const auto& c : _lateCameras) {
        if (c) c->SetTargetTexture(texture);
    }
}

// The cameras let go first, so none still targets the texture when it is destroyed. The late list
// is emptied too: those cameras join the next texture only through another
// JudgeCameraTargetTexture call.
void SceneResolution::ReleaseTexture() {
    if (!_sceneRenderTexture) return;
    RetargetCameras(nullptr);
    _lateCameras.clear();
    engine::Object::DestroyImmediate(_sceneRenderTexture.get());
    _sceneRenderTexture.reset();
}

bool SceneResolution::EnsureRawImage() {
    if (_sceneRawImage) return true;
    engine::SceneObject* map = engine::SceneObject::Find("SCENEROOT2D/MAP");
    if (!map) {
        CLogger::LogError("SceneResolution: no \"SCENEROOT2D/MAP\" to show the scene texture on");
        return false;
    }
    engine::SceneObject* node = engine::SceneObject::CreateWithRect("SceneRT", map->transform());
    node->SetLayer(map->layer());
    // Stays hidden until a caller has given it a texture.
    node->SetActive(false);
    auto* image = node->AddComponent<engine::RawImage>();
    image->SetRaycastTarget(false);
    if (_rtMaterial) image->SetMaterial(_rtMaterial);
    engine::RectTransform* rect = node->rectTransform();
    // Anchors in opposite corners with a zero size delta make the rectangle exactly as large as
    // its parent, which stretches the smaller texture over it.
    rect->SetAnchorMin({0.0f, 0.0f});
    rect->SetAnchorMax({1.0f, 1.0f});
    rect->SetSizeDelta({0.0f, 0.0f});
    _sceneRawImage = engine::Ref<engine::RawImage>(image);
    return true;
}

void SceneResolution::SetResolution(float percent, int antiAliasing) {
    _percent = AcceptedPercent(percent);
    // Measured against the screen as it is now, not the size recorded in Awake.
    _width = ScaledSize(_percent, engine::Screen::width());
    _height = ScaledSize(_percent, engine::Screen::height());
    _antiAliasing = antiAliasing < 2 ? 1 : antiAliasing;
    // With the mode off the values are only recorded. Enabling the mode resets the scale, so
    // SetResolution has to be called after it.
    if (!_isEnable) return;
    ReleaseTexture();
    if (_width < 1 || _height < 1) return;
    // The software renderer draws one sample per pixel; the sample count is kept for the device.
    _sceneRenderTexture = std::make_shared<engine::RenderTexture>(_width, _height, _rtDepth, _rtFormat);
    _sceneRenderTexture->SetName("SceneRT");
    RetargetCameras(_sceneRenderTexture);
    if (EnsureRawImage()) {
        _sceneRawImage->SetTexture(_sceneRenderTexture);
        _sceneRawImage->sceneObject()->SetActive(true);
    }
}

void SceneResolution::EnableAdjustResolution(bool isEnable) {
    if (_isEnable == isEnable) return;
    // Between enabling and the next SetResolution the cameras still draw at full size, so the
    // scale has to read 1.
    _percent = 1.0f;
    _isEnable = isEnable;
    if (isEnable) {
        if (_clearCamera) _clearCamera->SetActive(true);
        return;
    }
    if (_clearCamera) _clearCamera->SetActive(false);
    ReleaseTexture();
    if (_sceneRawImage) {
        // The image object is kept, hidden and without its texture, and EnsureRawImage finds it
        // again when the mode returns.
        _sceneRawImage->SetTexture(nullptr);
        _sceneRawImage->sceneObject()->SetActive(false);
    }
}

void SceneResolution::SetDirectResolution(float percent) {
    StartTask(ApplyDirectResolution(AcceptedPercent(percent), [this](float p) {
        // Set only when the task resumes, so directPercent() reports the old scale until then.
        _directPercent = p;
        _width = ScaledSize(p, _originalWidth);
        _height = ScaledSize(p, _originalHeight);
        if (_width >= 1 && _height >= 1) engine::Screen::SetResolution(_width, _height);
    }));
}

void SceneResolution::JudgeCameraTargetTexture(engine::SceneObject* target) {
    if (!target) throw std::invalid_argument("JudgeCameraTargetTexture: the target is null");
    engine::Camera* camera = target->GetComponent<engine::Camera>();
    if (!camera) throw std::invalid_argument("JudgeCameraTargetTexture: \"" + target->name() + "\" has no camera");
    // Without a texture the camera is not remembered either, so a later SetResolution does not
    // pick it up.
    if (!_sceneRenderTexture) return;
    camera->SetTargetTexture(_sceneRenderTexture);
    // Keeps the list free of duplicates when the same camera is passed again.
    for (const auto& c : _lateCameras) {
        if (c.get() == camera) return;
    }
    _lateCameras.emplace_back(camera);
}

void SceneResolution::SetMaterial(std::shared_ptr<engine::Material> mat) {
    // Kept even when there is no image yet; EnsureRawImage applies it on creation.
    _rtMaterial = std::move(mat);
    if (_sceneRawImage) _sceneRawImage->SetMaterial(_rtMaterial);
}

}  // namespace Framework
