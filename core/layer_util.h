#pragma once
// Layer masks from layer numbers, and layer numbers from the project's layer names.

#include <span>
#include <string>
#include <string_view>

namespace Framework {

class LayerUtil {
public:
    LayerUtil() = delete;

    // Bitwise or of 1 << (layer & 31) for each layer number.
    static int GetLayerMask(std::span<const int> layers);
    // Bitwise or of the masks; 0 for none.
    static int GetLayerMaskUnion(std::span<const int> masks);

    // The number of the layer with that name (exact, case-sensitive); -1 when no layer has it. Layer 0
    // is "Default"; the project names the others with SetLayerName. The names are the engine's one
    // table (engine::Layers).
    static int NameToLayer(std::string_view name);
    // Names layer 0..31 (std::invalid_argument outside); an empty name unnames it. A name given to
    // another layer before moves to this one.
    static void SetLayerName(int layer, std::string name);
    // Back to "Default" alone (for tests).
    static void ResetLayerNames();
};

}  // namespace Framework
