#pragma once
// Tinting and filling UI images, and a sprite with another pivot.
//
//   ImageUtil::SetColor(icon, "#FF8800");               // transparent black when the text does not parse
//   ImageUtil::DoFillAmount(bar, 0, 1, 0.5f);           // kill the bar's tweens, fill from 0 to 1 in 0.5 s
//   auto centred = ImageUtil::GetPivotSprite(sprite, 0.5f, 0.5f);
//
// A missing image or sprite is an error (std::invalid_argument). Main thread only.

#include <memory>
#include <string_view>

#include "engine/asset.h"
#include "engine/tween/tween.h"
#include "engine/ui/image.h"

namespace Framework {

class ImageUtil {
public:
    ImageUtil() = default;

    // The rectangle's anchored x becomes its size delta x times progress (y kept).
    static void SetImagePosProgress(engine::Image* image, float progress);
    static void SetImageFillAmount(engine::Image* image, float fillAmount);
    // Replaces the colour's alpha.
    static void SetImageAlpha(engine::Image* image, float alpha);
    static void SetColorRGBA(engine::Image* image, float r, float g, float b, float a);
    // The colour of ColorUtil::ParseColor, set even when the text does not parse.
    static void SetColor(engine::Image* image, std::string_view colorStr);
    static void SetColorHexRGBA(engine::Image* image, int hex);
    static void SetColorHexRGB(engine::Image* image, int hex);
    // Kills the tweens whose target is the image (not completing them), sets the fill amount to
    // fromAmount, then tweens it to toAmount over `duration` seconds with the facility's defaults.
    static std::shared_ptr<engine::Tween> DoFillAmount(engine::Image* image, float fromAmount, float toAmount,
                                                       float duration);
    // A new sprite over the same texture region (the sprite's texture rectangle) with the pivot
    // (pivotX, pivotY) in fractions of the region, 100 pixels per unit and no border.
    static std::shared_ptr<engine::Sprite> GetPivotSprite(const engine::Sprite* sourceSprite, float pivotX,
                                                          float pivotY);
};

}  // namespace Framework
