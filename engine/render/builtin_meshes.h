// Meshes every template can name without shipping geometry, and the template fields that put a mesh
// and a material on a renderer.
//
//   auto cube = engine::BuiltinMesh("Cube");            // shared; copy before changing it
//
// In a template (engine/asset_prefab.h):
//   {"type": "Engine.MeshFilter", "fields": {"mesh": "Cube"}},
//   {"type": "Engine.MeshRenderer", "fields": {"material": {"shader": "Selvane/Unlit/Color",
//                                                            "color": [0.4, 0.7, 0.3, 1]},
//                                              "sortingOrder": 0}}
//
// "Cube" is the unit cube around the origin; "Quad" the unit square in the xy plane facing -z;
// "Plane" a 10 x 10 square in the xz plane facing up, cut into 10 x 10 cells so that per-vertex
// effects (fog) vary across it. Front faces wind clockwise as seen from outside. The renderer is
// unlit, so the cube's faces carry a fixed shade in their vertex colours (top brightest, bottom
// darkest) to keep a solid's shape readable on screen; the quad and the plane are plain white.
#pragma once

#include "engine/render/mesh.h"

#include <memory>
#include <string_view>

namespace engine {

// The shared built-in mesh of that name; null for any other name.
std::shared_ptr<Mesh> BuiltinMesh(std::string_view name);

namespace detail {
// Registers the template fields above once; the template reader calls it before it looks fields up.
void RegisterRenderTemplateFields();
}  // namespace detail

}  // namespace engine
