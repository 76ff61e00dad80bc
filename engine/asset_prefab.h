// Prefabs: scene-object templates, and the registered fields through which their components are filled.
//
// A component type makes fields available to templates by registering them once:
//   engine::ComponentFields::Register(&Spinner::speed, "speed");      // data members (bool, int, float,
//   engine::ComponentFields::Register(&Spinner::label, "label");      // text, glm::vec2/3/4)
//   engine::ComponentFields::Register<Spinner>("range", getter, setter);  // anything else
//
// A prefab's JSON form (a bundle asset of type "Prefab", or a ".prefab" loose file):
//   {"name": "Panel", "tag": "Untagged", "layer": 5, "active": true,
//    "transform": {"position": [0, 0, 0], "eulerAngles": [0, 0, 0], "scale": [1, 1, 1]},
//    "rectTransform": {"anchorMin": [0, 0], "anchorMax": [1, 1], "pivot": [0.5, 0.5],
//                      "anchoredPosition": [0, 0], "sizeDelta": [0, 0]},
//    "components": [{"type": "Game.Spinner", "fields": {"speed": 2.5}}],
//    "children": [{"name": "Icon", ...}]}
// Every key but "name" is optional; "rectTransform" makes the object's transform a RectTransform.
//
// Instantiate builds the whole hierarchy inactive, adds the components and sets their fields, then
// activates it as the template says, so Awake and OnEnable see the template's values.
#pragma once

#include "engine/asset.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace engine {

class Component;
class SceneObject;
class Transform;

class ComponentFields {
public:
    using Getter = std::function<nlohmann::json(const Component&)>;
    // Throws (std::invalid_argument or a json error) when the value does not fit the field.
    using Setter = std::function<void(Component&, const nlohmann::json&)>;

    struct Field {
        std::string name;
        Getter get;
        Setter set;
    };

    // Registering a name again replaces the earlier registration.
    static void Register(const TypeInfo& type, std::string name, Getter get, Setter set);

    template <class T>
    static void Register(std::string name, std::function<nlohmann::json(const T&)> get,
                         std::function<void(T&, const nlohmann::json&)> set) {
        Register(
            T::StaticType(), std::move(name),
            [get](const Component& c) { return get(static_cast<const T&>(c)); },
            [set](Component& c, const nlohmann::json& v) { set(static_cast<T&>(c), v); });
    }

    // A data member of type bool, an integer, float, double, std::string or glm::vec2/3/4.
    template <class T, class V>
    static void Register(V T::*member, std::string name) {
        Register<T>(
            std::move(name), [member](const T& c) { return ToJson(c.*member); },
            [member](T& c, const nlohmann::json& v) { FromJson(v, c.*member); });
    }

    // The fields of a type and of its bases (base fields first).
    static std::vector<Field> FieldsOf(const TypeInfo& type);
    static std::optional<Field> Find(const TypeInfo& type, std::string_view name);

private:
    template <class V>
    static nlohmann::json ToJson(const V& v) {
        if constexpr (std::is_same_v<V, glm::vec2> || std::is_same_v<V, glm::vec3> || std::is_same_v<V, glm::vec4>) {
            nlohmann::json a = nlohmann::json::array();
            for (int i = 0; i < V::length(); ++i) a.push_back(v[i]);
            return a;
        } else {
            return nlohmann::json(v);
        }
    }
    template <class V>
    static void FromJson(const nlohmann::json& j, V& out) {
        if constexpr (std::is_same_v<V, glm::vec2> || std::is_same_v<V, glm::vec3> || std::is_same_v<V, glm::vec4>) {
            if (!j.is_array() || j.size() != static_cast<size_t>(V::length())) {
                throw std::invalid_argument("expected " + std::to_string(V::length()) + " numbers");
            }
            V v;
            for (int i = 0; i < V::length(); ++i) v[i] = j.at(static_cast<size_t>(i)).get<float>();
            out = v;
        } else if constexpr (std::is_same_v<V, bool>) {
            if (!j.is_boolean()) throw std::invalid_argument("expected true or false");
            out = j.get<bool>();
        } else if constexpr (std::is_arithmetic_v<V>) {
            if (!j.is_number()) throw std::invalid_argument("expected a number");
            out = j.get<V>();
        } else {
            if (!j.is_string()) throw std::invalid_argument("expected a text");
            out = j.get<V>();
        }
    }
};

class PrefabAsset : public Asset {
    SELVANE_OBJECT(PrefabAsset, Asset, "Engine.PrefabAsset")
public:
    struct Node;

    PrefabAsset();
    ~PrefabAsset() override;

    // From the JSON form; null (with `error` set) when it is not a valid template.
    static std::shared_ptr<PrefabAsset> FromJson(std::string_view json, std::string name = {},
                                                 std::string* error = nullptr);

    // A new copy of the template: a root of the active scene, or a child of `parent`. The copy's root is
    // named after the template's root with "(Clone)" appended. Component types that are not registered
    // and fields that are unknown or do not take their value are reported on the console and skipped.
    // Null when the prefab is destroyed.
    SceneObject* Instantiate(Transform* parent = nullptr) const;
    // The same, with the copy's root named `name` from the start (its components' Awake sees it).
    SceneObject* Instantiate(Transform* parent, std::string name) const;

    // The template's root object name.
    const std::string& rootName() const;

protected:
    void ReleasePayload() override;

private:
    std::unique_ptr<Node> root_;
};

// Decodes a prefab of a bundle or a loose file (null when it is not one).
std::shared_ptr<Asset> DecodePrefabAsset(const std::string& name, std::span<const uint8_t> data);

}  // namespace engine
