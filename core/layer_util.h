#pragma once
// Layer masks from layer numbers. (The forms by layer name wait for the engine's layer names.)

#include <span>

namespace Framework {

class LayerUtil {
public:
    LayerUtil() = delete;

    // Bitwise or of 1 << (layer & 31) for each layer number.
    static int GetLayerMask(std::span<const int> layers);
    // Bitwise or of the masks; 0 for none.
    static int GetLayerMaskUnion(std::span<const int> masks);
};

}  // namespace Framework
