#pragma once
// A coloured quad that fills a camera's whole view just inside its far clip plane: a backdrop or a
// colour wash behind the scene, whose colour the scripts set or tween through a property block.
//
//   auto* mask = Framework::CameraMask::Get(cameraObject);
//   mask->CreateMask(maskLayer, material);   // child "CameraMask" at local (0, 0, -10), scale 1.1
//   mask->DoSetColor("#FF000080", 1.0f);     // tween "_Color" from its current value
//   mask->DoResetColor(0.5f);                // back to the material's "_Color" at creation
//
// The quad's corners are (+-w, +-h, f) in the mask's space, f the far clip distance, h the view's half
// height at f (the orthographic size for an orthographic camera) and w = h x aspect; at 10 units inside
// the far plane and scaled by 1.1 it overfills the view. The mesh is rebuilt only by CreateMask and
// RefreshMaskMesh. The colour calls do nothing before CreateMask. Main thread only.

#include <glm/vec3.hpp>

#include <memory>
#include <string_view>

#include "engine/color.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/render_pass.h"
#include "engine/scene_object.h"

namespace Framework {

class CameraMask : public engine::Behaviour {
    SELVANE_OBJECT(CameraMask, engine::Behaviour, "Framework.CameraMask")

public:
    // The property id of "_Color".
    static int COLOR_ID();

    static CameraMask* Get(engine::SceneObject* object);

    engine::SceneObject* mask() const { return _mask.get(); }
    engine::MeshRenderer* meshRenderer() const { return _meshRenderer.get(); }
    const engine::Color& originColor() const { return _originColor; }
    const engine::MaterialPropertyBlock& propertyBlock() const { return _propertyBlock; }

    // A new child "CameraMask" on layer maskLayer with a mesh renderer drawing `material` (its
    // "_Color" remembered as the colour to reset to), and the quad built.
    void CreateMask(int maskLayer, std::shared_ptr<engine::Material> material);
    // Rebuilds the quad for the camera's current projection and sets the camera's transparency sort.
    void RefreshMaskMesh();
    // "_Color" = the parsed colour at once.
    void SetColor(std::string_view colorStr);
    // A tween of "_Color" from its current value (clear when never set) to the parsed colour, its id
    // this component's object.
    void DoSetColor(std::string_view colorStr, float duration);
    void DoResetColor(float duration);
    // Kills this object's tweens without completing them.
    void DoKill();

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    void WriteColor(const engine::Color& c);
    void TweenTo(const engine::Color& target, float duration);

    engine::Color _originColor{0.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 _sortAxis{0.0f, 0.0f, 1.0f};
    engine::Ref<engine::Camera> _camera;
    engine::Ref<engine::SceneObject> _mask;
    engine::Ref<engine::MeshRenderer> _meshRenderer;
    engine::MaterialPropertyBlock _propertyBlock;
};

}  // namespace Framework
