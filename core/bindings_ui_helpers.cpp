// Script exports of the UI geometry, colour, image and texture helpers, the performance panel and the
// tester switches.
//
//   local c = Framework.ColorUtil.ParseColor("#FF8800")      -- the two ColorUtil classes keep their
//   local d = Game.ColorUtil.ParseRGBAByHex(0x336699FF)       -- namespaces: there is no short name
//   local x, y, z = RectTransformUtil.GetPositionWithPivot(rect, 0, 1)
//   local small = TextureUtil.ScaleTexture(shot, 256, 144)    -- lives until Engine.Object.Destroy(small)
//
// Textures and sprites that a script receives from TextureUtil and ImageUtil are held until they are
// destroyed (Engine.Object.Destroy, or TextureUtil.SaveTextureToPath for a texture), as every asset the
// engine makes for a script is: a script reference alone does not keep an asset.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/color_util.h"
#include "core/geometry_util.h"
#include "core/hack_tool.h"
#include "core/image_util.h"
#include "core/performance_debugger.h"
#include "core/rect_transform_util.h"
#include "core/texture_util.h"
#include "engine/asset.h"
#include "engine/render/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "script/class.h"
#include "script/shared_asset.h"
#include "script/value_types.h"

namespace {

using engine::Camera;
using engine::Canvas;
using engine::Image;
using engine::RectTransform;
using engine::Texture2D;
using Framework::GeometryUtil;
using Framework::RectTransformUtil;
using Framework::TextureUtil;

using script::HoldForScripts;

// Registers two static groups for layout work. Functions with a single C++ form are mostly bound
// by address; overloaded ones go through lambdas, whose parameter lists pick the overload and fix
// what a script may pass.
void BindGeometry(script::LuaState& state) {
    // IsPosEqual, GetSurfaceNormalVec and GetSize each appear twice under one script name. Their
    // overloads differ in the number of arguments (2 or 6, 3 or 1, 2 or 1), so the count alone is
    // enough to tell them apart. Keep that property when adding another form.
    script::StaticClass(state, "Framework.GeometryUtil")
        .StaticProperty("epsilon", [] { return GeometryUtil::epsilon; })
        .Static("IsFloatEqual", &GeometryUtil::IsFloatEqual)
        .Static("IsPosEqual", [](glm::vec3 a, glm::vec3 b) { return GeometryUtil::IsPosEqual(a, b); })
        .Static("IsPosEqual",
                [](float x1, float y1, float z1, float x2, float y2, float z2) {
                    // Lets a script compare two positions held as loose numbers without building
                    // vectors first. The order is the whole first point, then the whole second:
                    // x1, y1, z1, x2, y2, z2.
                    return GeometryUtil::IsPosEqual(x1, y1, z1, x2, y2, z2);
                })
        .Static("SubstractAngle", &GeometryUtil::SubstractAngle)
        .Static("AddAngle", &GeometryUtil::AddAngle)
        .Static("GetSurfaceNormalVec",
                [](glm::vec3 a, glm::vec3 b, glm::vec3 c) { return GeometryUtil::GetSurfaceNormalVec(a, b, c); })
        .Static("GetSurfaceNormalVec",
                [](std::vector<glm::vec3> corners) { return GeometryUtil::GetSurfaceNormalVec(corners); })
        .Static("CalculateAngleOfXAxis", &GeometryUtil::CalculateAngleOfXAxis)
        .Static("ChangeVector2", &GeometryUtil::ChangeVector2)
        .Static("ChangeVector3", &GeometryUtil::ChangeVector3)
        .Static("GetViewHeight", [](float z, Camera* camera) { return GeometryUtil::GetViewHeight(z, camera); })
        .Static("GetViewWith", [](float z, Camera* camera) { return GeometryUtil::GetViewWith(z, camera); })
        .Static("ScreenTo3DWorldPoint",
                [](glm::vec2 screen, Camera* camera, glm::vec3 reference) {
                    // The reference point is a required third argument, because a screen position
                    // alone fixes only a ray in the scene and not a single point on it.
                    return GeometryUtil::ScreenTo3DWorldPoint(screen, camera, reference);
                })
        .Static("WorldTo2DCameraPoint",
                [](glm::vec3 world, Camera* worldCamera, RectTransform* plane, Camera* uiCamera, glm::vec3 offset,
                   glm::vec3& out) {
                    // This function has two results: its return value and the point written
                    // through out. The reference parameter carries the point back out of the
                    // lambda, so it must stay a reference. The two cameras have the same type and
                    // are told apart only by position, the world camera coming before the plane
                    // and the UI camera after it.
                    return GeometryUtil::WorldTo2DCameraPoint(world, worldCamera, plane, uiCamera, offset, out);
                })
        .Static("ScreenToLocalPos",
                [](glm::vec2 screen, RectTransform* rect, Camera* uiCamera) {
                    // The rectangle and the camera are passed on as received, null included, so
                    // how a missing one is treated is up to the native function.
                    return GeometryUtil::ScreenToLocalPos(screen, rect, uiCamera);
                })
        .Static("GetEnginePixelRect",
                [](RectTransform* rect, Camera* camera) { return GeometryUtil::GetEnginePixelRect(rect, camera); })
        .Static("GetNativePixelRect",
                [](RectTransform* rect, Camera* camera) { return GeometryUtil::GetNativePixelRect(rect, camera); })
        .Static("GetWidth", [](RectTransform* rect) { return GeometryUtil::GetWidth(rect); })
        .Static("GetHeight", [](RectTransform* rect) { return GeometryUtil::GetHeight(rect); })
        .Static("GetSize", [](RectTransform* rect, int axis) { return GeometryUtil::GetSize(rect, axis); })
        .Static("GetSize", [](RectTransform* rect) { return GeometryUtil::GetSize(rect); })
        .Static("SetWidth", &GeometryUtil::SetWidth)
        .Static("SetHeight", &GeometryUtil::SetHeight)
        .Static("SetSize", &GeometryUtil::SetSize)
        .Static("SetAnchorPosX", &GeometryUtil::SetAnchorPosX)
        .Static("SetAnchorPosY", &GeometryUtil::SetAnchorPosY)
        .Static("RectContainsScreenPoint",
                [](glm::vec3 point, Canvas* canvas, RectTransform* rect, Camera* camera) {
                    // The point is a vec3 here, while ScreenToLocalPos takes a vec2. The canvas
                    // comes before the rectangle, the reverse of the order in LocalToCanvasPos and
                    // its neighbours.
                    return GeometryUtil::RectContainsScreenPoint(point, canvas, rect, camera);
                })
        .Static("LocalToCanvasPos", [](RectTransform* rect, Canvas* canvas) { return GeometryUtil::LocalToCanvasPos(rect, canvas); })
        .Static("LocalToScreenPos", [](RectTransform* rect, Canvas* canvas) { return GeometryUtil::LocalToScreenPos(rect, canvas); })
        .Static("PixelAdjustRect", [](RectTransform* rect, Canvas* canvas) { return GeometryUtil::PixelAdjustRect(rect, canvas); })
        .Static("GetCanvasResolution", [](Canvas* canvas) { return GeometryUtil::GetCanvasResolution(canvas); })
        .Static("GetCanvasSize", [](Canvas* canvas) { return GeometryUtil::GetCanvasSize(canvas); });

    // SetSize is also a name in GeometryUtil above. The two are separate native functions under
    // separate script classes, so a change to one does not reach the other.
    script::StaticClass(state, "Framework.RectTransformUtil")
        .Static("SetSize", &RectTransformUtil::SetSize)
        .Static("GetPositionWithPivot", &RectTransformUtil::GetPositionWithPivot)
        .Static("TransPos", &RectTransformUtil::TransPos)
        .Static("SetScale", &RectTransformUtil::SetScale)
        .Static("SetAnchoredPosition", &RectTransformUtil::SetAnchoredPosition)
        .Static("SetPivot", &RectTransformUtil::SetPivot)
        .Static("SetOffset", &RectTransformUtil::SetOffset)
        .Static("SetAnchor", &RectTransformUtil::SetAnchor);
}

// Registers two classes that share the short name ColorUtil. The full name with its namespace
// keeps them apart, so neither prefix can be dropped.
void BindColors(script::LuaState& state) {
    // These functions read a colour from text. The text is taken by value, so the native call
    // works on a string that stays alive until the lambda returns.
    script::StaticClass(state, "Framework.ColorUtil")
        .Static("ParseColor", [](std::string text) { return Framework::ColorUtil::ParseColor(text); })
        .Static("SetImageColor", [](Image* image, std::string text) { Framework::ColorUtil::SetImageColor(image, text); });
    // These take the colour as a number instead of text. The RGBA and RGB forms are separate
    // functions because the number itself does not say whether it includes alpha: 0x00FF8800 and
    // 0xFF8800 are the same value.
    script::StaticClass(state, "Game.ColorUtil")
        .Static("ParseRGBAByHex", &Game::ColorUtil::ParseRGBAByHex)
        .Static("ParseRGBByHex", &Game::ColorUtil::ParseRGBByHex);
}

// Registers the texture class together with the helpers that work on it. Naming engine::Texture as
// the base is what makes the inherited members available on textures returned below.
void BindTextures(script::LuaState& state) {
    // A texture the helpers hand out keeps the members of every texture (width, height).
    script::Class<Texture2D>(state, "Engine.Texture2D").Base<engine::Texture>();
    // Of the three helpers only ScaleTexture returns a new asset, so it is the only one that goes
    // through HoldForScripts.
    script::StaticClass(state, "Framework.TextureUtil")
        .Static("SaveTextureToPath", [](Texture2D* texture, std::string path) { TextureUtil::SaveTextureToPath(texture, path); })
        .Static("ScaleTexture",
                [](Texture2D* source, int width, int height) {
                    // Script references do not own assets, so without the hold nothing on the
                    // script side would keep the scaled texture after this call. The price is that
                    // the script must destroy each result: scaling a screenshot ten times leaves
                    // ten textures held until then.
                    return HoldForScripts(TextureUtil::ScaleTexture(source, width, height));
                })
        .Static("DrawTexture", [](Texture2D* source, Texture2D* target, int x, int y) {
            // Source and target have the same type, so a swap would compile and draw into the
            // wrong texture. Nothing is returned, so there is nothing to hold.
            TextureUtil::DrawTexture(source, target, x, y);
        });
}

void BindImages(script::LuaState& state) {
    using Framework::ImageUtil;
    // The colour setters have different names for each input form, and only the text form needs a
    // lambda. DoFillAmount is bound by address, so whatever the native function returns is passed
    // on to the script unchanged.
    script::StaticClass(state, "Framework.ImageUtil")
        .Static("SetImagePosProgress", &ImageUtil::SetImagePosProgress)
        .Static("SetImageFillAmount", &ImageUtil::SetImageFillAmount)
        .Static("SetImageAlpha", &ImageUtil::SetImageAlpha)
        .Static("SetColorRGBA", &ImageUtil::SetColorRGBA)
        .Static("SetColor", [](Image* image, std::string text) { ImageUtil::SetColor(image, text); })
        .Static("SetColorHexRGBA", &ImageUtil::SetColorHexRGBA)
        .Static("SetColorHexRGB", &ImageUtil::SetColorHexRGB)
        .Static("DoFillAmount", &ImageUtil::DoFillAmount)
        .Static("GetPivotSprite", [](engine::Sprite* sprite, float x, float y) {
            // The sprite returned needs the same hold as a scaled texture, and calling this
            // repeatedly for one image adds a held sprite each time until the script destroys
            // them.
            return HoldForScripts(ImageUtil::GetPivotSprite(sprite, x, y));
        });
}

// Registers the performance panel as a component class. Get and Remove are static and so need no
// panel object, while recording and drawing are methods of one.
void BindDevTools(script::LuaState& state) {
    using Framework::PerformanceDebugger;
    // Key has only a getter. The switches and yOffset are bound as data members, so a script write
    // changes the panel's own value at once and no method is told about it.
    script::Class<PerformanceDebugger>(state, "Framework.PerformanceDebugger")
        .Base<engine::Behaviour>()
        .Static("Get", &PerformanceDebugger::Get)
        .Static("Remove", &PerformanceDebugger::Remove)
        .StaticProperty("Key", [] { return PerformanceDebugger::Key; })
        .Method("StartRecord", &PerformanceDebugger::StartRecord)
        .Method("StopRecord", &PerformanceDebugger::StopRecord)
        .Method("OnGUI", &PerformanceDebugger::OnGUI)
        .Field("bRun", &PerformanceDebugger::bRun)
        .Field("isShow", &PerformanceDebugger::isShow)
        .Field("showFPS", &PerformanceDebugger::showFPS)
        .Field("showMemProfile", &PerformanceDebugger::showMemProfile)
        .Field("yOffset", &PerformanceDebugger::yOffset);
}

// Exports three tester switches, setters only: a script cannot read a switch back through this
// class and has to remember what it last set.
void BindHackTool(script::LuaState& state) {
    script::StaticClass(state, "Framework.HackTool")
        .Static("SetEnableVsyn", &Framework::HackTool::SetEnableVsyn)
        .Static("SetEnableFindPath", &Framework::HackTool::SetEnableFindPath)
        .Static("SetEnableHMove", &Framework::HackTool::SetEnableHMove);
}

// Runs the six binders of this file on the same state. A binder left out of this list compiles but
// its classes never reach the scripts.
void BindUiHelpers(script::LuaState& state) {
    BindGeometry(state);
    BindColors(state);
    // Textures are bound before the image helpers; the two groups share HoldForScripts but no
    // registered class.
    BindTextures(state);
    BindImages(state);
    BindDevTools(state);
    BindHackTool(state);
}

// Passes the group name and function pointer on during static initialisation. The object has
// internal linkage and no other user here, so its constructor is its whole purpose and it must not
// be removed as an unused variable.
script::BindRegistration uiHelperBindings("core.ui_helpers", &BindUiHelpers);

}  // namespace
