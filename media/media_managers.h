#pragma once
// The effect and media managers the start-up places on the start-up object. Their playback arrives
// with the audio and capture facilities; for now each registers its singleton and builds its objects.

#include "core/singleton_component.h"

namespace Framework {

// Screen and camera captures.
class SnapshotTaker : public SingletonComponent<SnapshotTaker> {
    SELVANE_OBJECT(SnapshotTaker, SingletonComponent<SnapshotTaker>, "Framework.SnapshotTaker")
};

// Sound effects and music by name. Creates the child "BackgroundMusic" that carries the music source.
class AudioMgr : public SingletonComponent<AudioMgr> {
    SELVANE_OBJECT(AudioMgr, SingletonComponent<AudioMgr>, "Framework.AudioMgr")

public:
    static constexpr float DEFAULT_MUSIC_VOLUME = 1.0f;
    static constexpr float DEFAULT_EFFECT_VOLUME = 1.0f;

    float musicVolume = DEFAULT_MUSIC_VOLUME;
    float effectVolume = DEFAULT_EFFECT_VOLUME;
    engine::SceneObject* backgroundMusic() const { return backgroundMusic_.get(); }

protected:
    void Awake() override;

private:
    engine::Ref<engine::SceneObject> backgroundMusic_;
};

// Sound files from outside the package. Creates the child "OuterMusic".
class OuterAudioMgr : public SingletonComponent<OuterAudioMgr> {
    SELVANE_OBJECT(OuterAudioMgr, SingletonComponent<OuterAudioMgr>, "Framework.OuterAudioMgr")

public:
    engine::SceneObject* outerMusic() const { return outerMusic_.get(); }

protected:
    void Awake() override;

private:
    engine::Ref<engine::SceneObject> outerMusic_;
};

}  // namespace Framework
