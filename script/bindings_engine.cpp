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
#include <optional>
#include <string>

#include "engine/application.h"
#include "engine/asset.h"
#include "engine/asset_prefab.h"
#include "engine/bundle.h"
#include "engine/scene_object.h"
#include "engine/time.h"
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
                    SceneObject* copy = prefab->Instantiate(parent);
                    if (copy && name) copy->SetName(*name);
                    return copy;
                },
                Defaults(static_cast<Transform*>(nullptr), Name()))
        .Static("Find", [](std::string name) { return SceneObject::Find(name); })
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

}  // namespace

void BindInput(LuaState& state);  // script/bindings_input.cpp

void BindEngine(LuaState& state) {
    BindObjects(state);
    BindSceneObjects(state);
    BindTransforms(state);
    BindSettings(state);
    BindInput(state);
}

}  // namespace script
