/*
 * Registers the three media managers with the engine and, on Awake, gives the two audio managers a
 * child object under their own transform.
 */
#include "media/media_managers.h"

namespace Framework {

SELVANE_REGISTER(SnapshotTaker);
SELVANE_REGISTER(AudioMgr);
SELVANE_REGISTER(OuterAudioMgr);

void AudioMgr::Awake() {
    SingletonComponent<AudioMgr>::Awake();
    backgroundMusic_ = engine::SceneObject::Create("BackgroundMusic", transform());
}

void OuterAudioMgr::Awake() {
    SingletonComponent<OuterAudioMgr>::Awake();
    outerMusic_ = engine::SceneObject::Create("OuterMusic", transform());
}

}  // namespace Framework
