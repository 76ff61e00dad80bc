/*
 * Turns a prefab's JSON into a tree of nodes once, then builds scene objects from that tree as
 * often as asked. ParseNode checks the shape of the JSON up front, so Build reads the node values
 * without testing them; tags, component types and fields are looked up for each copy, and a miss
 * is logged. Component values go through setters held in a process-wide table under a mutex, so a
 * field must be registered before a copy that uses it is made. Build leaves its object inactive
 * and the caller sets the flag, children first and the root last.
 */
#include "engine/asset_prefab.h"

#include "engine/application.h"
#include "engine/scene_object.h"
#include "engine/tags.h"

#include <map>
#include <mutex>
#include <optional>

namespace engine {

SELVANE_REGISTER(PrefabAsset);

// ---------------------------------------------------------------------------------------------------

namespace {
// Keyed by the address of a type's TypeInfo, and each list holds what was registered for that very
// type; bases are reached by walking TypeInfo::base at lookup. The mutex covers the map and the
// lists in it.
struct FieldRegistry {
    std::mutex mutex;
    std::map<const TypeInfo*, std::vector<ComponentFields::Field>> byType;
};
FieldRegistry& Fields() {
    // Built on first use, so a registration made while another translation unit's globals are
    // being initialised finds the table ready.
    static FieldRegistry r;
    return r;
}
}  // namespace

void ComponentFields::Register(const TypeInfo& type, std::string name, Getter get, Setter set) {
    auto& r = Fields();
    std::lock_guard lock(r.mutex);
    auto& list = r.byType[&type];
    for (auto& f : list) {
        if (f.name == name) {
            f.get = std::move(get);
            f.set = std::move(set);
            return;
        }
    }
    list.push_back(Field{std::move(name), std::move(get), std::move(set)});
}

// Walks from the type up to its root, putting each base at the front. A name registered for both a
// base and a derived type is listed twice; Find settles which one applies.
std::vector<ComponentFields::Field> ComponentFields::FieldsOf(const TypeInfo& type) {
    std::vector<const TypeInfo*> chain;
    for (const TypeInfo* t = &type; t; t = t->base) chain.insert(chain.begin(), t);
    auto& r = Fields();
    std::lock_guard lock(r.mutex);
    std::vector<Field> out;
    for (const TypeInfo* t : chain) {
        if (auto it = r.byType.find(t); it != r.byType.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    }
    return out;
}

// Returns a copy, so the caller runs the setter with the lock released; a setter may then look up
// or register fields itself without a deadlock.
std::optional<ComponentFields::Field> ComponentFields::Find(const TypeInfo& type, std::string_view name) {
    auto& r = Fields();
    std::lock_guard lock(r.mutex);
    // The most derived registration wins.
    for (const TypeInfo* t = &type; t; t = t->base) {
        auto it = r.byType.find(t);
        if (it == r.byType.end()) continue;
        for (auto& f : it->second) {
            if (f.name == name) return f;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------

struct PrefabAsset::Node {
    struct ComponentTemplate {
        std::string type;
        nlohmann::json fields;  // object
    };
    std::string name;
    std::string tag = "Untagged";
    int layer = 0;
    bool active = true;
    std::optional<glm::vec3> position;
    std::optional<glm::vec3> eulerAngles;
    std::optional<glm::vec3> scale;
    bool rect = false;
    // Holds values only while rect is true. ParseNode has checked the keys and their two numbers,
    // so Build can index them directly.
    nlohmann::json rectFields;  // object
    std::vector<ComponentTemplate> components;
    std::vector<Node> children;
};

namespace {

// An absent key and a bad value both give nullopt, but only the bad one writes `error`; the caller
// has to look there to tell them apart.
std::optional<glm::vec3> Vec3(const nlohmann::json& obj, const char* key, std::string& error) {
    if (!obj.contains(key)) return std::nullopt;
    const auto& v = obj[key];
    if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() || !v[2].is_number()) {
        error = std::string("\"") + key + "\" must be 3 numbers";
        return std::nullopt;
    }
    return glm::vec3(v[0].get<float>(), v[1].get<float>(), v[2].get<float>());
}

// The root has depth 0, so depth 256 still passes and 257 is refused, which bounds the recursion
// here and in Build. On false `node` may be half filled and must be thrown away, as FromJson does
// by dropping the prefab.
bool ParseNode(const nlohmann::json& j, PrefabAsset::Node& node, std::string& error, int depth) {
    if (depth > 256) {
        error = "the template nests too deeply";
        return false;
    }
    if (!j.is_object()) {
        error = "every object of the template must be a JSON object";
        return false;
    }
    if (!j.contains("name") || !j["name"].is_string()) {
        error = "every object of the template needs a \"name\"";
        return false;
    }
    node.name = j["name"].get<std::string>();
    // Gives false so that a check can report and leave in one statement. It reads node.name when
    // called, so the name has to be parsed before the first use.
    auto fail = [&](const std::string& why) {
        error = "object \"" + node.name + "\": " + why;
        return false;
    };
    if (j.contains("tag")) {
        if (!j["tag"].is_string()) return fail("\"tag\" must be text");
        node.tag = j["tag"].get<std::string>();
    }
    if (j.contains("layer")) {
        if (!j["layer"].is_number_integer() || j["layer"].get<int>() < 0 || j["layer"].get<int>() > 31) {
            return fail("\"layer\" must be an integer from 0 to 31");
        }
        node.layer = j["layer"].get<int>();
    }
    if (j.contains("active")) {
        if (!j["active"].is_boolean()) return fail("\"active\" must be true or false");
        node.active = j["active"].get<bool>();
    }
    if (j.contains("transform")) {
        const auto& t = j["transform"];
        if (!t.is_object()) return fail("\"transform\" must be an object");
        std::string why;
        node.position = Vec3(t, "position", why);
        node.eulerAngles = Vec3(t, "eulerAngles", why);
        node.scale = Vec3(t, "scale", why);
        // One text serves all three calls: a bad vector leaves it non-empty, and with several bad
        // ones the last is reported.
        if (!why.empty()) return fail(why);
    }
    if (j.contains("rectTransform")) {
        const auto& r = j["rectTransform"];
        if (!r.is_object()) return fail("\"rectTransform\" must be an object");
        for (auto& [key, value] : r.items()) {
            bool known = key == "anchorMin" || key == "anchorMax" || key == "pivot" || key == "anchoredPosition" ||
                         key == "sizeDelta";
            if (!known) return fail("unknown rectTransform value \"" + key + "\"");
            if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number()) {
                return fail("\"" + key + "\" must be 2 numbers");
            }
        }
        node.rect = true;
        node.rectFields = r;
    }
    if (j.contains("components")) {
        if (!j["components"].is_array()) return fail("\"components\" must be a list");
        for (auto& c : j["components"]) {
            if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) {
                return fail("every component needs a \"type\"");
            }
            PrefabAsset::Node::ComponentTemplate ct;
            ct.type = c["type"].get<std::string>();
            // Type and field names are not looked up here, so a template loads even if its
            // components are not registered yet. A missing "fields" becomes an empty object; an
            // explicit null is refused by the next check.
            ct.fields = c.contains("fields") ? c["fields"] : nlohmann::json::object();
            if (!ct.fields.is_object()) return fail("the fields of " + ct.type + " must be an object");
            node.components.push_back(std::move(ct));
        }
    }
    if (j.contains("children")) {
        if (!j["children"].is_array()) return fail("\"children\" must be a list");
        for (auto& c : j["children"]) {
            PrefabAsset::Node child;
            if (!ParseNode(c, child, error, depth + 1)) return false;
            node.children.push_back(std::move(child));
        }
    }
    return true;
}

glm::vec2 Vec2(const nlohmann::json& v) { return glm::vec2(v[0].get<float>(), v[1].get<float>()); }

// Builds one object (inactive) and its subtree; components and fields are set before anything wakes.
SceneObject* Build(const PrefabAsset::Node& node, Transform* parent, const std::string& name,
                   const std::string& prefabName) {
    SceneObject* go = node.rect ? SceneObject::CreateWithRect(name, parent) : SceneObject::Create(name, parent);
    go->SetActive(false);
    // A tag the game has not added stays "Untagged": the copy is still built, with the fault logged.
    if (Tags::Contains(node.tag)) {
        go->SetTag(node.tag);
    } else {
        Debug::LogError("Prefab [" + prefabName + "]: object \"" + node.name + "\" has the undefined tag \"" + node.tag +
                        "\"; it stays Untagged");
    }
    go->SetLayer(node.layer);
    Transform* t = go->transform();
    if (node.position) t->SetLocalPosition(*node.position);
    if (node.eulerAngles) t->SetLocalEulerAngles(*node.eulerAngles);
    if (node.scale) t->SetLocalScale(*node.scale);
    if (node.rect) {
        RectTransform* rt = go->rectTransform();
        const auto& r = node.rectFields;
        if (r.contains("anchorMin")) rt->SetAnchorMin(Vec2(r["anchorMin"]));
        if (r.contains("anchorMax")) rt->SetAnchorMax(Vec2(r["anchorMax"]));
        if (r.contains("pivot")) rt->SetPivot(Vec2(r["pivot"]));
        if (r.contains("sizeDelta")) rt->SetSizeDelta(Vec2(r["sizeDelta"]));
        if (r.contains("anchoredPosition")) rt->SetAnchoredPosition(Vec2(r["anchoredPosition"]));
    }
    for (auto& ct : node.components) {
        // Looked up for each copy, so a type registered after the prefab was loaded is found. An
        // entry that fails the test is skipped together with its fields.
        const TypeInfo* type = TypeInfo::Find(ct.type);
        if (!type || !type->IsA(Component::StaticType()) || !type->factory) {
            Debug::LogError("Prefab [" + prefabName + "]: object \"" + node.name + "\" has an unknown component type \"" +
                            ct.type + "\"; it is left out");
            continue;
        }
        Component* c = nullptr;
        try {
            c = go->AddComponent(*type);
        } catch (const std::exception& e) {
            Debug::LogError("Prefab [" + prefabName + "]: cannot add " + ct.type + " to \"" + node.name + "\": " + e.what());
            continue;
        }
        // A nlohmann::json object iterates in key order, not in the order written: {"speed": 2,
        // "label": "a"} sets label first. Setters must not rely on the template's order. Each
        // fault is logged and costs just its own field.
        for (auto& [fieldName, value] : ct.fields.items()) {
            auto field = ComponentFields::Find(*type, fieldName);
            if (!field) {
                Debug::LogError("Prefab [" + prefabName + "]: " + ct.type + " has no registered field \"" + fieldName + "\"");
                continue;
            }
            try {
                field->set(*c, value);
            } catch (const std::exception& e) {
                Debug::LogError("Prefab [" + prefabName + "]: field " + ct.type + "." + fieldName + ": " + e.what());
            }
        }
    }
    for (auto& child : node.children) {
        // The recursion finishes the child's whole subtree before its flag is set below; this
        // object is still inactive at that point, as are its ancestors within the copy.
        SceneObject* c = Build(child, t, child.name, prefabName);
        // A child's own flag; it wakes when the root is activated.
        c->SetActive(child.active);
    }
    return go;
}

}  // namespace

// Both are defined here because unique_ptr<Node> needs the complete Node to destroy it, and the
// header just declares that type.
PrefabAsset::PrefabAsset() = default;
PrefabAsset::~PrefabAsset() = default;

// Parsing runs with exceptions off, so bad text comes back as a discarded document. `error` is
// written on failure only, and an empty `name` is replaced by the template root's name.
std::shared_ptr<PrefabAsset> PrefabAsset::FromJson(std::string_view json, std::string name, std::string* error) {
    std::string why;
    auto doc = nlohmann::json::parse(json, nullptr, false);
    auto prefab = std::make_shared<PrefabAsset>();
    prefab->root_ = std::make_unique<Node>();
    if (doc.is_discarded()) {
        why = "not JSON";
    } else if (ParseNode(doc, *prefab->root_, why, 0)) {
        prefab->SetName(name.empty() ? prefab->root_->name : std::move(name));
        return prefab;
    }
    if (error) *error = why;
    return nullptr;
}

SceneObject* PrefabAsset::Instantiate(Transform* parent) const {
    if (!IsAlive() || !root_) return nullptr;
    return Instantiate(parent, root_->name + "(Clone)");
}

SceneObject* PrefabAsset::Instantiate(Transform* parent, std::string name) const {
    if (!IsAlive() || !root_) return nullptr;
    SceneObject* go = Build(*root_, parent, name, this->name());
    // The copy's components wake here and may destroy it: a copy that did not survive reads as none.
    Ref<SceneObject> alive(go);
    go->SetActive(root_->active);
    return alive.get();
}

// The reference points into the template and goes stale when ReleasePayload drops it; after that
// the static empty text is returned.
const std::string& PrefabAsset::rootName() const {
    static const std::string empty;
    return root_ ? root_->name : empty;
}

void PrefabAsset::ReleasePayload() { root_.reset(); }

// The bytes are viewed in place and need no terminating zero. AssetBundle::Decode may call this on
// the background worker, so the message can be logged from there.
std::shared_ptr<Asset> DecodePrefabAsset(const std::string& name, std::span<const uint8_t> data) {
    std::string why;
    auto prefab = PrefabAsset::FromJson(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), name, &why);
    if (!prefab) Debug::LogError("Prefab [" + name + "] cannot be read: " + why);
    return prefab;
}

}  // namespace engine
