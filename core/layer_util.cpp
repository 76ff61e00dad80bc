#include "core/layer_util.h"

#include <cstdint>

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

}  // namespace Framework
