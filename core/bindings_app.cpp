// Script exports of the settings, the Java bridge, the language hooks and the scene-object helpers.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/game_const_parser.h"
#include "core/game_lang_setter.h"
#include "core/go_util.h"
#include "core/layer_util.h"
#include "core/local_storage.h"
#include "core/native_mgr.h"
#include "core/scene_object_util.h"
#include "core/transform_util.h"
#include "script/class.h"

namespace {

using engine::Component;
using engine::SceneObject;
using engine::Transform;
using Framework::GameLangSetter;
using Framework::GoUtil;
using Framework::LocalStorage;
using Framework::NativeMgr;
using Framework::SceneObjectUtil;
using Framework::TransformUtil;

// Scripts name component types by their registered name ("Framework.NativeMgr").
const engine::TypeInfo& ComponentType(const std::string& name) {
    // Find yields a pointer so that a name nobody registered can be told apart from a known type.
    // The binders below that take a type as text come through here and pass the resulting TypeInfo
    // to the native helper.
    const engine::TypeInfo* type = engine::TypeInfo::Find(name);
    // The null test has to stand first, because IsA is called through the pointer. A registered
    // type that is not derived from Component is refused with the same message, so a script cannot
    // tell the two cases apart by the text.
    if (!type || !type->IsA(Component::StaticType()))
        throw std::invalid_argument("unknown component type " + name);
    // Both bad cases have thrown by now, so callers get a reference to a component type and need
    // no check of their own.
    return *type;
}

// Registers three independent script classes. Small lambdas stand between script and native code
// where a signature is adapted: they take texts by value, fill in absent defaults, or turn a
// reference into a pointer. Functions whose C++ signature already suits scripts are bound by
// address.
void BindSettings(script::LuaState& state) {
    // The functions here are static, so scripts call them on the class itself and need no object,
    // although the constructor is exported too. SetCurLanguage requires both the language and the
    // save flag from the script; the lambda gives neither a default.
    script::Class<Kirn::CSGameUtils>(state, "Kirn.CSGameUtils")
        .Constructor<>()
        .Static("GetGameConfigUrlType", &Kirn::CSGameUtils::GetGameConfigUrlType)
        .Static("GetCurLanguage", &Kirn::CSGameUtils::GetCurLanguage)
        .Static("SetCurLanguage", [](std::string language, bool isSave) { Kirn::CSGameUtils::SetCurLanguage(language, isSave); })
        .Static("GetLanguageIsAll", &Kirn::CSGameUtils::GetLanguageIsAll)
        .Static("GetIsSDKLogin", &Kirn::CSGameUtils::GetIsSDKLogin);

    // Instance takes the address of the shared object, while the constructor lets a script make
    // one of its own. Each method works on the object it is called on. The three getters accept an
    // absent default and replace it with a fixed value before the native call: GetInt("level")
    // asks for ("level", 0), GetInt("level", 5) for ("level", 5).
    script::Class<LocalStorage>(state, "Framework.LocalStorage")
        .Constructor<>()
        .StaticProperty("Instance", [] { return &LocalStorage::Instance(); })
        .Method("GetString", [](LocalStorage& s, std::string key, std::optional<std::string> def) {
            // An absent default becomes an empty string, so GetString("name") and
            // GetString("name", "") make the same native call.
            return s.GetString(key, def.value_or(std::string()));
        })
        .Method("SetString", [](LocalStorage& s, std::string key, std::string value) { s.SetString(key, value); })
        .Method("GetInt", [](LocalStorage& s, std::string key, std::optional<int> def) { return s.GetInt(key, def.value_or(0)); })
        .Method("SetInt", [](LocalStorage& s, std::string key, int value) { s.SetInt(key, value); })
        .Method("GetFloat", [](LocalStorage& s, std::string key, std::optional<float> def) {
            // An absent default becomes 0.0f, so the native getter receives a plain float in both
            // cases: 0.0 for GetFloat("volume"), 0.5 for GetFloat("volume", 0.5).
            return s.GetFloat(key, def.value_or(0.0f));
        })
        .Method("SetFloat", [](LocalStorage& s, std::string key, float value) { s.SetFloat(key, value); })
        .Method("DeleteKey", [](LocalStorage& s, std::string key) { s.DeleteKey(key); })
        .Method("DeleteAllLocalData", [](LocalStorage& s) { s.DeleteAllLocalData(); })
        .Method("HasKey", [](LocalStorage& s, std::string key) { return s.HasKey(key); })
        .Method("Save", [](LocalStorage& s) { s.Save(); });

    // Each callback setter is registered twice under one name, once for a function with its table
    // and once for the function alone. The short form calls the native setter with one argument
    // and leaves the table to that setter's own declaration, so both native call forms must keep
    // existing.
    script::Class<GameLangSetter>(state, "Framework.GameLangSetter")
        .StaticProperty("Instance", [] { return GameLangSetter::Instance(); })
        .Method("SetLangImageCallBack", [](GameLangSetter& g, script::LuaFunction f, script::LuaTable t) {
            // The function and the table are the lambda's own by-value parameters, so moving them
            // hands over the script references without another copy. Neither may be used after
            // this line.
            g.SetLangImageCallBack(std::move(f), std::move(t));
        })
        .Method("SetLangImageCallBack", [](GameLangSetter& g, script::LuaFunction f) { g.SetLangImageCallBack(std::move(f)); })
        .Method("SetLangTextCallBack", [](GameLangSetter& g, script::LuaFunction f, script::LuaTable t) {
            // The text callback is handed over in the same way as the image callback but goes to
            // its own setter, so a script that wants both hooks has to make both calls.
            g.SetLangTextCallBack(std::move(f), std::move(t));
        })
        .Method("SetLangTextCallBack", [](GameLangSetter& g, script::LuaFunction f) { g.SetLangTextCallBack(std::move(f)); })
        // Any picture widget: a component that is not one does nothing, as a missing widget does.
        .Method("SetLangImage", [](GameLangSetter& g, Component* image) {
            // LangImageSource is reached from Component by a run-time cast, which yields null for
            // a null image as well as for a component of another kind. Both cases therefore arrive
            // at SetLangImage as the same null argument; a static cast could not make that
            // distinction.
            g.SetLangImage(dynamic_cast<Framework::LangImageSource*>(image));
        })
        .Method("SetLangText", [](GameLangSetter& g, Component* text, std::string key) { g.SetLangText(text, key); });
}

// Registers the Java bridge. A script call does not say which result type it expects, so each C++
// result type has a method name of its own, and the Default forms add a fourth argument of that
// same type. The first three texts are forwarded unchanged and in the same order throughout.
void BindNative(script::LuaState& state) {
    using S = std::string;
    // The width of the default matters when choosing a method: CallStaticIntDefault takes an
    // int32_t, which ends at 2147483647, while CallStaticLongDefault takes an int64_t. A fallback
    // such as 3000000000 therefore belongs to the long form.
    script::Class<NativeMgr>(state, "Framework.NativeMgr")
        .StaticProperty("Instance", [] { return NativeMgr::Instance(); })
        .Method("SetCallback", [](NativeMgr& n, script::LuaFunction f, script::LuaTable t) { n.SetCallback(std::move(f), std::move(t)); })
        .Method("HandleNative", [](NativeMgr& n, S message) { n.HandleNative(message); })
        .Method("CallStatic", [](NativeMgr& n, S c, S m, S p) { n.CallStatic(c, m, p); })
        .Method("CallStaticString", [](NativeMgr& n, S c, S m, S p) { return n.CallStaticString(c, m, p); })
        .Method("CallStaticStringDefault",
                [](NativeMgr& n, S c, S m, S p, S d) { return n.CallStaticStringDefault(c, m, p, std::move(d)); })
        .Method("CallStaticInt", [](NativeMgr& n, S c, S m, S p) { return n.CallStaticInt(c, m, p); })
        .Method("CallStaticIntDefault", [](NativeMgr& n, S c, S m, S p, int32_t d) { return n.CallStaticIntDefault(c, m, p, d); })
        .Method("CallStaticBool", [](NativeMgr& n, S c, S m, S p) { return n.CallStaticBool(c, m, p); })
        .Method("CallStaticBoolDefault", [](NativeMgr& n, S c, S m, S p, bool d) { return n.CallStaticBoolDefault(c, m, p, d); })
        .Method("CallStaticLong", [](NativeMgr& n, S c, S m, S p) { return n.CallStaticLong(c, m, p); })
        .Method("CallStaticLongDefault",
                [](NativeMgr& n, S c, S m, S p, int64_t d) { return n.CallStaticLongDefault(c, m, p, d); })
        .Method("CallStaticFloat", [](NativeMgr& n, S c, S m, S p) { return n.CallStaticFloat(c, m, p); })
        .Method("CallStaticFloatDefault",
                [](NativeMgr& n, S c, S m, S p, float d) { return n.CallStaticFloatDefault(c, m, p, d); });
}

// Registers four groups of static helpers that need no object of their own. Name is optional, and
// the wrappers pass it on as it came, so the native helper can still tell an absent name from an
// empty one.
void BindSceneHelpers(script::LuaState& state) {
    using Name = std::optional<std::string>;
    // AddComponentOnce resolves its type text while the arguments are being evaluated, so an
    // unknown type throws before the native helper runs and the object stays untouched. Results
    // are returned directly from the native helpers, without a check here.
    script::StaticClass(state, "Framework.SceneObjectUtil")
        .Static("AddChildToParent", [](SceneObject* p, SceneObject* c, Name n) { return SceneObjectUtil::AddChildToParent(p, c, n); })
        .Static("AddComponentOnce",
                [](SceneObject* o, std::string type) { return SceneObjectUtil::AddComponentOnce(o, ComponentType(type)); })
        .Static("AddNewChildToParent", [](SceneObject* p, Name n) { return SceneObjectUtil::AddNewChildToParent(p, n); })
        .Static("AddTemplateChildToParent", [](SceneObject* p, engine::PrefabAsset* t, Name n) {
            // The template is a PrefabAsset, not a SceneObject, so a script passes the asset here
            // and cannot use an object already in the scene as the template.
            return SceneObjectUtil::AddTemplateChildToParent(p, t, n);
        })
        .Static("ClearChildren", [](SceneObject* o) { SceneObjectUtil::ClearChildren(o); })
        .Static("Clone", [](engine::PrefabAsset* t, Name n) { return SceneObjectUtil::Clone(t, n); })
        .Static("CloneAndSetParent",
                [](engine::PrefabAsset* t, Transform* p, Name n) { return SceneObjectUtil::CloneAndSetParent(t, p, n); })
        .Static("Destroy", [](engine::Object* o) { SceneObjectUtil::Destroy(o); })
        .Static("FindChild", [](SceneObject* r, std::string n) { return SceneObjectUtil::FindChild(r, n); })
        .Static("FindOffspring", [](SceneObject* r, std::string p) { return SceneObjectUtil::FindOffspring(r, p); })
        .Static("FindOffspringComponent", [](SceneObject* r, std::string type, std::string p) {
            // ComponentType runs before the search starts. A misspelt type name therefore ends in
            // an error and cannot be mistaken for a search that found nothing.
            return SceneObjectUtil::FindOffspringComponent(r, ComponentType(type), p);
        })
        .Static("GetChildren", [](SceneObject* r) { return SceneObjectUtil::GetChildren(r); })
        .Static("Reset", [](SceneObject* o) { SceneObjectUtil::Reset(o); })
        .Static("SetLayerRecursively", [](SceneObject* r, int layer) { SceneObjectUtil::SetLayerRecursively(r, layer); })
        .Static("SetTagRecursively", [](SceneObject* r, std::string tag) { SceneObjectUtil::SetTagRecursively(r, tag); });

    // TAG_UNTAGGED is given a getter and no setter, so this export offers scripts the value
    // without a way to assign it.
    script::StaticClass(state, "Framework.GoUtil")
        .StaticProperty("TAG_UNTAGGED", [] { return GoUtil::TAG_UNTAGGED; })
        .Static("TransformPoint", [](SceneObject* p, SceneObject* c, float& x, float& y, float& z) {
            // The coordinates are taken by reference so that what the native helper writes into
            // them leaves the lambda again. With by-value parameters the converted point would be
            // lost on return.
            GoUtil::TransformPoint(p, c, x, y, z);
        })
        .Static("InverseTransformPoint", [](SceneObject* to, SceneObject* from, float& x, float& y, float& z) {
            // Both objects have the same pointer type, so swapping them would still compile and
            // would convert in the wrong direction. Keep the order in step with the native
            // signature.
            GoUtil::InverseTransformPoint(to, from, x, y, z);
        })
        .Static("SetUIVisible", [](SceneObject* o, bool v) { GoUtil::SetUIVisible(o, v); })
        .Static("FindFirstTaggedParent", [](SceneObject* o) { return GoUtil::FindFirstTaggedParent(o); })
        .Static("FindChildRecursively", [](SceneObject* r, std::string n) { return GoUtil::FindChildRecursively(r, n); })
        .Static("FindSceneRootChild", [](std::string n) { return GoUtil::FindSceneRootChild(n); });

    // Binding by address makes the script signature follow the C++ one: a parameter changed in
    // TransformUtil changes the script call with no edit here. It also needs each name to stand
    // for a single function, since the address of an overloaded name is ambiguous; an added
    // overload would call for a lambda or a cast.
    script::StaticClass(state, "Framework.TransformUtil")
        .Static("SetPos", &TransformUtil::SetPos)
        .Static("GetPos", &TransformUtil::GetPos)
        .Static("GetPosX", &TransformUtil::GetPosX)
        .Static("GetPosY", &TransformUtil::GetPosY)
        .Static("GetPosZ", &TransformUtil::GetPosZ)
        .Static("SetPosX", &TransformUtil::SetPosX)
        .Static("SetPosY", &TransformUtil::SetPosY)
        .Static("SetPosZ", &TransformUtil::SetPosZ)
        .Static("SetLocalPos", &TransformUtil::SetLocalPos)
        .Static("GetLocalPos", &TransformUtil::GetLocalPos)
        .Static("GetLocalPosX", &TransformUtil::GetLocalPosX)
        .Static("GetLocalPosY", &TransformUtil::GetLocalPosY)
        .Static("GetLocalPosZ", &TransformUtil::GetLocalPosZ)
        .Static("SetLocalPosX", &TransformUtil::SetLocalPosX)
        .Static("SetLocalPosY", &TransformUtil::SetLocalPosY)
        .Static("SetLocalPosZ", &TransformUtil::SetLocalPosZ)
        .Static("SetAnchoredPos", &TransformUtil::SetAnchoredPos)
        .Static("GetAnchoredPos", &TransformUtil::GetAnchoredPos)
        .Static("SetLocalScale", &TransformUtil::SetLocalScale)
        .Static("GetLocalScale", &TransformUtil::GetLocalScale)
        .Static("SetLocalRotation", &TransformUtil::SetLocalRotation)
        .Static("GetLocalRotation", &TransformUtil::GetLocalRotation)
        .Static("SetRotation", &TransformUtil::SetRotation);

    // The lists arrive as vectors by value, so the native functions work on a copy of the script's
    // numbers. Layer lists and mask lists are both plain int vectors, so the compiler cannot catch
    // one being passed for the other.
    script::StaticClass(state, "Framework.LayerUtil")
        .Static("GetLayerMask", [](std::vector<int> layers) { return Framework::LayerUtil::GetLayerMask(layers); })
        .Static("GetLayerMaskUnion", [](std::vector<int> masks) { return Framework::LayerUtil::GetLayerMaskUnion(masks); })
        .Static("NameToLayer", [](std::string name) { return Framework::LayerUtil::NameToLayer(name); });
}

// The single entry point of this group; a new Bind function in this file has to be called from
// here to take effect.
void BindApp(script::LuaState& state) {
    // The three calls share only the state. Each registers its own set of names and hands nothing
    // to the next.
    BindSettings(state);
    BindNative(state);
    BindSceneHelpers(state);
}

// Constructing this object during static initialisation passes on the group name and the function
// pointer; BindApp itself is not called on this line. Nothing else here refers to the object, so
// if this file is linked from a static library, something must pull its object file in or the
// registration disappears with it.
script::BindRegistration appBindings("core.app", &BindApp);

}  // namespace

