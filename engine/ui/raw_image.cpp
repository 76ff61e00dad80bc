/*
 * Supplies the base graphic with a texture and a single quad. A new texture marks only the
 * material and a new region only the vertices, so each change redoes just the part it affects;
 * setting an equal value does nothing. Reads go through texture(), which hides a destroyed texture
 * that the member still holds.
 */
#include "engine/ui/raw_image.h"

#include <cmath>

namespace engine {

SELVANE_REGISTER(RawImage);

RawImage::RawImage() = default;
RawImage::~RawImage() = default;

std::shared_ptr<Texture> RawImage::texture() const { return (texture_ && texture_->IsAlive()) ? texture_ : nullptr; }

void RawImage::SetTexture(std::shared_ptr<Texture> texture) {
    if (texture == texture_) return;
    texture_ = std::move(texture);
    SetMaterialDirty();
}

void RawImage::SetUvRect(const Rect& r) {
    if (r == uvRect_) return;
    uvRect_ = r;
    SetVerticesDirty();
}

void RawImage::SetNativeSize() {
    auto t = texture();
    RectTransform* rt = rectTransform();
    if (!t || !rt) return;
    const glm::vec2 size{static_cast<float>(t->width()) * uvRect_.width, static_cast<float>(t->height()) * uvRect_.height};
    // Leaves the rectangle untouched when uvRect holds an infinity or a NaN.
    if (!std::isfinite(size.x) || !std::isfinite(size.y)) return;
    // With both anchors at one point the size delta is the size itself, whatever the parent
    // measures.
    rt->SetAnchorMax(rt->anchorMin());
    // A negative uvRect size mirrors the picture but must not give a negative rectangle: a 256
    // pixel width times -0.5 becomes 128.
    rt->SetSizeDelta(glm::abs(size));
    SetAllDirty();
}

std::shared_ptr<Texture> RawImage::mainTexture() const {
    if (auto t = texture()) return t;
    return Graphic::mainTexture();
}

void RawImage::OnPopulateMesh(MeshBuilder& builder) {
    builder.Clear();
    const Rect r = GetPixelAdjustedRect();
    // The builder is already cleared, so a rectangle that is not finite gives an empty mesh.
    if (!(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height))) return;
    const Color32 c = ToColor32(color());
    const float u0 = uvRect_.xMin(), v0 = uvRect_.yMin(), u1 = uvRect_.xMax(), v1 = uvRect_.yMax();
    auto vertex = [&](float x, float y, float u, float v) {
        UiVertex vert;
        vert.position = {x, y, 0.0f};
        vert.color = c;
        vert.uv0 = {u, v, 0.0f, 0.0f};
        return vert;
    };
    builder.AddQuad({vertex(r.xMin(), r.yMin(), u0, v0), vertex(r.xMin(), r.yMax(), u0, v1),
                     vertex(r.xMax(), r.yMax(), u1, v1), vertex(r.xMax(), r.yMin(), u1, v0)});
}

}  // namespace engine
