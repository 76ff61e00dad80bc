// Engine-internal hooks of the render subsystem: the frame's render pass and the resets the test
// fixtures use.
#pragma once

namespace engine::detail {

// Every enabled camera in depth order, then the screen-space overlay (engine/render/render_pass.h).
void RenderFrame();

// Puts the render subsystem's static state back: submitted items, the screen buffer, the active
// render texture, global shader properties and keywords, and shaders registered beyond the built-in
// ones.
void ResetRenderForTests();

void ResetActiveRenderTexture();
void ResetShaderRegistry();
void ResetShaderGlobals();
// The built-in shaders (engine/render/shader_library.cpp); called once when shaders are first used.
void RegisterBuiltinShaders();
// Registers the light's type and template fields (engine/render/light.cpp); the render pass calls it
// when the program starts, so that templates can name "Engine.Light" before any code touches lights.
bool RegisterLight();

}  // namespace engine::detail
