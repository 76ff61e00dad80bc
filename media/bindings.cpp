// Script exports of the media managers.
#include "media/media_managers.h"
#include "script/class.h"

namespace {

using namespace Framework;

// Scripts find these classes by the quoted names, so a renamed C++ class keeps its script name
// until the text here changes.
void BindMedia(script::LuaState& state) {
    script::Class<SnapshotTaker>(state, "Framework.SnapshotTaker")
        .Base<engine::Behaviour>()
        .StaticProperty("Instance", [] { return SnapshotTaker::Instance(); });
    // The volumes are bound as plain fields, so a script write changes the member directly, with
    // no setter in between.
    script::Class<AudioMgr>(state, "Framework.AudioMgr")
        .Base<engine::Behaviour>()
        .StaticProperty("Instance", [] { return AudioMgr::Instance(); })
        .Field("musicVolume", &AudioMgr::musicVolume)
        .Field("effectVolume", &AudioMgr::effectVolume);
    script::Class<OuterAudioMgr>(state, "Framework.OuterAudioMgr")
        .Base<engine::Behaviour>()
        .StaticProperty("Instance", [] { return OuterAudioMgr::Instance(); });
}

script::BindRegistration mediaBindings("media", &BindMedia);

}  // namespace
