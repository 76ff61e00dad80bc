/*
 * Keeps shaders registered by name and looks them up, turning to the engine's own search for a
 * name without a live entry.
 */
#include "resources/shader_cache.h"

namespace Framework {

std::map<std::string, std::shared_ptr<engine::Shader>, std::less<>>& ShaderCache::allShaders() {
    static std::map<std::string, std::shared_ptr<engine::Shader>, std::less<>> shaders;
    return shaders;
}

void ShaderCache::AddShader(const std::shared_ptr<engine::Shader>& s) {
    if (!s) return;
    // A later shader with the same name replaces the earlier one.
    allShaders()[s->name()] = s;
}

std::shared_ptr<engine::Shader> ShaderCache::Find(std::string_view shaderName) {
    auto& shaders = allShaders();
    if (auto it = shaders.find(shaderName); it != shaders.end() && it->second && it->second->IsAlive()) return it->second;
    return engine::Shader::Find(shaderName);
}

}  // namespace Framework
