#pragma once
// Scratch objects shared by hot paths so that they allocate nothing per frame. Main thread only; a
// caller must not keep a reference across a call that may use the same object.

#include <sstream>
#include <string>
#include <vector>

#include "engine/math.h"

namespace Framework {

class GlobalObject {
public:
    GlobalObject() = delete;

    static inline glm::vec3 gVec3{0.0f};
    static inline glm::vec3 g2Vec3{0.0f};
    static inline glm::vec2 gVec2{0.0f};
    static inline std::vector<int> gIntList;
    static inline std::vector<float> gFloatList;
    static inline std::vector<std::string> gStringList;
    static inline std::ostringstream stringBuilder;

    static glm::vec3 GetGlobalVector3(float x, float y, float z) {
        gVec3 = glm::vec3(x, y, z);
        return gVec3;
    }
};

}  // namespace Framework

namespace Tov {

// Describes a data-model field for the tools; nothing in the client reads it.
struct ModelFieldAttribute {
    ModelFieldAttribute(std::string describe, std::string type) : Describe(std::move(describe)), Type(std::move(type)) {}
    std::string Describe;
    std::string Type;
    bool IsDisplay = false;
    bool IsExport = false;
    bool IsSave = false;
    bool IsPrimary = false;
    int Sequence = -1;
};

}  // namespace Tov
