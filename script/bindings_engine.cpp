// Script exports of the engine's own classes: objects and components, scene objects, transforms and UI
// rectangles, the assets the framework's exports take back from the scripts, and the time, screen and
// application settings. Vectors, rotations and rectangles cross as the layer's value tables
// (Vector3.New(1, 2, 3), Quaternion, Rect); angles are degrees.
//
//   local o = Engine.SceneObject.Create("Panel", parent.transform)
//   o.transform.localPosition = Vector3.New(0, 1, 0)
//   local label = o:GetComponentInChildren("Framework.KIRNLangText")
//   Engine.Object.Destroy(o, 0.3)
//
// Component types are named by their registered full name ("Framework.NativeMgr"); GetComponent and
// its relatives also take the short name when no type has that full name.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/asset.h"
#include "engine/asset_prefab.h"
#include "engine/bundle.h"
#include "engine/render/line_renderer.h"
#include "engine/scene_object.h"
#include "engine/tags.h"
#include "engine/time.h"
#include "engine/tween/tween.h"
#include "script/class.h"
#include "script/value_types.h"

namespace script {

namespace {

using engine::Component;
using engine::RectTransform;
using engine::SceneObject;
using engine::Transform;
using Name = std::optional<std::string>;

void BindObjects(LuaState& state) {
    Class<engine::Object>(state, "Engine.Object")
        .Property("name", [](engine::Object& o) { return o.name(); },
                  [](engine::Object& o, std::string n) { o.SetName(std::move(n)); })
        .Method("GetInstanceID", &engine::Object::GetInstanceID)
        // At the end of the frame, or `delay` seconds of game time later.
        .Static("Destroy", [](engine::Object* o, float delay) { engine::Object::Destroy(o, delay); }, Defaults(0.0f))
        .Static("DestroyImmediate", [](engine::Object* o) { engine::Object::DestroyImmediate(o); });

    Class<Component>(state, "Engine.Component")
        .Base<engine::Object>()
        .Property("sceneObject", &Component::sceneObject)
        .Property("transform", &Component::transform);

    Class<engine::Behaviour>(state, "Engine.Behaviour")
        .Base<Component>()
        .Property("enabled", &engine::Behaviour::enabled, &engine::Behaviour::SetEnabled);

    // Assets the scripts receive from the resource handles and hand back (templates to instantiate, text
    // for the word filter, script bundles); they have no members of their own here.
    Class<engine::Asset>(state, "Engine.Asset").Base<engine::Object>();
    Class<engine::TextAsset>(state, "Engine.TextAsset").Base<engine::Asset>();
    Class<engine::PrefabAsset>(state, "Engine.PrefabAsset").Base<engine::Asset>();
    Class<engine::AssetBundle>(state, "Engine.AssetBundle").Base<engine::Object>();
}

void BindSceneObjects(LuaState& state) {
    Class<SceneObject>(state, "Engine.SceneObject")
        .Base<engine::Object>()
        .Static("Create",
                [](Name name, Transform* parent) { return SceneObject::Create(name.value_or("New Game Object"), parent); },
                Defaults(Name(), static_cast<Transform*>(nullptr)))
        // A copy of the template, a root of the active scene or a child of `parent`; named as the
        // template's root with "(Clone)" unless a name is given.
        .Static("Instantiate",
                [](engine::PrefabAsset* prefab, Transform* parent, Name name) -> SceneObject* {
                    if (!prefab) throw std::invalid_argument("Instantiate: no template");
                    return name ? prefab->Instantiate(parent, std::move(*name)) : prefab->Instantiate(parent);
                },
                Defaults(static_cast<Transform*>(nullptr), Name()))
        // Active objects anywhere, in hierarchy order; "a/b" is a path ending anywhere, "/a/b" one
        // from a root. An unknown tag is an error.
        .Static("Find", [](std::string name) { return SceneObject::Find(name); })
        .Static("FindWithTag", [](std::string_view tag) { return SceneObject::FindWithTag(tag); })
        .Static("FindObjectsWithTag", [](std::string_view tag) { return SceneObject::FindObjectsWithTag(tag); })
        .Static("KeepAcrossSceneLoads", [](SceneObject* o) { SceneObject::KeepAcrossSceneLoads(o); })
        .Property("transform", &SceneObject::transform)
        .Property("activeSelf", &SceneObject::activeSelf)
        .Property("activeInHierarchy", &SceneObject::activeInHierarchy)
        .Method("SetActive", &SceneObject::SetActive)
        .Property("tag", [](SceneObject& o) { return o.tag(); }, [](SceneObject& o, std::string tag) { o.SetTag(std::move(tag)); })
        .Method("CompareTag", [](SceneObject& o, std::string_view tag) { return o.CompareTag(tag); })
        .Property("layer", &SceneObject::layer, &SceneObject::SetLayer)
        .Method("GetComponent", [](SceneObject& o, std::string_view type) { return o.GetComponent(type); })
        .Method("GetComponentInChildren",
                [](SceneObject& o, std::string_view type, bool inactive) { return o.GetComponentInChildren(type, inactive); },
                Defaults(false))
        .Method("GetComponentInParent",
                [](SceneObject& o, std::string_view type, bool inactive) { return o.GetComponentInParent(type, inactive); },
                Defaults(false))
        .Method("AddComponent", [](SceneObject& o, std::string_view type) { return o.AddComponent(type); });
}

// The tag table: the built-in tags and those the game adds (Engine.Tags.Add("Zone")); a tag must be
// there before an object takes it or a search names it.
void BindTags(LuaState& state) {
    using engine::Tags;
    StaticClass(state, "Engine.Tags")
        .Static("Add", [](std::string_view tag) { Tags::Add(tag); })
        .Static("Contains", [](std::string_view tag) { return Tags::Contains(tag); });
}

// Renderers: whether the last render pass found one in a camera's view, its order in its queue; the
// line renderer's points, widths and colours (added by name: o:AddComponent("Engine.LineRenderer")).
void BindRenderers(LuaState& state) {
    using engine::LineRenderer;
    using engine::Renderer;
    Class<Renderer>(state, "Engine.Renderer")
        .Base<engine::Behaviour>()
        .Property("isVisible", &Renderer::isVisible)
        .Property("sortingOrder", &Renderer::sortingOrder, &Renderer::SetSortingOrder);

    Class<LineRenderer>(state, "Engine.LineRenderer")
        .Base<Renderer>()
        .Property("positionCount", &LineRenderer::positionCount, &LineRenderer::SetPositionCount)
        .Method("SetPosition", &LineRenderer::SetPosition)
        .Method("GetPosition", &LineRenderer::GetPosition)
        .Property("startWidth", &LineRenderer::startWidth, &LineRenderer::SetStartWidth)
        .Property("endWidth", &LineRenderer::endWidth, &LineRenderer::SetEndWidth)
        .Property("startColor", &LineRenderer::startColor, &LineRenderer::SetStartColor)
        .Property("endColor", &LineRenderer::endColor, &LineRenderer::SetEndColor)
        // The line keeps a copy of the gradient's keys.
        .Method("SetColorGradient", [](LineRenderer& l, engine::Gradient* g) {
            if (!g) throw std::invalid_argument("SetColorGradient: no gradient");
            l.SetColorGradient(*g);
        })
        .Property("useWorldSpace", &LineRenderer::useWorldSpace, &LineRenderer::SetUseWorldSpace);
}

void BindTransforms(LuaState& state) {
    Class<Transform>(state, "Engine.Transform")
        .Base<Component>()
        .Property("localPosition", &Transform::localPosition, &Transform::SetLocalPosition)
        .Property("localRotation", &Transform::localRotation, &Transform::SetLocalRotation)
        .Property("localEulerAngles", &Transform::localEulerAngles, &Transform::SetLocalEulerAngles)
        .Property("localScale", &Transform::localScale, &Transform::SetLocalScale)
        .Property("position", &Transform::position, &Transform::SetPosition)
        .Property("rotation", &Transform::rotation, &Transform::SetRotation)
        .Property("eulerAngles", &Transform::eulerAngles, &Transform::SetEulerAngles)
        .Property("lossyScale", &Transform::lossyScale)
        // Assigning the parent keeps the world position; SetParent(p, false) keeps the local values.
        .Property("parent", &Transform::parent, [](Transform& t, Transform* p) { t.SetParent(p, true); })
        .Method("SetParent", &Transform::SetParent, Defaults(true))
        .Property("childCount", &Transform::childCount)
        .Method("GetChild", &Transform::GetChild)
        .Method("GetSiblingIndex", &Transform::GetSiblingIndex)
        .Method("SetSiblingIndex", &Transform::SetSiblingIndex)
        .Method("SetAsFirstSibling", &Transform::SetAsFirstSibling)
        .Method("SetAsLastSibling", &Transform::SetAsLastSibling)
        .Method("Find", [](Transform& t, std::string_view path) { return t.Find(path); })
        .Method("TransformPoint", &Transform::TransformPoint)
        .Method("InverseTransformPoint", &Transform::InverseTransformPoint);

    Class<RectTransform>(state, "Engine.RectTransform")
        .Base<Transform>()
        .Property("anchorMin", &RectTransform::anchorMin, &RectTransform::SetAnchorMin)
        .Property("anchorMax", &RectTransform::anchorMax, &RectTransform::SetAnchorMax)
        .Property("pivot", &RectTransform::pivot, &RectTransform::SetPivot)
        .Property("anchoredPosition", &RectTransform::anchoredPosition, &RectTransform::SetAnchoredPosition)
        .Property("sizeDelta", &RectTransform::sizeDelta, &RectTransform::SetSizeDelta)
        .Property("rect", &RectTransform::rect);
}

void BindSettings(LuaState& state) {
    using engine::Time;
    StaticClass(state, "Engine.Time")
        .StaticProperty("deltaTime", [] { return Time::deltaTime(); })
        .StaticProperty("unscaledDeltaTime", [] { return Time::unscaledDeltaTime(); })
        .StaticProperty("time", [] { return Time::time(); })
        // A plain number: frame counts stay far below 2^53.
        .StaticProperty("frameCount", [] { return static_cast<double>(Time::frameCount()); })
        .StaticProperty("timeScale", [] { return Time::timeScale(); }, [](float s) { Time::SetTimeScale(s); })
        .StaticProperty("fixedDeltaTime", [] { return Time::fixedDeltaTime(); }, [](float s) { Time::SetFixedDeltaTime(s); })
        .StaticProperty("realtimeSinceStartup", [] { return Time::realtimeSinceStartup(); });

    using engine::Screen;
    state.ExportEnum<int>("Engine.SleepTimeout", {{"NeverSleep", engine::SleepTimeout::NeverSleep},
                                                  {"SystemSetting", engine::SleepTimeout::SystemSetting}});
    StaticClass(state, "Engine.Screen")
        .StaticProperty("width", [] { return Screen::width(); })
        .StaticProperty("height", [] { return Screen::height(); })
        .StaticProperty("dpi", [] { return Screen::dpi(); })
        .StaticProperty("safeArea", [] { return Screen::safeArea(); })
        .StaticProperty("sleepTimeout", [] { return Screen::sleepTimeout(); }, [](int t) { Screen::SetSleepTimeout(t); });

    using engine::Application;
    StaticClass(state, "Engine.Application")
        .StaticProperty("platformName", [] { return Application::platformName(); })
        .StaticProperty("isEditor", [] { return Application::isEditor(); })
        .StaticProperty("persistentDataPath", [] { return Application::persistentDataPath(); })
        .StaticProperty("dataPath", [] { return Application::dataPath(); })
        .StaticProperty("targetFrameRate", [] { return Application::targetFrameRate(); },
                        [](int fps) { Application::SetTargetFrameRate(fps); })
        .Static("Quit", [] { Application::Quit(); });
}

// Tweens reach the scripts as handles they can control and kill (Engine.Tween, with the value tweens as
// Engine.ValueTween and the timelines as Engine.TweenSequence); the settings chain, each returning the
// tween. Engine.Tweens makes the shortcuts the components use and kills by id or target.
//
//   local t = Engine.Tweens.ScaleLocal(button.transform, 0.95, 0.08):SetEase(Engine.Ease.Linear)
//   t:SetId(button.sceneObject)
//   Engine.Tweens.KillById(button.sceneObject)      -- every tween with that id, not completed
void BindTweens(LuaState& state) {
    using engine::Ease;
    using engine::LoopType;
    using engine::Tween;
    using engine::Tweens;
    using engine::TweenSequence;
    using TweenPtr = std::shared_ptr<Tween>;
    using SequencePtr = std::shared_ptr<TweenSequence>;
#define SELVANE_EASE(name) {#name, Ease::name}
    state.ExportEnum<Ease>(
        "Engine.Ease",
        {SELVANE_EASE(Linear),     SELVANE_EASE(InSine),     SELVANE_EASE(OutSine),      SELVANE_EASE(InOutSine),
         SELVANE_EASE(InQuad),     SELVANE_EASE(OutQuad),    SELVANE_EASE(InOutQuad),    SELVANE_EASE(InCubic),
         SELVANE_EASE(OutCubic),   SELVANE_EASE(InOutCubic), SELVANE_EASE(InQuart),      SELVANE_EASE(OutQuart),
         SELVANE_EASE(InOutQuart), SELVANE_EASE(InQuint),    SELVANE_EASE(OutQuint),     SELVANE_EASE(InOutQuint),
         SELVANE_EASE(InExpo),     SELVANE_EASE(OutExpo),    SELVANE_EASE(InOutExpo),    SELVANE_EASE(InCirc),
         SELVANE_EASE(OutCirc),    SELVANE_EASE(InOutCirc),  SELVANE_EASE(InBack),       SELVANE_EASE(OutBack),
         SELVANE_EASE(InOutBack),  SELVANE_EASE(InElastic),  SELVANE_EASE(OutElastic),   SELVANE_EASE(InOutElastic),
         SELVANE_EASE(InBounce),   SELVANE_EASE(OutBounce),  SELVANE_EASE(InOutBounce)});
#undef SELVANE_EASE
    state.ExportEnum<LoopType>("Engine.LoopType", {{"Restart", LoopType::Restart}, {"Yoyo", LoopType::Yoyo}});

    Class<Tween>(state, "Engine.Tween")
        // Ends the tween where it is, or completed first (its end value written, its completion called).
        .Method("Kill", [](Tween& t, bool complete) { t.Kill(complete); }, Defaults(false))
        .Method("Complete", &Tween::Complete)
        .Method("Pause", &Tween::Pause)
        .Method("Play", &Tween::Play)
        .Method("Rewind", &Tween::Rewind)
        .Method("IsActive", &Tween::IsActive)
        .Method("IsPlaying", &Tween::IsPlaying)
        .Method("IsComplete", &Tween::IsComplete)
        .Method("SetDelay", [](Tween& t, float seconds) -> TweenPtr { return t.SetDelay(seconds).shared_from_this(); })
        .Method("SetEase", [](Tween& t, Ease ease) -> TweenPtr { return t.SetEase(ease).shared_from_this(); })
        .Method("SetLoops",
                [](Tween& t, int loops, LoopType type) -> TweenPtr { return t.SetLoops(loops, type).shared_from_this(); },
                Defaults(LoopType::Restart))
        .Method("SetRealTime", [](Tween& t, bool real) -> TweenPtr { return t.SetRealTime(real).shared_from_this(); },
                Defaults(true))
        // A text or an engine object; nil clears it.
        .Method("SetId", [](Tween& t, std::string id) -> TweenPtr { return t.SetId(std::move(id)).shared_from_this(); })
        .Method("SetId", [](Tween& t, engine::Object* id) -> TweenPtr { return t.SetId(id).shared_from_this(); })
        .Property("delay", &Tween::delay)
        .Property("duration", &Tween::duration)
        .Property("loops", &Tween::loops)
        .Property("elapsed", &Tween::elapsed)
        .Property("completedLoops", [](Tween& t) { return static_cast<double>(t.completedLoops()); });

    Class<engine::ValueTween>(state, "Engine.ValueTween").Base<Tween>();

    Class<TweenSequence>(state, "Engine.TweenSequence")
        .Base<Tween>()
        .Method("Append",
                [](TweenSequence& s, TweenPtr t) { return std::static_pointer_cast<TweenSequence>(s.Append(t).shared_from_this()); })
        .Method("Alongside",
                [](TweenSequence& s, TweenPtr t) { return std::static_pointer_cast<TweenSequence>(s.Alongside(t).shared_from_this()); })
        .Method("Insert",
                [](TweenSequence& s, float at, TweenPtr t) {
                    return std::static_pointer_cast<TweenSequence>(s.Insert(at, t).shared_from_this());
                })
        .Method("AppendInterval", [](TweenSequence& s, float seconds) -> SequencePtr {
            return std::static_pointer_cast<TweenSequence>(s.AppendInterval(seconds).shared_from_this());
        });

    StaticClass(state, "Engine.Tweens")
        .Static("MoveLocal", [](Transform* t, glm::vec3 to, float d) { return Tweens::MoveLocal(t, to, d); })
        .Static("Move", [](Transform* t, glm::vec3 to, float d) { return Tweens::Move(t, to, d); })
        .Static("MoveAnchored", [](RectTransform* r, glm::vec2 to, float d) { return Tweens::MoveAnchored(r, to, d); })
        .Static("MoveAnchoredX", [](RectTransform* r, float x, float d) { return Tweens::MoveAnchoredX(r, x, d); })
        .Static("MoveAnchoredY", [](RectTransform* r, float y, float d) { return Tweens::MoveAnchoredY(r, y, d); })
        .Static("ScaleLocal", [](Transform* t, float uniform, float d) { return Tweens::ScaleLocal(t, uniform, d); })
        .Static("ScaleLocal", [](Transform* t, glm::vec3 to, float d) { return Tweens::ScaleLocal(t, to, d); })
        // Euler angles in degrees; the rotation goes the shortest way.
        .Static("RotateLocal", [](Transform* t, glm::vec3 euler, float d) { return Tweens::RotateLocal(t, euler, d); })
        .Static("MovePath",
                [](Transform* t, std::vector<glm::vec3> waypoints, float d) {
                    return Tweens::MovePath(t, std::move(waypoints), d);
                })
        .Static("Sequence", [] { return Tweens::Sequence(); })
        .Static("KillById", [](std::string id, bool complete) { return Tweens::KillById(id, complete); }, Defaults(false))
        .Static("KillById", [](engine::Object* id, bool complete) { return Tweens::KillById(id, complete); },
                Defaults(false))
        .Static("KillTarget", [](engine::Object* target, bool complete) { return Tweens::KillTarget(target, complete); },
                Defaults(false));
}

}  // namespace

void BindLayout(LuaState& state);  // script/bindings_layout.cpp
void BindInput(LuaState& state);       // script/bindings_input.cpp
void BindUi(LuaState& state);          // script/bindings_ui.cpp
void BindUiGraphics(LuaState& state);  // script/bindings_ui_graphics.cpp
void BindPhysics(LuaState& state);  // script/bindings_physics.cpp
void BindNav(LuaState& state);      // script/bindings_nav.cpp
void BindControls(LuaState& state);  // script/bindings_controls.cpp
void BindMath(LuaState& state);      // script/bindings_math.cpp
void BindCamera(LuaState& state);    // script/bindings_camera.cpp
void BindRenderScene(LuaState& state);  // script/bindings_render_scene.cpp

void BindEngine(LuaState& state) {
    BindObjects(state);
    BindSceneObjects(state);
    BindTags(state);
    BindRenderers(state);
    BindTransforms(state);
    BindSettings(state);
    BindTweens(state);
    BindLayout(state);
    BindInput(state);
    BindUi(state);
    BindUiGraphics(state);
    BindPhysics(state);
    BindNav(state);
    BindControls(state);
    BindMath(state);
    BindCamera(state);
    BindRenderScene(state);
}

}  // namespace script
