#pragma once
// The Image graphic: a sprite drawn into its rectangle, simple, sliced, tiled or filled
// (engine/ui/image_geometry.h has the geometry of each).
//
//   auto* icon = node->AddComponent<engine::Image>();
//   icon->SetSprite(sprite);                          // its texture is what the image draws with
//   icon->SetType(engine::ImageType::Filled);
//   icon->SetFillMethod(engine::FillMethod::Radial360);
//   icon->SetFillAmount(0.25f);                       // a quarter turn from straight down, clockwise
//   icon->SetNativeSize();                            // the sprite's size at the canvas's reference
//
// The active sprite is the override sprite while one is set and alive, else the sprite. A destroyed
// sprite (or texture) reads as none: the image then draws its rectangle in the white texture, as
// without a sprite. Changing what is drawn marks the graphic dirty: the sprites all three marks (size,
// shape and texture), the drawing settings the vertices.
//
// pixelsPerUnit: the active sprite's pixels per unit over the canvas's reference pixels per unit
// (100 each when there is no sprite or no canvas): texture pixels per local unit. Borders, tiles and
// the native size are the sprite's pixel measures divided by it.
//
// Layout sizes: minimum width and height are the border's (sliced and tiled; 0 otherwise), preferred
// the active sprite's size in local units (0 without one); no flexible size.

#include "engine/asset.h"
#include "engine/ui/graphic.h"
#include "engine/ui/image_geometry.h"
#include "engine/ui/layout_item.h"

#include <memory>
#include <vector>

namespace engine {

class Image : public Graphic, public LayoutItem {
    SELVANE_OBJECT(Image, Graphic, "Engine.Image")

public:
    Image();
    ~Image() override;

    // Null when unset or destroyed.
    std::shared_ptr<Sprite> sprite() const;
    void SetSprite(std::shared_ptr<Sprite> sprite);
    std::shared_ptr<Sprite> overrideSprite() const;
    void SetOverrideSprite(std::shared_ptr<Sprite> sprite);
    std::shared_ptr<Sprite> activeSprite() const;

    ImageType type() const { return type_; }
    void SetType(ImageType type);
    bool preserveAspect() const { return preserveAspect_; }
    void SetPreserveAspect(bool on);
    bool fillCenter() const { return fillCenter_; }
    void SetFillCenter(bool on);
    FillMethod fillMethod() const { return fillMethod_; }
    // A new method starts at its origin 0 (the origins of the methods differ).
    void SetFillMethod(FillMethod method);
    // The origin of the fill method (image_geometry.h lists them); values outside 0..3 are refused
    // (std::invalid_argument), 0..1 for horizontal and vertical.
    int fillOrigin() const { return fillOrigin_; }
    void SetFillOrigin(int origin);
    // 0..1; larger values are 1, smaller and NaN 0.
    float fillAmount() const { return fillAmount_; }
    void SetFillAmount(float amount);
    bool fillClockwise() const { return fillClockwise_; }
    void SetFillClockwise(bool on);

    float pixelsPerUnit() const;
    // The active sprite has a border other than zero.
    bool hasBorder() const;
    // Gives the rectangle the active sprite's size in local units (its upper anchor moved onto the
    // lower one, so that the size is absolute). Nothing without an active sprite.
    void SetNativeSize();

    // The active sprite's texture; without one (or when it is destroyed) the base graphic's: the
    // material's main texture, else the white texture.
    std::shared_ptr<Texture> mainTexture() const override;

    // Layout sizes (see above), local units.
    float minWidth() const override;
    float minHeight() const override;
    float preferredWidth() const override;
    float preferredHeight() const override;
    float flexibleWidth() const override { return -1.0f; }
    float flexibleHeight() const override { return -1.0f; }

    // The geometry the image draws with now: the pixel-adjusted rectangle and the members above.
    ImageGeometry geometry() const;

protected:
    void OnPopulateMesh(MeshBuilder& builder) override;

private:
    static std::shared_ptr<Sprite> Live(const std::shared_ptr<Sprite>& s);

    std::shared_ptr<Sprite> sprite_;
    std::shared_ptr<Sprite> overrideSprite_;
    ImageType type_ = ImageType::Simple;
    bool preserveAspect_ = false;
    bool fillCenter_ = true;
    FillMethod fillMethod_ = FillMethod::Radial360;
    int fillOrigin_ = 0;
    float fillAmount_ = 1.0f;
    bool fillClockwise_ = true;
    std::vector<UiVertex> scratch_;
};

}  // namespace engine
