#pragma once
// Shaders by name for the camera effects and the scripts: a shader registered here wins over the
// engine's shader of the same name.
//
//   Framework::ShaderCache::AddShader(myBlur);
//   auto s = Framework::ShaderCache::Find("Selvane/Unlit/Texture");   // registered, else the engine's
//
// Registrations last for the whole run. Main thread only.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/render/shader.h"

namespace Framework {

class ShaderCache {
public:
    // Registers the shader under its name, replacing an earlier one of that name; null is ignored.
    static void AddShader(const std::shared_ptr<engine::Shader>& s);
    // The registered shader of that name, else the engine's (null when it has none). A registered
    // shader that has since been destroyed counts as not registered.
    static std::shared_ptr<engine::Shader> Find(std::string_view shaderName);

    static std::map<std::string, std::shared_ptr<engine::Shader>, std::less<>>& allShaders();
    // Forgets every registration (test fixtures).
    static void ResetForTests() { allShaders().clear(); }
};

}  // namespace Framework
