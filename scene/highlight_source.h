#pragma once
// Highlight sources and their manager. Authors place HighlightSource components in the scene; each
// joins the manager while enabled. Every SetFocus (the scripts call it as the main character moves)
// takes the nearest source within its fall-off end, lights the main character's planar-shadow caster
// with the source's highlight values and fades its ambient colour from white (at the source) to the
// scene ambient (at the fall-off end); with no source in range the scene ambient comes back and the
// highlight keyword goes off.
//
//   auto* src = HighlightSource::Get(lamp);          // tags the object "HighlightSource"
//   src->HighlightFalloffEnd = 20;
//   PlanarShadowCaster::SetMainRoleBehavior(hero);
//   HighlightSourceMgr::Instance().SetFocus(x, y, z, false);
//
// Main thread only. Sources are kept as weak handles: a destroyed source reads as none.

#include <vector>

#include <glm/vec3.hpp>

#include "core/singleton.h"
#include "engine/color.h"
#include "engine/scene_object.h"

namespace Framework {

class PlanarShadowCaster;

class HighlightSource : public engine::Behaviour {
    SELVANE_OBJECT(HighlightSource, engine::Behaviour, "Framework.HighlightSource")

public:
    // The object's HighlightSource, added when missing.
    static HighlightSource* Get(engine::SceneObject* object);

    bool isCurrentActive = false;  // true while this source lights the main character
    engine::Color HighlightColor = engine::Color::white();
    float HighlightFalloffStart = 5.0f;
    float HighlightFalloffEnd = 50.0f;
    float HighlightContrast = 2.0f;
    float HighlightBrightness = 1.0f;

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
};

class HighlightSourceMgr : public Singleton<HighlightSourceMgr> {
public:
    // Takes the shader property ids.
    HighlightSourceMgr();

    // Appends (a source enabled twice is listed twice); null is ignored.
    void AddSource(HighlightSource* source);
    // Forgets the source as the current one and removes its first entry.
    void RemoveSource(HighlightSource* source);
    void SetFocus(float x, float y, float z, bool isFlip);
    // With no current source and a main character: the scene ambient goes to the character and the
    // highlight keyword off.
    void UpdateAmbientWhenNoLight();
    bool HasHighlight() const { return !_sources.empty(); }
    int GetAmbientColorId() const { return _AmbientColorId; }
    // The source lighting the main character, or null.
    HighlightSource* curSource() const { return _lastSouce.get(); }
    void UpdateCurSource() {}

    // The singleton's state back to a new manager's.
    static void ResetForTests();

    std::vector<engine::Ref<HighlightSource>> _sources;
    glm::vec3 _focusPos{0.0f};
    bool _isFlip = false;
    engine::Ref<HighlightSource> _lastSouce;
    engine::Ref<PlanarShadowCaster> _lastCaster;
    engine::Color _curAmbientColor;
    int _AmbientColorId;
    int _highlightColorId;
    int _fallOffStartId;
    int _fallOffEndId;
    int _highlightContrastId;
    int _highlightBrightnessId;
    glm::vec3 _temp{0.0f};

private:
    // The current source was removed while it lit the character: the next focus without a source
    // must still switch the highlight off.
    bool currentRemoved_ = false;
};

}  // namespace Framework
