/*
 * Changes the look of UI images and builds sprites with another pivot. The image setters first
 * pass their pointer through Need, so a missing image throws before anything is changed, and then
 * write straight to the image or its rectangle. Only the fill tween outlives its call: it is
 * registered with the image as its target, which is how a later DoFillAmount finds and replaces
 * it.
 */
#include "core/image_util.h"

#include <stdexcept>
#include <string>

#include "core/color_util.h"
#include "engine/tween/tween.h"

namespace Framework {

namespace {

// Returns the image so that a caller can check and use it in one expression. A pointer that is not
// null but whose object is no longer alive also counts as missing.
engine::Image* Need(engine::Image* image, const char* member) {
    if (!image || !image->IsAlive()) throw std::invalid_argument(std::string("ImageUtil.") + member + ": the image is missing");
    return image;
}

}  // namespace

void ImageUtil::SetImagePosProgress(engine::Image* image, float progress) {
    engine::RectTransform* rect = Need(image, "SetImagePosProgress")->sceneObject()->rectTransform();
    if (!rect) throw std::invalid_argument("ImageUtil.SetImagePosProgress: the image has no UI rectangle");
    glm::vec2 p = rect->anchoredPosition();
    // With a size delta x of 200, progress 0.25 gives an anchored x of 50; progress is not clamped
    // here.
    p.x = rect->sizeDelta().x * progress;
    rect->SetAnchoredPosition(p);
}

void ImageUtil::SetImageFillAmount(engine::Image* image, float fillAmount) {
    Need(image, "SetImageFillAmount")->SetFillAmount(fillAmount);
}

void ImageUtil::SetImageAlpha(engine::Image* image, float alpha) {
    engine::Color c = Need(image, "SetImageAlpha")->color();
    c.a = alpha;
    image->SetColor(c);
}

void ImageUtil::SetColorRGBA(engine::Image* image, float r, float g, float b, float a) {
    Need(image, "SetColorRGBA")->SetColor({r, g, b, a});
}

void ImageUtil::SetColor(engine::Image* image, std::string_view colorStr) {
    Need(image, "SetColor")->SetColor(ColorUtil::ParseColor(colorStr));
}

void ImageUtil::SetColorHexRGBA(engine::Image* image, int hex) {
    Need(image, "SetColorHexRGBA")->SetColor(Game::ColorUtil::ParseRGBAByHex(hex));
}

void ImageUtil::SetColorHexRGB(engine::Image* image, int hex) {
    Need(image, "SetColorHexRGB")->SetColor(Game::ColorUtil::ParseRGBByHex(hex));
}

std::shared_ptr<engine::Tween> ImageUtil::DoFillAmount(engine::Image* image, float fromAmount, float toAmount,
                                                       float duration) {
    Need(image, "DoFillAmount");
    // Must come before the start value is set and the new tween is made: an older tween left
    // running would keep writing the same fill amount, and a later kill would end the new one too.
    engine::Tweens::KillTarget(image, false);
    image->SetFillAmount(fromAmount);
    // The tween's callbacks test this reference on every call, so once it no longer holds an image
    // the getter gives 0 and the setter does nothing.
    engine::Ref<engine::Image> held(image);
    return engine::Tweens::Float(
        [held] { return held ? held->fillAmount() : 0.0f; },
        [held](float v) {
            if (held) held->SetFillAmount(v);
        },
        toAmount, duration, image);
}

std::shared_ptr<engine::Sprite> ImageUtil::GetPivotSprite(const engine::Sprite* sourceSprite, float pivotX, float pivotY) {
    if (!sourceSprite || !sourceSprite->IsAlive() || !sourceSprite->texture()) {
        throw std::invalid_argument("ImageUtil.GetPivotSprite: the sprite is missing");
    }
    return engine::Sprite::Create(sourceSprite->texture(), sourceSprite->textureRect(), {pivotX, pivotY}, 100.0f);
}

}  // namespace Framework
