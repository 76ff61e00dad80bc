#include "core/layer_util.h"

#include <array>
#include <cstdint>
#include <stdexcept>

namespace Framework {

int LayerUtil::GetLayerMask(std::span<const int> layers) {
    uint32_t mask = 0;
    for (int layer : layers) mask |= 1u << (static_cast<uint32_t>(layer) & 31u);
    return static_cast<int>(mask);
}

int LayerUtil::GetLayerMaskUnion(std::span<const int> masks) {
    int mask = 0;
    for (int m : masks) mask |= m;
    return mask;
}

namespace {

std::array<std::string, 32>& Names() {
    static std::array<std::string, 32> names = [] {
        std::array<std::string, 32> n;
        n[0] = "Default";
        return n;
    }();
    return names;
}

}  // namespace

int LayerUtil::NameToLayer(std::string_view name) {
    if (name.empty()) return -1;
    const auto& names = Names();
    for (int i = 0; i < 32; ++i) {
        if (names[static_cast<size_t>(i)] == name) return i;
    }
    return -1;
}

void LayerUtil::SetLayerName(int layer, std::string name) {
    if (layer < 0 || layer > 31) throw std::invalid_argument("LayerUtil.SetLayerName: layer must be 0..31");
    auto& names = Names();
    if (!name.empty()) {
        for (auto& n : names) {
            if (n == name) n.clear();
        }
    }
    names[static_cast<size_t>(layer)] = std::move(name);
}

void LayerUtil::ResetLayerNames() {
    auto& names = Names();
    names.fill(std::string());
    names[0] = "Default";
}

}  // namespace Framework
