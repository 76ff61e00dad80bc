/*
 * Turns shader, property and keyword names into shared state that draws can look up quickly. Names
 * become integer ids, registered shaders sit in a map by name, and global values and keywords live
 * in one set beside it. For a draw, Shader::Prepare bundles the shader with the material's and
 * block's sheets into a ShaderInputs, and the prepare step asks that for values by id. The
 * built-in shaders are registered the first time the registry is needed.
 */
#include "engine/render/shader.h"

#include "engine/render/material.h"
#include "engine/render/render_internal.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

namespace engine {

SELVANE_REGISTER(Shader);

namespace {

// Names to ids, for properties and for keywords. Ids never change while the process runs.
struct NameTable {
    // Held for every read and write of both containers, so lookups from several threads cannot
    // give one name two ids.
    std::mutex mutex;
    std::map<std::string, int, std::less<>> ids;
    std::vector<std::string> names{""};  // id 0 is no name

    int Id(std::string_view name) {
        std::lock_guard lock(mutex);
        auto it = ids.find(name);
        if (it != ids.end()) return it->second;
        // The id is the name's index in names. Entry 0 is taken from the start, so the first name
        // gets 1 and the next 2. Entries must not be removed or reordered, because callers cache
        // ids.
        int id = static_cast<int>(names.size());
        names.emplace_back(name);
        ids.emplace(std::string(name), id);
        return id;
    }
    // Returns a copy made under the lock, since a later Id call can grow the vector and move its
    // strings.
    std::string Name(int id) {
        std::lock_guard lock(mutex);
        return id > 0 && id < static_cast<int>(names.size()) ? names[static_cast<size_t>(id)] : std::string();
    }
};

NameTable& PropertyNames() {
    static auto* table = new NameTable;
    return *table;
}
NameTable& KeywordNames() {
    static auto* table = new NameTable;
    return *table;
}

struct Registry {
    std::map<std::string, std::shared_ptr<Shader>, std::less<>> shaders;
    // Names registered while registeringBuiltins was set; ResetShaderRegistry keeps these and
    // drops the others.
    std::set<std::string, std::less<>> builtin;
    bool builtinsRegistered = false;
    bool registeringBuiltins = false;
};

Registry& GetRegistry() {
    static auto* registry = new Registry;
    return *registry;
}

Registry& ReadyRegistry() {
    Registry& r = GetRegistry();
    if (!r.builtinsRegistered) {
        // Set before the registration runs, because Shader::Register comes back through this
        // function and would otherwise start it again without end.
        r.builtinsRegistered = true;
        r.registeringBuiltins = true;
        detail::RegisterBuiltinShaders();
        r.registeringBuiltins = false;
    }
    return r;
}

struct Globals {
    PropertySheet sheet;
    std::vector<int> keywords;
};
Globals& GetGlobals() {
    static auto* globals = new Globals;
    return *globals;
}

bool Contains(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

const std::shared_ptr<Texture2D>* NamedTexture(const std::string& name) {
    if (name == "white") return &Texture2D::whiteTexture();
    if (name == "black") return &Texture2D::blackTexture();
    return nullptr;
}

// Used when a shader has no prepare step. The ids can be cached in statics because a name's id
// never changes.
void DefaultPrepare(const ShaderInputs& in, raster::ShaderProgram& out) {
    static const int mainTex = Shader::PropertyToID("_MainTex");
    static const int color = Shader::PropertyToID("_Color");
    out.textures[0] = in.Sampler(mainTex);
    // A shader that does not declare the colour gets a white tint. Reading it anyway could fall
    // through to an unset global, which is zero and would wipe out the texture.
    out.tint = in.shader().HasProperty(color) ? in.GetVector(color) : glm::vec4(1.0f);
}

}  // namespace

std::shared_ptr<Shader> Shader::Find(std::string_view name) {
    Registry& r = ReadyRegistry();
    auto it = r.shaders.find(name);
    return it == r.shaders.end() ? nullptr : it->second;
}

std::shared_ptr<Shader> Shader::Register(ShaderDesc desc) {
    if (desc.name.empty()) throw std::invalid_argument("Shader::Register: a shader needs a name");
    Registry& r = ReadyRegistry();
    if (r.shaders.count(desc.name)) throw std::logic_error("Shader::Register: a shader named " + desc.name + " exists");
    auto shader = std::make_shared<Shader>();
    shader->SetName(desc.name);
    // Filled in the order of desc.properties, and before desc is moved from, so that FindProperty
    // can use one index for both lists.
    for (const auto& p : desc.properties) shader->propertyIds_.push_back(PropertyToID(p.name));
    shader->desc_ = std::move(desc);
    if (r.registeringBuiltins) r.builtin.insert(shader->desc_.name);
    r.shaders.emplace(shader->desc_.name, shader);
    return shader;
}

std::vector<std::string> Shader::Names() {
    std::vector<std::string> out;
    for (const auto& [name, shader] : ReadyRegistry().shaders) out.push_back(name);
    return out;
}

int Shader::PropertyToID(std::string_view name) { return PropertyNames().Id(name); }
std::string Shader::PropertyName(int id) { return PropertyNames().Name(id); }
int Shader::KeywordToID(std::string_view name) { return KeywordNames().Id(name); }
std::string Shader::KeywordName(int id) { return KeywordNames().Name(id); }

void Shader::SetGlobalColor(int id, const Color& c) { GetGlobals().sheet.SetVector(id, c.vec()); }
void Shader::SetGlobalVector(int id, const glm::vec4& v) { GetGlobals().sheet.SetVector(id, v); }
void Shader::SetGlobalFloat(int id, float f) { GetGlobals().sheet.SetFloat(id, f); }
void Shader::SetGlobalTexture(int id, std::shared_ptr<Texture> t) { GetGlobals().sheet.SetTexture(id, std::move(t)); }

Color Shader::GetGlobalColor(int id) { return Color(GetGlobalVector(id)); }
// Colours are stored as vectors too, so one set by SetGlobalColor can be read here and the other
// way round. An id never set gives zero.
glm::vec4 Shader::GetGlobalVector(int id) {
    const glm::vec4* v = GetGlobals().sheet.FindVector(id);
    return v ? *v : glm::vec4(0.0f);
}
float Shader::GetGlobalFloat(int id) {
    const float* f = GetGlobals().sheet.FindFloat(id);
    return f ? *f : 0.0f;
}
std::shared_ptr<Texture> Shader::GetGlobalTexture(int id) {
    const auto* t = GetGlobals().sheet.FindTexture(id);
    // An entry can exist without a texture, so finding one is not enough.
    return t && t->hasTexture ? t->texture : nullptr;
}

void Shader::EnableKeyword(std::string_view keyword) {
    int id = KeywordToID(keyword);
    auto& k = GetGlobals().keywords;
    // Keeps each id in the list once, so enabling twice still needs only one disable.
    if (!Contains(k, id)) k.push_back(id);
}

// Clears the global switch only; a material that has the keyword itself still sees it on.
void Shader::DisableKeyword(std::string_view keyword) {
    int id = KeywordToID(keyword);
    std::erase(GetGlobals().keywords, id);
}

bool Shader::IsKeywordEnabled(std::string_view keyword) { return Contains(GetGlobals().keywords, KeywordToID(keyword)); }

// A linear search that returns the first match. The pointer leads into this shader's own
// description, so it must not outlive the shader.
const ShaderPropertyDesc* Shader::FindProperty(int id) const {
    for (size_t i = 0; i < propertyIds_.size(); ++i) {
        if (propertyIds_[i] == id) return &desc_.properties[i];
    }
    return nullptr;
}

bool Shader::UnderstandsKeyword(std::string_view keyword) const {
    return std::find(desc_.keywords.begin(), desc_.keywords.end(), keyword) != desc_.keywords.end();
}

void Shader::Prepare(const Material* material, const MaterialPropertyBlock* block, raster::ShaderProgram& out) const {
    ShaderInputs in(*this, material ? &material->sheet() : nullptr, material ? &material->keywordIds() : nullptr,
                    block ? &block->sheet() : nullptr);
    // Starts from defaults, so nothing from an earlier draw stays in a reused program when the
    // prepare step sets only some fields.
    out = raster::ShaderProgram{};
    if (desc_.prepare) {
        desc_.prepare(in, out);
    } else {
        DefaultPrepare(in, out);
    }
}

// ---------------------------------------------------------------------------------------------------

glm::vec4 ShaderInputs::GetVector(int id) const {
    if (block_) {
        if (const glm::vec4* v = block_->FindVector(id)) return *v;
    }
    if (material_) {
        if (const glm::vec4* v = material_->FindVector(id)) return *v;
    }
    // A declared property stops here at its default, so a global of the same name never reaches
    // it. Only undeclared ones go on to the globals.
    if (const ShaderPropertyDesc* p = shader_.FindProperty(id)) return p->defaultValue;
    return Shader::GetGlobalVector(id);
}

float ShaderInputs::GetFloat(int id) const {
    if (block_) {
        if (const float* v = block_->FindFloat(id)) return *v;
    }
    if (material_) {
        if (const float* v = material_->FindFloat(id)) return *v;
    }
    if (const ShaderPropertyDesc* p = shader_.FindProperty(id)) return p->defaultValue.x;
    return Shader::GetGlobalFloat(id);
}

const Texture* ShaderInputs::GetTexture(int id) const {
    for (const PropertySheet* sheet : {block_, material_}) {
        if (!sheet) continue;
        // The flag decides, not the pointer: a block entry marked as having a texture ends the
        // search even if that texture is null, while an entry with only scale and offset lets the
        // material's texture through.
        if (const auto* t = sheet->FindTexture(id); t && t->hasTexture) return t->texture.get();
    }
    if (const ShaderPropertyDesc* p = shader_.FindProperty(id)) {
        const auto* named = NamedTexture(p->defaultTexture);
        return named ? named->get() : nullptr;
    }
    const auto* g = GetGlobals().sheet.FindTexture(id);
    return g && g->hasTexture ? g->texture.get() : nullptr;
}

// Looked up apart from the texture, so a block can replace the texture while the material's scale
// and offset still apply. Globals are not consulted; the fallback is scale 1 and offset 0.
glm::vec4 ShaderInputs::GetTextureST(int id) const {
    for (const PropertySheet* sheet : {block_, material_}) {
        if (!sheet) continue;
        if (const auto* t = sheet->FindTexture(id); t && t->hasST) return t->st;
    }
    return {1.0f, 1.0f, 0.0f, 0.0f};
}

bool ShaderInputs::Keyword(int keywordId) const {
    if (materialKeywords_ && Contains(*materialKeywords_, keywordId)) return true;
    return Contains(GetGlobals().keywords, keywordId);
}

namespace detail {

// Going through ReadyRegistry makes sure the built-in shaders exist afterwards, even if nothing
// had used the registry yet. A removed shader lives on while someone still holds a pointer to it.
void ResetShaderRegistry() {
    Registry& r = ReadyRegistry();
    std::erase_if(r.shaders, [&](const auto& entry) { return !r.builtin.count(entry.first); });
}

// Clears values and keywords but leaves the name tables alone, so ids cached in statics stay
// valid.
void ResetShaderGlobals() {
    GetGlobals().sheet.Clear();
    GetGlobals().keywords.clear();
}

}  // namespace detail

}  // namespace engine
