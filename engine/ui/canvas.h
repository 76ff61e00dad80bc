// Canvases: where UI graphics are drawn and hit.
//
//   auto* root = engine::SceneObject::CreateWithRect("UIRoot");
//   auto* canvas = root->AddComponent<engine::Canvas>();          // a screen-space overlay
//   canvas->SetRenderMode(engine::CanvasRenderMode::ScreenSpaceCamera);
//   canvas->SetWorldCamera(uiCamera);                             // drawn by that camera
//   canvas->SetPlaneDistance(100);                                // that far in front of it
//
// Render modes of a root canvas (one without an enabled canvas above it):
//   - ScreenSpaceOverlay: the canvas covers the screen; its RectTransform is sized to the screen
//     divided by scaleFactor, scaled by scaleFactor and centred on the screen, so world units are
//     screen pixels; drawn over every camera, after them.
//   - ScreenSpaceCamera: the same rectangle placed planeDistance in front of worldCamera, facing it,
//     scaled so that it covers the camera's view exactly; drawn by that camera only. Without a live
//     camera it is drawn as an overlay.
//   - WorldSpace: the RectTransform is left as it is; drawn by every camera that sees its layer, and
//     hit through worldCamera (the event camera; null: Camera::main()).
// The root canvases place their rectangle in the UI rebuild phase of every frame, before layout.
//
// Drawing order. A canvas draws its graphics in hierarchy order: depth first, a parent before its
// children, children in sibling order. A nested canvas draws as part of its parent canvas unless it
// overrides sorting; one that does (and every root) draws on its own, by its sortingOrder: lower
// first (overlays after all cameras; on one camera its canvases by sorting order).
#pragma once

#include "engine/math.h"
#include "engine/scene_object.h"

#include <vector>

namespace engine {

class Camera;
class Graphic;

enum class CanvasRenderMode : uint8_t { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

class Canvas : public Behaviour {
    SELVANE_OBJECT(Canvas, Behaviour, "Engine.Canvas")

public:
    Canvas();
    ~Canvas() override;

    // A nested canvas follows its root's mode.
    CanvasRenderMode renderMode() const;
    void SetRenderMode(CanvasRenderMode mode) { renderMode_ = mode; }
    // The camera of a camera canvas, and the event camera of a world canvas. Null when unset or
    // destroyed. A nested canvas reads its root's.
    Camera* worldCamera() const;
    void SetWorldCamera(Camera* camera);
    // Distance in front of the camera of a camera canvas. Default 100; values that are not finite or
    // not above the camera's near plane are clamped to just beyond it when used.
    float planeDistance() const { return planeDistance_; }
    void SetPlaneDistance(float d) { planeDistance_ = d; }

    // The sorting order the canvas draws with: its own for a root or an overriding canvas, else its
    // parent canvas's. Clamped to -32768 .. 32767 when set.
    int sortingOrder() const;
    int ownSortingOrder() const { return sortingOrder_; }
    void SetSortingOrder(int order);
    int sortingLayer() const { return sortingLayer_; }
    void SetSortingLayer(int layer) { sortingLayer_ = layer; }
    bool overrideSorting() const { return overrideSorting_; }
    void SetOverrideSorting(bool on) { overrideSorting_ = on; }

    // No enabled canvas above it.
    bool isRootCanvas() const { return parentCanvas() == nullptr; }
    // The nearest enabled canvas on an active ancestor; null for a root.
    Canvas* parentCanvas() const;
    Canvas* rootCanvas() const;
    // The canvas this one draws with: itself when it draws on its own, else its parent's.
    Canvas* sortingCanvas() const;
    bool drawsOnItsOwn() const { return isRootCanvas() || overrideSorting_; }

    // Screen pixels per canvas unit (a root's own; nested canvases read the root's). Set by a
    // CanvasScaler or by hand; values that are not finite or not above 0 are ignored.
    float scaleFactor() const;
    void SetScaleFactor(float f);
    // Sprite pixels per canvas unit at scale 1 (images use it for their native size). Default 100;
    // values that are not finite or not above 0 are ignored.
    float referencePixelsPerUnit() const;
    void SetReferencePixelsPerUnit(float v);
    // Graphics round their corners to whole pixels (overlay and camera modes). Default false.
    bool pixelPerfect() const;
    void SetPixelPerfect(bool on) { pixelPerfect_ = on; }

    // The camera the canvas is drawn and hit through: null for an overlay (and a camera canvas
    // without a camera), the world camera (else Camera::main()) for a world canvas.
    Camera* eventCamera() const;

    // The graphics this canvas drew in the last frame, in drawing order (depth 0 first). Graphics of
    // nested canvases drawing on their own are theirs.
    std::vector<Graphic*> drawnGraphics() const;
    // The same without copying: handles that read null for graphics destroyed since.
    const std::vector<Ref<Graphic>>& drawnGraphicRefs() const { return drawn_; }

    // Every enabled canvas on an active object, in creation order.
    static std::vector<Canvas*> AllActive();
    // Runs the UI rebuild work now (canvas placement, layout, graphics), outside a rebuild.
    static void ForceUpdateCanvases();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend struct CanvasFrame;
    CanvasRenderMode renderMode_ = CanvasRenderMode::ScreenSpaceOverlay;
    Ref<Camera> worldCamera_;
    float planeDistance_ = 100.0f;
    int sortingOrder_ = 0;
    int sortingLayer_ = 0;
    bool overrideSorting_ = false;
    float scaleFactor_ = 1.0f;
    float referencePixelsPerUnit_ = 100.0f;
    bool pixelPerfect_ = false;
    uint64_t order_ = 0;
    std::vector<Ref<Graphic>> drawn_;
};

}  // namespace engine
