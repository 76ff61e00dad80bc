// Script exports of the camera rigs and the camera-bound scenery.
#include <memory>
#include <string>

#include "scene/camera_follow.h"
#include "scene/camera_mask.h"
#include "script/class.h"
#include "script/value_types.h"

namespace {

using Framework::CameraCurveFollow;
using Framework::CameraFollowArg;
using Framework::CameraFollowBase;
using Framework::CameraMask;
using Framework::CameraMmoFollow;

// Registers the shared base CameraFollowBase ahead of the two rigs that name it in Base; keep a
// new rig below it as well. The script names are plain strings, so renaming a C++ member leaves
// scripts working, while changing a string breaks the scripts that use it.
void BindCameraRigs(script::LuaState& state) {
    // The records are shared: a script that writes rig.toArg.yawAngle writes the rig's own target.
    script::Class<CameraFollowArg>(state, "Framework.CameraFollowArg")
        .Constructor<>()
        .Field("yawAngle", &CameraFollowArg::yawAngle)
        .Field("pitchAngle", &CameraFollowArg::pitchAngle)
        .Field("dist", &CameraFollowArg::dist)
        .Field("focusPos", &CameraFollowArg::focusPos)
        .Field("fov", &CameraFollowArg::fov)
        .Field("orthSize", &CameraFollowArg::orthSize)
        .Field("focusOffset", &CameraFollowArg::focusOffset)
        .Method("SetFocusPos", &CameraFollowArg::SetFocusPos)
        .Method("Copy", [](CameraFollowArg& a, CameraFollowArg& other) { a.Copy(other); })
        .Method("IsEqual", [](CameraFollowArg& a, CameraFollowArg& other) { return a.IsEqual(other); });

    // toArg, curArg and shaker have a getter and no setter: a script changes the record it gets
    // and does not swap it for another. SmoothLag and PosSmoothLag are assigned through their
    // setters, so code placed in a setter also runs for script writes.
    script::Class<CameraFollowBase>(state, "Framework.CameraFollowBase")
        .Base<engine::Behaviour>()
        .Property("toArg", [](CameraFollowBase& r) { return r.toArg(); })
        .Property("curArg", [](CameraFollowBase& r) { return r.curArg(); })
        .Property("shaker", [](CameraFollowBase& r) { return r.shaker(); })
        .Property("SmoothLag", &CameraFollowBase::SmoothLag, &CameraFollowBase::SetSmoothLag)
        .Property("PosSmoothLag", &CameraFollowBase::PosSmoothLag, &CameraFollowBase::SetPosSmoothLag)
        .Method("SetAutoFocusTransfrom", &CameraFollowBase::SetAutoFocusTransfrom)
        .Method("ClearAutoFocusTransform", &CameraFollowBase::ClearAutoFocusTransform)
        .Method("ApplyDirectly", &CameraFollowBase::ApplyDirectly);

    script::Class<CameraMmoFollow>(state, "Framework.CameraMmoFollow")
        .Base<CameraFollowBase>()
        .Static("Get", [](engine::SceneObject* o) { return CameraMmoFollow::Get(o); });

    // Adds Get and SetPivot; toArg, the lags and ApplyDirectly come from the base binding, so a
    // member shared by both rigs belongs there.
    script::Class<CameraCurveFollow>(state, "Framework.CameraCurveFollow")
        .Base<CameraFollowBase>()
        .Static("Get", [](engine::SceneObject* o) { return CameraCurveFollow::Get(o); })
        .Method("SetPivot", &CameraCurveFollow::SetPivot);
}

void BindCameraMask(script::LuaState& state) {
    // The colour reaches the mask as text. The lambdas spell out what a script call has to supply:
    // SetColor takes the text, DoSetColor the text and a float.
    script::Class<CameraMask>(state, "Framework.CameraMask")
        .Base<engine::Behaviour>()
        .Static("Get", [](engine::SceneObject* o) { return CameraMask::Get(o); })
        .Property("mask", [](CameraMask& m) { return m.mask(); })
        .Method("CreateMask", &CameraMask::CreateMask)
        .Method("RefreshMaskMesh", &CameraMask::RefreshMaskMesh)
        .Method("SetColor", [](CameraMask& m, const std::string& c) { m.SetColor(c); })
        .Method("DoSetColor", [](CameraMask& m, const std::string& c, float d) { m.DoSetColor(c, d); })
        .Method("DoResetColor", &CameraMask::DoResetColor)
        .Method("DoKill", &CameraMask::DoKill);
}

void BindCameras(script::LuaState& state) {
    BindCameraRigs(state);
    BindCameraMask(state);
}

// Constructed during static initialisation, which hands BindCameras to the registration under this
// label. C++ sets no order between such objects in different source files, so a binder should not
// count on another file's object existing first.
script::BindRegistration cameraBindings("scene cameras", &BindCameras);

}  // namespace
