/*
 * Registers the component type and, through a constant initialised while the program loads, its
 * two fields by name.
 */
#include "core/trigger_param.h"

#include "engine/asset_prefab.h"

namespace Framework {

namespace {
const bool fieldsRegistered = [] {
    engine::ComponentFields::Register(&TriggerParam::numberParam, "numberParam");
    engine::ComponentFields::Register(&TriggerParam::stringParam, "stringParam");
    return true;
}();
} // namespace

} // namespace Framework

SELVANE_REGISTER(Framework::TriggerParam);
