#pragma once
// The resource type codes. Native callers and scripts pass them as plain integers, so they stay ints
// rather than an enum class.

namespace Framework {

struct ResourceType {
    static constexpr int ASSET_BUNDLE = 0;  // a loaded bundle (and, once asked for, its asset)
    static constexpr int BYTES = 1;
    static constexpr int TEXT = 2;
    static constexpr int TEXTURE = 3;
    static constexpr int AUDIO_CLIP = 4;
};

}  // namespace Framework
