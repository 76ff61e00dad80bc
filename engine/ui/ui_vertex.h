#pragma once
// The vertex record of UI meshes, shared by the mesh builder, the text generator and the renderer.
//
//   engine::UiVertex v = engine::UiVertex::Default();   // normal (0, 0, -1), tangent (1, 0, 0, -1), white
//   v.position = {10, 20, 0};
//   v.uv0 = {0.5f, 0.5f, 0, 0};
//
// Texture coordinates are four-component so that effects can carry extra data in uv1..uv3; the
// renderer samples textures with uv0.xy.

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/color.h"

namespace engine {

struct UiVertex {
    glm::vec3 position{0.0f};
    glm::vec3 normal{0.0f, 0.0f, -1.0f};
    glm::vec4 tangent{1.0f, 0.0f, 0.0f, -1.0f};
    Color32 color = Color32::white();
    glm::vec4 uv0{0.0f};
    glm::vec4 uv1{0.0f};
    glm::vec4 uv2{0.0f};
    glm::vec4 uv3{0.0f};

    static UiVertex Default() { return UiVertex{}; }
    friend bool operator==(const UiVertex&, const UiVertex&) = default;
};

}  // namespace engine
