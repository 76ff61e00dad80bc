// Lights: a scene object's light source (templates set its fields "type", "color" and "intensity"). The renderer draws unlit, so a light is what the scene's
// code reads of it (its type, colour and intensity, whether it is enabled, and its transform: a
// directional light shines along its transform's forward axis); it adds nothing to the pixels.
//
//   auto* sun = engine::SceneObject::Create("Sun")->AddComponent<engine::Light>();
//   sun->SetType(engine::LightType::Directional);
//   sun->transform()->SetEulerAngles({50, -30, 0});
//   glm::vec3 towardGround = sun->transform()->forward();
//   sun->SetEnabled(false);                            // a switched-off light still has a direction
#pragma once

#include "engine/color.h"
#include "engine/scene_object.h"

#include <cstdint>

namespace engine {

// The numbers are the scripts' values.
enum class LightType : uint8_t { Spot = 0, Directional = 1, Point = 2 };

class Light : public Behaviour {
    SELVANE_OBJECT(Light, Behaviour, "Engine.Light")

public:
    LightType type() const { return type_; }
    void SetType(LightType type);
    // Default opaque white.
    const Color& color() const { return color_; }
    void SetColor(const Color& color);
    // Default 1; any value is kept (the renderer does not light with it).
    float intensity() const { return intensity_; }
    void SetIntensity(float intensity);

private:
    LightType type_ = LightType::Directional;
    Color color_ = Color::white();
    float intensity_ = 1.0f;
};

}  // namespace engine
