/*
 * Hangs a quad sized from the camera's far plane under the camera's object and colours it through
 * a property block. Awake finds the camera, CreateMask makes the child and its mesh, and the
 * colour calls then work on that child's renderer. Every colour change, at once or tweened, goes
 * through WriteColor, so the block holds the current colour from which the next tween starts.
 */
#include "scene/camera_mask.h"

#include <cmath>
#include <vector>

#include "core/color_util.h"
#include "core/scene_object_util.h"
#include "engine/render/mesh.h"
#include "engine/render/shader.h"
#include "engine/tween/tween.h"

namespace Framework {

SELVANE_REGISTER(CameraMask);

int CameraMask::COLOR_ID() {
    static const int id = engine::Shader::PropertyToID("_Color");
    return id;
}

CameraMask* CameraMask::Get(engine::SceneObject* object) { return SceneObjectUtil::AddComponentOnce<CameraMask>(object); }

void CameraMask::Awake() { _camera = engine::Ref<engine::Camera>(GetComponent<engine::Camera>()); }

void CameraMask::OnDestroy() {
    // The colour tweens on the current mask end with the component.
    if (engine::MeshRenderer* renderer = _meshRenderer.get()) engine::Tweens::KillTarget(renderer);
}

void CameraMask::CreateMask(int maskLayer, std::shared_ptr<engine::Material> material) {
    engine::SceneObject* mask = engine::SceneObject::Create("CameraMask", transform());
    mask->SetLayer(maskLayer);
    engine::Transform* t = mask->transform();
    t->SetLocalPosition({0.0f, 0.0f, -10.0f});
    t->SetLocalRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    t->SetLocalScale({1.1f, 1.1f, 1.0f});
    auto* renderer = mask->AddComponent<engine::MeshRenderer>();
    // The colour has to be read before the next statement moves the material away. A null material
    // leaves the reset colour as it was.
    if (material) _originColor = material->GetColor(COLOR_ID());
    renderer->SetSharedMaterial(std::move(material));
    _mask = engine::Ref<engine::SceneObject>(mask);
    _meshRenderer = engine::Ref<engine::MeshRenderer>(renderer);
    // Must follow the assignment of _mask, because the rebuild returns early without it.
    RefreshMaskMesh();
}

void CameraMask::RefreshMaskMesh() {
    engine::SceneObject* mask = _mask.get();
    engine::Camera* camera = _camera.get();
    if (!mask || !camera) return;
    engine::MeshFilter* filter = SceneObjectUtil::AddComponentOnce<engine::MeshFilter>(mask);
    std::shared_ptr<engine::Mesh> mesh = filter->sharedMesh();
    if (!mesh) {
        mesh = std::make_shared<engine::Mesh>();
        mesh->SetName("CameraMask");
        filter->SetSharedMesh(mesh);
    }
    mesh->Clear();
    const float f = camera->farClipPlane();
    float h;
    if (camera->orthographic()) {
        h = camera->orthographicSize();
        camera->SetTransparencySortMode(engine::TransparencySortMode::Orthographic);
    } else {
        // Half the view's height at distance f: a field of view of 90 and f = 100 give h = 100.
        // Scaled by 1.1 and moved 10 closer, the quad reaches 110 at depth 90, where the view
        // needs only 90.
        h = std::fabs(f) * std::tan(camera->fieldOfView() * 0.5f * 0.017453292f);
        // The sort mode follows the projection, so after a switch between orthographic and
        // perspective RefreshMaskMesh has to run again for the sorting as well as for the size.
        camera->SetTransparencySortMode(engine::TransparencySortMode::CustomAxis);
        camera->SetTransparencySortAxis(_sortAxis);
    }
    const float w = h * camera->aspect();
    // Corners run top left, top right, bottom right, bottom left; the UVs and the triangle indices
    // rely on this order.
    mesh->SetVertices({{-w, h, f}, {w, h, f}, {w, -h, f}, {-w, -h, f}});
    mesh->SetUVs(0, std::vector<glm::vec2>{{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}});
    mesh->SetTriangles({0, 1, 2, 2, 3, 0});
}

void CameraMask::WriteColor(const engine::Color& c) {
    engine::MeshRenderer* renderer = _meshRenderer.get();
    if (!renderer) return;
    // Writing to the block leaves the shared material's own colour unchanged for its other users.
    _propertyBlock.SetColor(COLOR_ID(), c);
    renderer->SetPropertyBlock(_propertyBlock);
}

void CameraMask::SetColor(std::string_view colorStr) {
    if (!_meshRenderer) return;
    WriteColor(ColorUtil::ParseColor(colorStr));
}

void CameraMask::TweenTo(const engine::Color& target, float duration) {
    engine::MeshRenderer* renderer = _meshRenderer.get();
    if (!renderer) return;
    // A tween may outlive this component (its target is the renderer of the time, and a later CreateMask
    // makes another), so it reaches the component through a weak handle.
    const engine::Ref<CameraMask> self(this);
    // The renderer is the tween's target so that OnDestroy can end it. Once the component is gone,
    // the getter answers with the target colour and the setter does nothing.
    auto tween = engine::Tweens::Colour(
        [self, target] { return self ? self->_propertyBlock.GetColor(COLOR_ID()) : target; },
        [self](engine::Color c) {
            if (CameraMask* mask = self.get()) mask->WriteColor(c);
        },
        target, duration, renderer);
    // DoKill finds the tween by this id, whichever mask's renderer it was started on.
    tween->SetId(sceneObject());
}

void CameraMask::DoSetColor(std::string_view colorStr, float duration) {
    if (!_meshRenderer) return;
    TweenTo(ColorUtil::ParseColor(colorStr), duration);
}

void CameraMask::DoResetColor(float duration) { TweenTo(_originColor, duration); }

void CameraMask::DoKill() { engine::Tweens::KillById(sceneObject(), false); }

}  // namespace Framework
