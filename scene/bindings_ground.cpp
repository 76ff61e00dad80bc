// Script exports of the curved ground, its orientation helpers and the guide line.
//
//   local curve = Framework.CurveSurface.Instance
//   curve:SetCurveInfo(100, -100, 0)
//   local ok, nx, nz = curve:GetNearestWalkable(x, z)
//   local points = {}                                   -- Vector3s, filled in place
//   local n = curve:GetFindWayPointListNonAlloc(points, bx, by, bz, ex, ey, ez)
#include <lua.hpp>

#include <vector>

#include "scene/curve_ground_helpers.h"
#include "scene/curve_surface.h"
#include "scene/task_guide_path.h"
#include "script/class.h"
#include "script/value_types.h"

namespace {

using Framework::CurveSurface;

// Writes the corners into the script's list from index 1, as many as it holds: an entry that is already
// a table gets its x, y and z set (no new table), any other entry becomes a new Vector3.
int FillPointList(CurveSurface& curve, const script::LuaTable& list, float bx, float by, float bz, float ex, float ey,
                  float ez) {
    lua_State* L = list.MainState();
    // Without a Lua state there is no table to read or fill, so the count is 0 and the shared
    // buffer stays untouched.
    if (!L) return 0;
    // The list pushed next is not popped by hand on the way out; that clean-up is left to this
    // guard, so it has to be created before the push.
    script::detail::StackGuard guard(L);
    list.Push(L);
    // An absolute index: it still names the list while entries are pushed above it, where -1 would
    // move to the newest value.
    const int table = lua_gettop(L);
    // The raw length is the room offered for points, so the script sets the limit by the number of
    // entries it passes. lua_objlen ignores metamethods, and a list with nil gaps has no
    // well-defined length.
    const size_t size = lua_objlen(L, table);
    // Kept between calls to avoid an allocation per query; it grows and never shrinks. Being
    // static, it is shared by all calls, so two of them must not run at the same time.
    static std::vector<glm::vec3> scratch;
    if (scratch.size() < size) scratch.resize(size);
    // The span is cut to this list's size, not to the buffer's. After a list of 8 entries, a list
    // of 3 still finds a buffer of 8 but offers 3 slots. The loop below relies on n being at most
    // size.
    const int n = curve.GetFindWayPointListNonAlloc(std::span<glm::vec3>(scratch.data(), size), bx, by, bz, ex, ey, ez);
    for (int i = 0; i < n; ++i) {
        const glm::vec3& p = scratch[static_cast<size_t>(i)];
        // Lua lists start at 1 and the buffer at 0: scratch[0] goes to entry 1, scratch[2] to
        // entry 3. Raw access skips metamethods.
        lua_rawgeti(L, table, i + 1);
        if (lua_type(L, -1) == LUA_TTABLE) {
            // The existing table is updated, so other script variables that refer to it see the
            // new coordinates too.
            script::detail::SetNumberField(L, "x", p.x);
            script::detail::SetNumberField(L, "y", p.y);
            script::detail::SetNumberField(L, "z", p.z);
            lua_pop(L, 1);
        } else {
            // The old value is dropped first, then the new Vector3 is pushed and lua_rawseti pops
            // it while storing it. Both branches thus leave the stack at its former height, and a
            // long path does not pile up values.
            lua_pop(L, 1);
            script::Value<glm::vec3>::Push(L, p);
            lua_rawseti(L, table, i + 1);
        }
    }
    // Entries after n keep what they held: with 5 entries and n = 3, entries 4 and 5 are still the
    // old ones. Scripts must loop to n, not to the length of the list.
    return n;
}

// No constructor is exported here, so scripts reach the surface through Instance; Exists lets them
// ask without calling Instance. The underscore fields are bound straight to the members: writing
// _focusPos from a script does not run SetFocus.
void BindCurveSurface(script::LuaState& state) {
    script::Class<CurveSurface>(state, "Framework.CurveSurface")
        .StaticProperty("Instance", [] { return &CurveSurface::Instance(); })
        .StaticProperty("Exists", [] { return CurveSurface::Exists(); })
        .Method("hasCurveInfo", &CurveSurface::hasCurveInfo)
        .Method("SetCurveInfo", &CurveSurface::SetCurveInfo)
        .Method("ClearCurveInfo", &CurveSurface::ClearCurveInfo)
        .Method("SetCameraPitchAngle", &CurveSurface::SetCameraPitchAngle)
        .Method("GetCameraPitchAngle", &CurveSurface::GetCameraPitchAngle)
        .Method("SetFocus", &CurveSurface::SetFocus)
        .Method("GetFocusPitchAngle", &CurveSurface::GetFocusPitchAngle)
        .Method("GetLookAtCameraAngle", &CurveSurface::GetLookAtCameraAngle)
        .Method("CalculateY", &CurveSurface::CalculateY)
        .Method("CalculateRotation", &CurveSurface::CalculateRotation)
        .Method("CalculateHeadPos", [](CurveSurface& c, float yOffset, float y, float z, float& headY, float& headZ) {
            // The trailing reference parameters are the results: a script passes three numbers and
            // receives headY and headZ.
            c.CalculateHeadPos(yOffset, y, z, headY, headZ);
        })
        .Method("SetPos", [](CurveSurface& c, engine::Transform* trs, float x, float z) { return c.SetPos(trs, x, z); })
        .Method("SetOffsetPos", [](CurveSurface& c, engine::Transform* trs, float x, float z, float yOffset) {
            // yOffset comes last here but directly after the transform in
            // SetPosAndCalcaluteHeadPos. These are all floats, so the compiler does not notice
            // swapped arguments.
            return c.SetOffsetPos(trs, x, z, yOffset);
        })
        .Method("SetPosAndCalcaluteHeadPos", [](CurveSurface& c, engine::Transform* trs, float yOffset, float x, float z,
                                                float& headY, float& headZ) {
            c.SetPosAndCalcaluteHeadPos(trs, yOffset, x, z, headY, headZ);
        })
        .Method("IsCanFindWay", &CurveSurface::IsCanFindWay)
        .Method("IsWalkable", &CurveSurface::IsWalkable)
        .Method("GetNearestWalkable", [](CurveSurface& c, float x, float z, float& nx, float& nz) {
            return c.GetNearestWalkable(x, z, nx, nz);
        })
        .Method("GetFindWayPointList", &CurveSurface::GetFindWayPointList)
        .Method("GetFindWayPointListNonAlloc", &FillPointList)
        .Method("GetFindWayPointLen", &CurveSurface::GetFindWayPointLen)
        .Field("_focusPos", &CurveSurface::_focusPos)
        .Field("_focusPitchAngle", &CurveSurface::_focusPitchAngle)
        .Field("_lookAtCameraAngle", &CurveSurface::_lookAtCameraAngle);
}

void BindGroundComponents(script::LuaState& state) {
    using namespace Framework;
    script::Class<RuntimeOnGround>(state, "Framework.RuntimeOnGround")
        .Base<engine::Behaviour>()
        .Static("Get", [](engine::SceneObject* o) { return RuntimeOnGround::Get(o); })
        .Method("SetPos", &RuntimeOnGround::SetPos)
        .Method("SetHeadOffset", &RuntimeOnGround::SetHeadOffset);

    // Exports no members of its own; the entry gives scripts the type and what the Behaviour
    // binding offers.
    script::Class<AutoOnCurveGround>(state, "Framework.AutoOnCurveGround").Base<engine::Behaviour>();

    // pitchOffset is a static field, one value shared by the whole class, so a script write is not
    // limited to the object it had in mind.
    script::Class<KeepRotationWithFocus>(state, "Framework.KeepRotationWithFocus")
        .Base<engine::Behaviour>()
        .Static("Get", [](engine::SceneObject* o) { return KeepRotationWithFocus::Get(o); })
        .StaticField("pitchOffset", &KeepRotationWithFocus::pitchOffset);

    // The fields are bound directly to the component's working values, so a script write changes
    // the stored value and runs no other code.
    script::Class<LookAtCameraForFocus>(state, "Framework.LookAtCameraForFocus")
        .Base<engine::Behaviour>()
        .Static("Get", [](engine::SceneObject* o) { return LookAtCameraForFocus::Get(o); })
        .Field("_cameraPos", &LookAtCameraForFocus::_cameraPos)
        .Field("_focusPos", &LookAtCameraForFocus::_focusPos)
        .Field("_lastPitch", &LookAtCameraForFocus::_lastPitch)
        .Field("_lookAtCameraAngle", &LookAtCameraForFocus::_lookAtCameraAngle)
        .Field("_lookVector", &LookAtCameraForFocus::_lookVector)
        .Field("_mePos", &LookAtCameraForFocus::_mePos);

    script::Class<SkyRotation>(state, "Framework.SkyRotation")
        .Base<engine::Behaviour>()
        .Property("lastPitch", &SkyRotation::lastPitch);

    script::Class<SkyRatioRotation>(state, "Framework.SkyRatioRotation").Base<engine::Behaviour>();

    script::Class<RuntimeSortAxis>(state, "Framework.RuntimeSortAxis")
        .Base<engine::Behaviour>()
        .Static("Get", [](engine::SceneObject* o) { return RuntimeSortAxis::Get(o); })
        .Field("_lastPitch", &RuntimeSortAxis::_lastPitch)
        .Field("_sortAxis", &RuntimeSortAxis::_sortAxis);
}

void BindGuideLine(script::LuaState& state) {
    using Framework::TaskGuidePath;
    // Scripts obtain the component with Add, where most of the ground components above offer Get.
    // Road rectangles are handed over one call at a time and dropped together through
    // ClearHroadRectList.
    script::Class<TaskGuidePath>(state, "Framework.TaskGuidePath")
        .Base<engine::Behaviour>()
        .Static("Add", [](engine::SceneObject* o) { return TaskGuidePath::Add(o); })
        .Method("SetTargetPosition", &TaskGuidePath::SetTargetPosition)
        .Method("SetPlayerGO", &TaskGuidePath::SetPlayerGO)
        .Method("SetEnable", &TaskGuidePath::SetEnable)
        .Method("AddHroadRect", &TaskGuidePath::AddHroadRect)
        .Method("ClearHroadRectList", &TaskGuidePath::ClearHroadRectList);
}

void BindGround(script::LuaState& state) {
    BindCurveSurface(state);
    BindGroundComponents(state);
    BindGuideLine(state);
}

script::BindRegistration groundBindings("scene_ground", &BindGround);

}  // namespace
