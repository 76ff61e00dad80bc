#pragma once
// The RawImage graphic: a texture (any, render textures included) drawn over its rectangle, the region
// of it given by uvRect.
//
//   auto* view = node->AddComponent<engine::RawImage>();
//   view->SetTexture(renderTexture);
//   view->SetUvRect({0, 0, 0.5f, 1});    // the left half, stretched over the rectangle
//   view->SetNativeSize();               // texture pixels x uvRect's size
//
// A destroyed texture reads as none; without a texture the graphic draws with the base graphic's
// texture (the material's main texture, else white). uvRect values are used as given (outside 0..1
// the texture's wrap mode decides what is seen).

#include "engine/asset.h"
#include "engine/ui/graphic.h"

#include <memory>

namespace engine {

class RawImage : public Graphic {
    SELVANE_OBJECT(RawImage, Graphic, "Engine.RawImage")

public:
    RawImage();
    ~RawImage() override;

    // Null when unset or destroyed.
    std::shared_ptr<Texture> texture() const;
    void SetTexture(std::shared_ptr<Texture> texture);
    // Default (0, 0, 1, 1).
    const Rect& uvRect() const { return uvRect_; }
    void SetUvRect(const Rect& r);

    // Sizes the rectangle to the texture's pixels times uvRect's size (its upper anchor moved onto
    // the lower one). Nothing without a texture.
    void SetNativeSize();

    std::shared_ptr<Texture> mainTexture() const override;

protected:
    // One quad over the pixel-adjusted rectangle: corners lower-left, upper-left, upper-right,
    // lower-right, texture coordinates from uvRect.
    void OnPopulateMesh(MeshBuilder& builder) override;

private:
    std::shared_ptr<Texture> texture_;
    Rect uvRect_{0.0f, 0.0f, 1.0f, 1.0f};
};

}  // namespace engine
