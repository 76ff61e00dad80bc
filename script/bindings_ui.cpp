// Script exports of the UI core: canvases, the canvas scaler, canvas groups, graphics, their canvas
// renderers, masks and rectangle clips, the graphic raycaster (engine/ui/canvas*.h, graphic.h, mask.h,
// graphic_raycaster.h), and the material members graphics need.
//
//   local canvas = root:AddComponent("Engine.Canvas")
//   canvas.renderMode = Engine.CanvasRenderMode.ScreenSpaceCamera
//   canvas.worldCamera = uiCamera
//   local scaler = root:AddComponent("Engine.CanvasScaler")
//   scaler.scaleMode = Engine.CanvasScaleMode.ScaleWithScreenSize
//   scaler.referenceResolution = Vector2.New(1280, 720)
//   local g = icon:GetComponent("Engine.Graphic")          -- or any graphic type
//   g.color = Color.New(1, 0, 0, 1)
//   g.material = nil                                        -- back to the default UI material
//   g:CrossFadeAlpha(0, 0.25, true)
//
// Enumerations cross as their numbers (Engine.CanvasRenderMode, Engine.CanvasScaleMode); a number
// outside one is an error. A material a script hands in must be one the engine shares (a graphic's,
// a material's Copy()); materials cross as engine objects and read nil once destroyed.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/canvas_renderer.h"
#include "engine/ui/canvas_scaler.h"
#include "engine/ui/graphic.h"
#include "engine/ui/graphic_raycaster.h"
#include "engine/ui/mask.h"
#include "script/class.h"
#include "script/shared_asset.h"
#include "script/value_types.h"

namespace script {

namespace {

using engine::Canvas;
using engine::CanvasGroup;
using engine::CanvasRenderMode;
using engine::CanvasScaleMode;
using engine::CanvasScaler;
using engine::Graphic;
using engine::Material;

// Passes a known mode through and throws for the rest. The setter of Canvas.renderMode calls it
// before SetRenderMode, so a bad number such as 3 leaves the canvas in the mode it had.
CanvasRenderMode RenderMode(CanvasRenderMode m) {
    // The parameter already has the enum type but can still carry whatever number the script gave,
    // so the test is made on the int behind it; -1 fails the first half and 3 the second.
    if (static_cast<int>(m) < 0 || static_cast<int>(m) > 2)
        throw std::invalid_argument("a canvas render mode is 0 (overlay), 1 (camera) or 2 (world)");
    return m;
}

// The counterpart for CanvasScaler.scaleMode, with only two modes: 2 is a valid render mode but
// throws here.
CanvasScaleMode ScaleMode(CanvasScaleMode m) {
    if (static_cast<int>(m) < 0 || static_cast<int>(m) > 1)
        throw std::invalid_argument("a canvas scale mode is 0 (constant pixel size) or 1 (scale with screen size)");
    return m;
}

// Exports both enumerations as plain ints. The bounds in RenderMode and ScaleMode repeat the
// ranges of these tables, so a mode added here, say a render mode 3, is still refused until the
// bound there is raised too.
void BindEnums(LuaState& state) {
    state.ExportEnum<int>("Engine.CanvasRenderMode", {{"ScreenSpaceOverlay", 0}, {"ScreenSpaceCamera", 1}, {"WorldSpace", 2}});
    state.ExportEnum<int>("Engine.CanvasScaleMode", {{"ConstantPixelSize", 0}, {"ScaleWithScreenSize", 1}});
}

// Values are set and read by property name only; the overloads that take an id belong to
// Engine.MaterialPropertyBlock. The setters change the material they are called on, so a script
// that wants to alter one graphic alone takes a Copy() first, changes that and assigns it to
// Graphic.material.
void BindMaterials(LuaState& state) {
    // Declared again where another binding declares it: the members join.
    Class<Material>(state, "Engine.Material")
        .Base<engine::Asset>()
        // A copy of its own, held by the engine until it is destroyed (Engine.Object.Destroy), as every
        // asset the engine makes for a script is: a script reference alone does not keep it.
        .Method("Copy", [](Material& m) { return HoldForScripts(m.Copy()); })
        .Property("color", [](Material& m) { return m.color(); }, [](Material& m, engine::Color c) { m.SetColor(c); })
        .Method("SetFloat", [](Material& m, std::string_view name, float v) { m.SetFloat(name, v); })
        .Method("GetFloat", [](Material& m, std::string_view name) { return m.GetFloat(name); })
        .Method("SetInt", [](Material& m, std::string_view name, int v) { m.SetInt(name, v); })
        .Method("SetVector", [](Material& m, std::string_view name, glm::vec4 v) { m.SetVector(name, v); })
        .Method("GetVector", [](Material& m, std::string_view name) { return m.GetVector(name); })
        .Method("SetColor", [](Material& m, std::string_view name, engine::Color c) { m.SetColor(name, c); })
        .Method("GetColor", [](Material& m, std::string_view name) { return m.GetColor(name); })
        .Method("HasProperty", [](Material& m, std::string_view name) { return m.HasProperty(name); })
        .Method("EnableKeyword", [](Material& m, std::string_view k) { m.EnableKeyword(k); })
        .Method("DisableKeyword", [](Material& m, std::string_view k) { m.DisableKeyword(k); })
        .Method("IsKeywordEnabled", [](Material& m, std::string_view k) { return m.IsKeywordEnabled(k); })
        .Property("renderQueue", &Material::renderQueue, &Material::SetRenderQueue);
}

// None of the three classes gets a constructor here: scripts obtain them as components of an
// object, through AddComponent or GetComponent.
void BindCanvases(LuaState& state) {
    // isRootCanvas and rootCanvas have no setter and are read-only for scripts.
    // ForceUpdateCanvases is a static function, so it is called on Engine.Canvas itself and takes
    // no canvas.
    Class<Canvas>(state, "Engine.Canvas")
        .Property("renderMode", [](Canvas& c) { return c.renderMode(); },
                  [](Canvas& c, CanvasRenderMode m) { c.SetRenderMode(RenderMode(m)); })
        .Property("worldCamera", &Canvas::worldCamera, [](Canvas& c, engine::Component* camera) {
            // The setter accepts any component so that a wrong one can be reported by its type
            // name. nil arrives as a null pointer, skips the test and is passed on as no camera.
            if (camera && !camera->Is<engine::Camera>())
                throw std::invalid_argument("expected a camera (or nil), got " + camera->GetType().fullName);
            // static_cast does no check at run time, so it is valid only after the Is<Camera> test
            // above; a null pointer stays null through it.
            c.SetWorldCamera(static_cast<engine::Camera*>(camera));
        })
        .Property("planeDistance", &Canvas::planeDistance, &Canvas::SetPlaneDistance)
        .Property("sortingOrder", &Canvas::sortingOrder, &Canvas::SetSortingOrder)
        .Property("sortingLayer", &Canvas::sortingLayer, &Canvas::SetSortingLayer)
        .Property("overrideSorting", &Canvas::overrideSorting, &Canvas::SetOverrideSorting)
        .Property("isRootCanvas", &Canvas::isRootCanvas)
        .Property("rootCanvas", &Canvas::rootCanvas)
        .Property("scaleFactor", &Canvas::scaleFactor, &Canvas::SetScaleFactor)
        .Property("referencePixelsPerUnit", &Canvas::referencePixelsPerUnit, &Canvas::SetReferencePixelsPerUnit)
        .Property("pixelPerfect", &Canvas::pixelPerfect, &Canvas::SetPixelPerfect)
        .Static("ForceUpdateCanvases", [] { Canvas::ForceUpdateCanvases(); });

    // scaleFactor and referencePixelsPerUnit exist on the canvas as well, but these call the
    // scaler's own members. The referenceResolution getter returns a copy: changing x on the
    // vector that was read leaves the scaler as it was, so the script must assign a whole Vector2.
    Class<CanvasScaler>(state, "Engine.CanvasScaler")
        .Property("scaleMode", &CanvasScaler::scaleMode,
                  [](CanvasScaler& s, CanvasScaleMode m) { s.SetScaleMode(ScaleMode(m)); })
        .Property("scaleFactor", &CanvasScaler::scaleFactor, &CanvasScaler::SetScaleFactor)
        .Property("referenceResolution", [](CanvasScaler& s) { return s.referenceResolution(); },
                  [](CanvasScaler& s, glm::vec2 r) { s.SetReferenceResolution(r); })
        .Property("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight, &CanvasScaler::SetMatchWidthOrHeight)
        .Property("referencePixelsPerUnit", &CanvasScaler::referencePixelsPerUnit, &CanvasScaler::SetReferencePixelsPerUnit);

    // All four properties bind the engine's getters and setters directly, with no check or
    // conversion in between; an alpha reaches SetAlpha as the script gave it.
    Class<CanvasGroup>(state, "Engine.CanvasGroup")
        .Property("alpha", &CanvasGroup::alpha, &CanvasGroup::SetAlpha)
        .Property("interactable", &CanvasGroup::interactable, &CanvasGroup::SetInteractable)
        .Property("blocksRaycasts", &CanvasGroup::blocksRaycasts, &CanvasGroup::SetBlocksRaycasts)
        .Property("ignoreParentGroups", &CanvasGroup::ignoreParentGroups, &CanvasGroup::SetIgnoreParentGroups);
}

void BindGraphics(LuaState& state) {
    // The material getters give scripts a bare pointer taken from a shared one, so reading a
    // material does not keep it alive. The setter goes the other way: SharedAsset has to find the
    // shared pointer behind the script's object, which is why a material the engine does not share
    // is refused. defaultMaterial and materialForRendering can only be read.
    Class<Graphic>(state, "Engine.Graphic")
        .Property("color", [](Graphic& g) { return g.color(); }, [](Graphic& g, engine::Color c) { g.SetColor(c); })
        .Property("material", [](Graphic& g) { return g.material().get(); },
                  [](Graphic& g, Material* m) { g.SetMaterial(script::SharedAsset(m, "Graphic.material")); })
        .Property("defaultMaterial", [](Graphic& g) { return g.defaultMaterial().get(); })
        .Property("materialForRendering", [](Graphic& g) { return g.materialForRendering().get(); })
        .Property("raycastTarget", &Graphic::raycastTarget, &Graphic::SetRaycastTarget)
        .Property("maskable", &Graphic::maskable, &Graphic::SetMaskable)
        .Property("canvas", &Graphic::canvas)
        .Property("canvasRenderer", &Graphic::canvasRenderer)
        .Property("rectTransform", &Graphic::rectTransform)
        .Property("depth", &Graphic::depth)
        .Method("SetAllDirty", [](Graphic& g) { g.SetAllDirty(); })
        .Method("SetVerticesDirty", [](Graphic& g) { g.SetVerticesDirty(); })
        .Method("SetLayoutDirty", [](Graphic& g) { g.SetLayoutDirty(); })
        .Method("SetMaterialDirty", [](Graphic& g) { g.SetMaterialDirty(); })
        .Method("Rebuild", &Graphic::Rebuild)
        .Method("PixelAdjustPoint", &Graphic::PixelAdjustPoint)
        .Method("GetPixelAdjustedRect", &Graphic::GetPixelAdjustedRect)
        .Method("CrossFadeColor",
                [](Graphic& g, engine::Color c, float duration, bool ignoreTimeScale, bool useAlpha, bool useRGB) {
                    // Defaults(true) fills the last parameter, useRGB, and the other four must be
                    // given. CrossFadeColor(c, 0.25, true, false) therefore fades red, green and
                    // blue over 0.25 and leaves alpha out.
                    g.CrossFadeColor(c, duration, ignoreTimeScale, useAlpha, useRGB);
                },
                Defaults(true))
        .Method("CrossFadeAlpha", &Graphic::CrossFadeAlpha);

    using engine::CanvasRenderer;
    // Alpha is a pair of methods here, not a property, so scripts write r:SetAlpha(0.5) where a
    // CanvasGroup takes group.alpha = 0.5. inheritedAlpha and culled are read-only.
    Class<CanvasRenderer>(state, "Engine.CanvasRenderer")
        .Property("color", [](CanvasRenderer& r) { return r.color(); },
                  [](CanvasRenderer& r, engine::Color c) { r.SetColor(c); })
        .Method("GetAlpha", &CanvasRenderer::alpha)
        .Method("SetAlpha", &CanvasRenderer::SetAlpha)
        .Property("inheritedAlpha", &CanvasRenderer::inheritedAlpha)
        .Property("culled", &CanvasRenderer::culled)
        .Method("Clear", &CanvasRenderer::Clear);

    using engine::Mask;
    // MaskEnabled is bound as a method and needs a call, mask:MaskEnabled(), while graphic is a
    // property without a setter.
    Class<Mask>(state, "Engine.Mask")
        .Property("showMaskGraphic", &Mask::showMaskGraphic, &Mask::SetShowMaskGraphic)
        .Property("graphic", &Mask::graphic)
        .Method("MaskEnabled", &Mask::MaskEnabled);
    // Registered for its name alone; this binding gives scripts no members on it.
    Class<engine::RectClip>(state, "Engine.RectClip");

    Class<engine::GraphicRaycaster>(state, "Engine.GraphicRaycaster").Property("canvas", &engine::GraphicRaycaster::canvas);
}

}  // namespace

// The one function here visible outside the file; the helpers it runs sit in the unnamed
// namespace. A new group of UI bindings has to be called from here to reach scripts.
void BindUi(LuaState& state) {
    BindEnums(state);
    BindMaterials(state);
    BindCanvases(state);
    BindGraphics(state);
}

}  // namespace script
