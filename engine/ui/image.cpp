/*
 * Holds an image's sprite and drawing settings and turns them into quads for the graphic's mesh.
 * The setters store a value and mark the graphic dirty only when it differs, so the work waits for
 * the rebuild, where OnPopulateMesh snapshots the settings through geometry() and lets BuildImage
 * produce the vertices. Drawing, texture choice and layout sizes go through activeSprite(), and
 * the sizes also through pixelsPerUnit(), so they agree on the sprite and its scale.
 */
#include "engine/ui/image.h"

#include "engine/ui/canvas.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace engine {

SELVANE_REGISTER(Image);

namespace {

// A held pointer is not enough: the asset can be destroyed while shared pointers to it remain.
bool LiveTexture(const std::shared_ptr<Texture2D>& t) { return t && t->IsAlive(); }

}  // namespace

Image::Image() = default;
Image::~Image() = default;

std::shared_ptr<Sprite> Image::Live(const std::shared_ptr<Sprite>& s) {
    return (s && s->IsAlive()) ? s : nullptr;
}

std::shared_ptr<Sprite> Image::sprite() const { return Live(sprite_); }
std::shared_ptr<Sprite> Image::overrideSprite() const { return Live(overrideSprite_); }

// An override that has been destroyed falls through to the plain sprite, without having to be
// unset.
std::shared_ptr<Sprite> Image::activeSprite() const {
    if (auto o = Live(overrideSprite_)) return o;
    return Live(sprite_);
}

void Image::SetSprite(std::shared_ptr<Sprite> sprite) {
    // Compares the stored pointers, not the live ones, so replacing a destroyed sprite by null
    // still counts as a change and marks everything dirty.
    if (sprite == sprite_) return;
    sprite_ = std::move(sprite);
    SetAllDirty();
}

void Image::SetOverrideSprite(std::shared_ptr<Sprite> sprite) {
    if (sprite == overrideSprite_) return;
    overrideSprite_ = std::move(sprite);
    SetAllDirty();
}

void Image::SetType(ImageType type) {
    // The cast to unsigned turns negative values into very large ones, so one comparison refuses
    // both ends of the range.
    if (static_cast<unsigned>(type) > static_cast<unsigned>(ImageType::Filled)) {
        throw std::invalid_argument("not an image type: " + std::to_string(static_cast<int>(type)));
    }
    if (type == type_) return;
    type_ = type;
    SetVerticesDirty();
    SetLayoutDirty();  // the minimum sizes depend on the type
}

void Image::SetPreserveAspect(bool on) {
    if (on == preserveAspect_) return;
    preserveAspect_ = on;
    SetVerticesDirty();
}

void Image::SetFillCenter(bool on) {
    if (on == fillCenter_) return;
    fillCenter_ = on;
    SetVerticesDirty();
}

void Image::SetFillMethod(FillMethod method) {
    if (static_cast<unsigned>(method) > static_cast<unsigned>(FillMethod::Radial360)) {
        throw std::invalid_argument("not a fill method: " + std::to_string(static_cast<int>(method)));
    }
    if (method == fillMethod_) return;
    fillMethod_ = method;
    // An origin of 3 is valid for a radial fill but not for a horizontal one, so it is not carried
    // over. Callers must therefore set the method before the origin.
    fillOrigin_ = 0;
    SetVerticesDirty();
}

void Image::SetFillOrigin(int origin) {
    const bool linear = fillMethod_ == FillMethod::Horizontal || fillMethod_ == FillMethod::Vertical;
    if (origin < 0 || origin > (linear ? 1 : 3)) {
        throw std::invalid_argument("fill origin " + std::to_string(origin) + " is not one of this fill method's");
    }
    if (origin == fillOrigin_) return;
    fillOrigin_ = origin;
    SetVerticesDirty();
}

void Image::SetFillAmount(float amount) {
    // Written as "not greater than 0" so that NaN, which fails every comparison, becomes 0 instead
    // of being stored; a stored NaN would also differ from itself and mark the vertices on each
    // call.
    const float a = !(amount > 0.0f) ? 0.0f : (amount < 1.0f ? amount : 1.0f);
    if (a == fillAmount_) return;
    fillAmount_ = a;
    SetVerticesDirty();
}

void Image::SetFillClockwise(bool on) {
    if (on == fillClockwise_) return;
    fillClockwise_ = on;
    SetVerticesDirty();
}

// A sprite of 200 pixels per unit on a canvas with a reference of 100 gives 2, so 64 texture
// pixels cover 32 local units. A zero, negative or non-finite ratio becomes 1, which keeps the
// divisions by this value elsewhere well defined.
float Image::pixelsPerUnit() const {
    float spritePpu = 100.0f;
    if (auto s = activeSprite()) spritePpu = s->pixelsPerUnit();
    float reference = 100.0f;
    if (Canvas* c = canvas()) reference = c->referencePixelsPerUnit();
    const float ppu = spritePpu / reference;
    return (ppu > 0.0f && std::isfinite(ppu)) ? ppu : 1.0f;
}

bool Image::hasBorder() const {
    auto s = activeSprite();
    return s && s->border() != glm::vec4(0.0f);
}

void Image::SetNativeSize() {
    auto s = activeSprite();
    RectTransform* rt = rectTransform();
    if (!s || !rt) return;
    const float ppu = pixelsPerUnit();
    // With both anchors equal the parent's size no longer contributes, so the size delta is the
    // whole size: a 64 by 32 sprite at 2 pixels per unit becomes 32 by 16.
    rt->SetAnchorMax(rt->anchorMin());
    rt->SetSizeDelta(s->rect().size() / ppu);
    SetAllDirty();
}

std::shared_ptr<Texture> Image::mainTexture() const {
    if (auto s = activeSprite()) {
        if (LiveTexture(s->texture())) return s->texture();
    }
    return Graphic::mainTexture();
}

// The border's x and z are the two sides that add up across the width, y and w those across the
// height: sides of 10 and 14 pixels at 2 pixels per unit need 12 units.
float Image::minWidth() const {
    if (type_ != ImageType::Sliced && type_ != ImageType::Tiled) return 0.0f;
    auto s = activeSprite();
    return s ? (s->border().x + s->border().z) / pixelsPerUnit() : 0.0f;
}

float Image::minHeight() const {
    if (type_ != ImageType::Sliced && type_ != ImageType::Tiled) return 0.0f;
    auto s = activeSprite();
    return s ? (s->border().y + s->border().w) / pixelsPerUnit() : 0.0f;
}

// Uses the sprite's own rect, not the texture's size, and does not depend on the image type.
float Image::preferredWidth() const {
    auto s = activeSprite();
    return s ? s->rect().width / pixelsPerUnit() : 0.0f;
}

float Image::preferredHeight() const {
    auto s = activeSprite();
    return s ? s->rect().height / pixelsPerUnit() : 0.0f;
}

// The result carries a raw sprite pointer and no ownership, so a caller has to hold the sprite for
// as long as it uses the geometry.
ImageGeometry Image::geometry() const {
    ImageGeometry g;
    g.rect = GetPixelAdjustedRect();
    if (RectTransform* rt = rectTransform()) g.pivot = rt->pivot();
    g.color = ToColor32(color());
    auto s = activeSprite();
    // A sprite whose texture is gone draws as no sprite: its texture coordinates mean nothing now.
    g.sprite = (s && LiveTexture(s->texture())) ? s.get() : nullptr;
    g.pixelsPerUnit = pixelsPerUnit();
    g.preserveAspect = preserveAspect_;
    g.fillCenter = fillCenter_;
    g.fillMethod = fillMethod_;
    g.fillOrigin = fillOrigin_;
    g.fillAmount = fillAmount_;
    g.fillClockwise = fillClockwise_;
    return g;
}

// The scratch vector is a member so that its capacity is reused from one rebuild to the next.
void Image::OnPopulateMesh(MeshBuilder& builder) {
    builder.Clear();
    // Keep the sprite alive while its raw pointer is in the geometry.
    const auto keep = activeSprite();
    const ImageGeometry g = geometry();
    scratch_.clear();
    BuildImage(type_, g, scratch_);
    // Each four consecutive vertices form one quad. Testing i + 3 instead of subtracting from the
    // unsigned size keeps an empty list from wrapping around, and an incomplete last group is left
    // out: 10 vertices would give 2 quads.
    for (size_t i = 0; i + 3 < scratch_.size(); i += 4) {
        builder.AddQuad({scratch_[i], scratch_[i + 1], scratch_[i + 2], scratch_[i + 3]});
    }
}

}  // namespace engine
