/*
 * Stores shader values by integer property id and resolves reads in a fixed order. PropertySheet
 * is the shared storage: a property block reads only its own sheet, while a material falls back
 * from its sheet to the shader's declared default and then to a constant. Keywords and the render
 * queue live beside the sheet in the material, and Copy carries them along.
 */
#include "engine/render/material.h"

#include <algorithm>
#include <stdexcept>

namespace engine {

SELVANE_REGISTER(Material);

// Finds the entry for an id or appends a blank one. The reference points into the vector, so use
// it before another id is added, which may move the entries.
PropertySheet::TextureEntry& PropertySheet::TextureSlot(int id) {
    for (auto& [k, v] : textures_) {
        if (k == id) return v;
    }
    textures_.emplace_back(id, TextureEntry{});
    return textures_.back().second;
}

void PropertySheet::SetTexture(int id, std::shared_ptr<Texture> t) {
    TextureEntry& e = TextureSlot(id);
    e.texture = std::move(t);
    // Set even for a null texture: a null that was set counts as a value and hides the shader's
    // default.
    e.hasTexture = true;
}

void PropertySheet::SetTextureScale(int id, glm::vec2 scale) {
    TextureEntry& e = TextureSlot(id);
    e.st.x = scale.x;
    e.st.y = scale.y;
    // Scale and offset share one flag and one vector. Setting only the scale to (2, 2) stores (2,
    // 2, 0, 0), so the offset then reads as its default of zero. hasTexture stays untouched, so
    // the texture itself can still come from the shader.
    e.hasST = true;
}

void PropertySheet::SetTextureOffset(int id, glm::vec2 offset) {
    TextureEntry& e = TextureSlot(id);
    e.st.z = offset.x;
    e.st.w = offset.y;
    e.hasST = true;
}

// ---------------------------------------------------------------------------------------------------

float MaterialPropertyBlock::GetFloat(int id) const {
    const float* v = sheet_.FindFloat(id);
    // An id set to 0 and an absent id read the same; HasFloat tells them apart.
    return v ? *v : 0.0f;
}

glm::vec4 MaterialPropertyBlock::GetVector(int id) const {
    const glm::vec4* v = sheet_.FindVector(id);
    return v ? *v : glm::vec4(0.0f);
}

std::shared_ptr<Texture> MaterialPropertyBlock::GetTexture(int id) const {
    const auto* t = sheet_.FindTexture(id);
    return t && t->hasTexture ? t->texture : nullptr;
}

// ---------------------------------------------------------------------------------------------------

Material::Material(std::shared_ptr<Shader> shader) { SetShader(std::move(shader)); }

void Material::SetShader(std::shared_ptr<Shader> shader) {
    // Checked before the assignment, so a failed call keeps the current shader.
    if (!shader) throw std::invalid_argument("Material: a material needs a shader");
    shader_ = std::move(shader);
}

std::shared_ptr<Material> Material::Copy() const {
    // The default constructor skips SetShader's null check, so a material without a shader can be
    // copied too. Members are copied by hand: a new field must be added here. Textures are held by
    // shared pointer, so both materials refer to the same ones.
    auto m = std::make_shared<Material>();
    m->SetName(name());
    m->shader_ = shader_;
    m->sheet_ = sheet_;
    m->keywords_ = keywords_;
    m->renderQueue_ = renderQueue_;
    return m;
}

const std::shared_ptr<Material>& Material::DefaultMaterial() {
    // The lambda runs on the first call only, and every caller gets the same object.
    static const std::shared_ptr<Material> m = [] {
        auto mat = std::make_shared<Material>(Shader::Find("Selvane/Unlit/Texture"));
        mat->SetName("Default-Material");
        return mat;
    }();
    return m;
}

const std::shared_ptr<Material>& Material::DefaultUIMaterial() {
    static const std::shared_ptr<Material> m = [] {
        auto mat = std::make_shared<Material>(Shader::Find("Selvane/UI/Default"));
        mat->SetName("Default UI Material");
        return mat;
    }();
    return m;
}

int Material::MainColorId() {
    // The id is looked up once and kept, which spares color() a search by name on each call.
    static const int id = Shader::PropertyToID("_Color");
    return id;
}

int Material::MainTexId() {
    static const int id = Shader::PropertyToID("_MainTex");
    return id;
}

float Material::GetFloat(int id) const {
    if (const float* v = sheet_.FindFloat(id)) return *v;
    if (shader_) {
        // The declared type must match: a colour property read as a float gives 0, not its first
        // component. A float default sits in x of the four-part default value.
        if (const ShaderPropertyDesc* p = shader_->FindProperty(id); p && p->type == ShaderPropertyType::Float) {
            return p->defaultValue.x;
        }
    }
    return 0.0f;
}

glm::vec4 Material::GetVector(int id) const {
    if (const glm::vec4* v = sheet_.FindVector(id)) return *v;
    if (shader_) {
        if (const ShaderPropertyDesc* p = shader_->FindProperty(id);
            p && (p->type == ShaderPropertyType::Color || p->type == ShaderPropertyType::Vector)) {
            return p->defaultValue;
        }
    }
    return glm::vec4(0.0f);
}

std::shared_ptr<Texture> Material::GetTexture(int id) const {
    if (const auto* t = sheet_.FindTexture(id); t && t->hasTexture) return t->texture;
    if (shader_) {
        if (const ShaderPropertyDesc* p = shader_->FindProperty(id); p && p->type == ShaderPropertyType::Texture) {
            // Only these two default names yield a texture; any other gives null.
            if (p->defaultTexture == "white") return Texture2D::whiteTexture();
            if (p->defaultTexture == "black") return Texture2D::blackTexture();
        }
    }
    return nullptr;
}

glm::vec2 Material::GetTextureOffset(int id) const {
    const auto* t = sheet_.FindTexture(id);
    return t && t->hasST ? glm::vec2(t->st.z, t->st.w) : glm::vec2(0.0f);
}

glm::vec2 Material::GetTextureScale(int id) const {
    const auto* t = sheet_.FindTexture(id);
    // The shader is not consulted here. With nothing set, scale 1 and offset 0 leave texture
    // coordinates unchanged.
    return t && t->hasST ? glm::vec2(t->st.x, t->st.y) : glm::vec2(1.0f);
}

void Material::EnableKeyword(std::string_view keyword) {
    int id = Shader::KeywordToID(keyword);
    // An id is stored once at most, so one DisableKeyword undoes repeated enabling, and enabling
    // again keeps the keyword's place in the order.
    if (std::find(keywords_.begin(), keywords_.end(), id) == keywords_.end()) keywords_.push_back(id);
}

void Material::DisableKeyword(std::string_view keyword) { std::erase(keywords_, Shader::KeywordToID(keyword)); }

bool Material::IsKeywordEnabled(std::string_view keyword) const {
    int id = Shader::KeywordToID(keyword);
    return std::find(keywords_.begin(), keywords_.end(), id) != keywords_.end();
}

std::vector<std::string> Material::shaderKeywords() const {
    std::vector<std::string> out;
    for (int id : keywords_) out.push_back(Shader::KeywordName(id));
    return out;
}

int Material::renderQueue() const {
    // Zero is a valid queue of the material's own; only the negative marker defers to the shader,
    // so a later SetShader can change the result.
    if (renderQueue_ >= 0) return renderQueue_;
    return shader_ ? shader_->renderQueue() : RenderQueue::kGeometry;
}

}  // namespace engine
