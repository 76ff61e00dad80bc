/*
 * Builds layer bit masks from numbers and passes layer names on to the engine's table, keeping no
 * state of its own.
 */
#include "core/layer_util.h"

#include "engine/tags.h"

#include <cstdint>
#include <stdexcept>

namespace Framework {

int LayerUtil::GetLayerMask(std::span<const int> layers) {
    uint32_t mask = 0;
    // Layers 0 and 33 give 1 | 2 = 3, since 33 & 31 is 1. The shift is unsigned so that layer 31
    // can set the top bit, which makes the returned int negative.
    for (int layer : layers) mask |= 1u << (static_cast<uint32_t>(layer) & 31u);
    return static_cast<int>(mask);
}

int LayerUtil::GetLayerMaskUnion(std::span<const int> masks) {
    int mask = 0;
    for (int m : masks) mask |= m;
    return mask;
}

int LayerUtil::NameToLayer(std::string_view name) { return engine::Layers::NameToLayer(name); }

void LayerUtil::SetLayerName(int layer, std::string name) {
    if (layer < 0 || layer > 31) throw std::invalid_argument("LayerUtil.SetLayerName: layer must be 0..31");
    engine::Layers::SetName(layer, std::move(name));
}

void LayerUtil::ResetLayerNames() { engine::Layers::ResetNames(); }

}  // namespace Framework
