// Draws a polyline as a ribbon that faces the camera drawing it.
//
//   auto* line = go->AddComponent<engine::LineRenderer>();
//   line->SetPositions({{0, 0, 0}, {2, 0, 1}, {4, 1, 1}});
//   line->SetWidth(0.2f, 0.05f);                 // start and end width, world units
//   line->SetColors(engine::Color{1, 0, 0, 1}, engine::Color{1, 0, 0, 0});   // or SetColorGradient(g)
//   line->SetUseWorldSpace(false);               // positions in the object's local space
//
// Geometry. Positions are world points, or with useWorldSpace off local points carried by the
// object's transform (the width is never scaled by it). Each point has a share s of the line: its
// distance along the line over the whole length (the first 0, the last 1; i / (count - 1) when the
// line has no length). The width at a point is startWidth + (endWidth - startWidth) x s; its colour
// is the colour gradient at s (startColor/endColor set a two-key gradient); its texture coordinate
// is (s, 0) on one edge and (s, 1) on the other. At each point the ribbon spreads half the width to
// either side, across the line's direction there (the mean of the segments meeting at the point)
// and the direction toward the camera (the camera's position; an orthographic camera's backward
// axis), so the front face is toward the camera whatever way the line runs. Where the line runs
// straight toward the camera the side is taken from the camera's up axis. Fewer than two points,
// non-finite points or widths, and a line with no material draw nothing.
//
// The material: by default one shared material of "Selvane/Unlit/Transparent" (texture x vertex
// colour x _Color, alpha blended). Main thread only.
#pragma once

#include "engine/gradient.h"
#include "engine/render/render_pass.h"

#include <memory>
#include <vector>

namespace engine {

class LineRenderer : public Renderer {
    SELVANE_OBJECT(LineRenderer, Renderer, "Engine.LineRenderer")
public:
    LineRenderer();

    static const std::shared_ptr<Material>& DefaultLineMaterial();

    int positionCount() const { return static_cast<int>(positions_.size()); }
    // Growing adds points at the origin; negative counts as 0.
    void SetPositionCount(int count);
    const std::vector<glm::vec3>& positions() const { return positions_; }
    void SetPositions(std::vector<glm::vec3> positions) { positions_ = std::move(positions); }
    // std::out_of_range outside 0 .. positionCount() - 1.
    glm::vec3 GetPosition(int index) const;
    void SetPosition(int index, const glm::vec3& position);

    float startWidth() const { return startWidth_; }
    float endWidth() const { return endWidth_; }
    void SetStartWidth(float w) { startWidth_ = w; }
    void SetEndWidth(float w) { endWidth_ = w; }
    void SetWidth(float start, float end) {
        startWidth_ = start;
        endWidth_ = end;
    }

    const Gradient& colorGradient() const { return gradient_; }
    void SetColorGradient(Gradient g) { gradient_ = std::move(g); }
    // The gradient's first and last colours; setting one keeps the other end of the gradient.
    Color startColor() const { return gradient_.Evaluate(0.0f); }
    Color endColor() const { return gradient_.Evaluate(1.0f); }
    void SetStartColor(const Color& c) { SetColors(c, endColor()); }
    void SetEndColor(const Color& c) { SetColors(startColor(), c); }
    void SetColors(const Color& start, const Color& end);

    bool useWorldSpace() const { return useWorldSpace_; }
    void SetUseWorldSpace(bool world) { useWorldSpace_ = world; }

    // The points in world space.
    std::vector<glm::vec3> WorldPositions() const;

    // The world box of the points, grown by half the widest width.
    Bounds bounds() const override;
    void Collect(const Camera& camera, std::vector<RenderItem>& out) const override;

    // The ribbon for a camera at `eye` (perspective) or looking along `viewForward` (orthographic),
    // with `viewUp` for the case of a line running toward the camera; in world space. Empty when
    // nothing is drawn.
    std::shared_ptr<Mesh> BuildRibbon(const glm::vec3& eye, bool orthographic, const glm::vec3& viewForward,
                                      const glm::vec3& viewUp) const;

private:
    std::vector<glm::vec3> positions_;
    float startWidth_ = 1.0f;
    float endWidth_ = 1.0f;
    Gradient gradient_;
    bool useWorldSpace_ = true;
};

}  // namespace engine
