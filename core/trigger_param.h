#pragma once
// A data component carrying one number and one text on a scene object. The values come from the
// object's template (fields "numberParam" and "stringParam"); the scripts read and change them.
// Nothing in the framework reads or writes them.

#include <string>

#include "engine/scene_object.h"

namespace Framework {

class TriggerParam : public engine::Behaviour {
    SELVANE_OBJECT(TriggerParam, engine::Behaviour, "Framework.TriggerParam")

public:
    float numberParam = 0.0f;
    std::string stringParam;
};

} // namespace Framework
