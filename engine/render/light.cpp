/*
 * Exposes a light's type, colour and intensity to templates as JSON fields, each a getter paired
 * with a setter that checks the value before storing it. RegisterLight triggers the registration,
 * and the setters at the end only store.
 */
#include "engine/render/light.h"

#include "engine/asset_prefab.h"
#include "engine/render/render_internal.h"

#include <stdexcept>

namespace engine {

namespace {

// Template fields: "type" (0 spot, 1 directional, 2 point), "color" ([r, g, b, a]), "intensity".
bool RegisterFields() {
    ComponentFields::Register<Light>(
        "type", [](const Light& l) { return nlohmann::json(static_cast<int>(l.type())); },
        [](Light& l, const nlohmann::json& v) {
            // The integer test runs first, so a string or 1.0 is refused before get<int>() reads
            // it.
            if (!v.is_number_integer() || v.get<int>() < 0 || v.get<int>() > 2) {
                throw std::invalid_argument("expected a light type 0, 1 or 2");
            }
            l.SetType(static_cast<LightType>(v.get<int>()));
        });
    ComponentFields::Register<Light>(
        "color",
        [](const Light& l) {
            const Color& c = l.color();
            return nlohmann::json::array({c.r, c.g, c.b, c.a});
        },
        [](Light& l, const nlohmann::json& v) {
            // Alpha is required: [1, 0, 0] throws. All four entries are converted before SetColor
            // runs, so a string among them throws with the old colour still in place.
            if (!v.is_array() || v.size() != 4) throw std::invalid_argument("expected 4 numbers");
            l.SetColor({v.at(0).get<float>(), v.at(1).get<float>(), v.at(2).get<float>(), v.at(3).get<float>()});
        });
    ComponentFields::Register<Light>(
        "intensity", [](const Light& l) { return nlohmann::json(l.intensity()); },
        [](Light& l, const nlohmann::json& v) {
            if (!v.is_number()) throw std::invalid_argument("expected a number");
            l.SetIntensity(v.get<float>());
        });
    return true;
}

}  // namespace

namespace detail {

bool RegisterLight() {
    // The static runs this once however often RegisterLight is called, and the comma operator
    // makes StaticType() run before the fields are registered.
    static const bool registered = (static_cast<void>(Light::StaticType()), RegisterFields());
    return registered;
}

}  // namespace detail

void Light::SetType(LightType type) { type_ = type; }
void Light::SetColor(const Color& color) { color_ = color; }
void Light::SetIntensity(float intensity) { intensity_ = intensity; }

}  // namespace engine
