#pragma once
// The vertices of an image: a sprite (or a whole texture) drawn into a rectangle simple, sliced,
// tiled or filled. Pure geometry: no scene objects, no canvas; the Image graphic feeds these from its
// members and hands the quads to the mesh builder.
//
//   engine::ImageGeometry g;
//   g.rect = {-50, -50, 100, 100};
//   g.sprite = sprite.get();
//   std::vector<engine::UiVertex> quads;
//   engine::BuildSlicedImage(g, quads);     // four vertices per quad, appended
//
// Every builder appends quads: four vertices each, in the order lower-left, upper-left, upper-right,
// lower-right for a rectangle (clockwise on the screen, y up), which the mesh builder's AddQuad turns
// into the triangles (0, 1, 2) and (2, 3, 0). A radial fill's wedge pieces are quadrilaterals of the
// same winding (a triangle repeats its last corner). Quads of zero width or height are left out.
//
// Units. `rect` is in the graphic's local units. Sprite measures (rect, border) are texture pixels;
// they become local units divided by `pixelsPerUnit` (the sprite's pixels per unit over the canvas's
// reference pixels per unit). Texture coordinates are the sprite's rectangle over its texture's size
// (sprites here are never repacked); without a sprite the whole texture, (0, 0) to (1, 1).
//
// Rectangles with a NaN or infinite corner draw nothing; a non-positive or non-finite
// `pixelsPerUnit` reads as 1; the fill amount is clamped to 0..1 (NaN reads as 0).

#include "engine/color.h"
#include "engine/math.h"
#include "engine/ui/ui_vertex.h"

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <vector>

namespace engine {

class Sprite;

enum class ImageType { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };

enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };

// Fill origins, by method (the integer is what `fillOrigin` holds):
//   Horizontal: Left 0, Right 1                      the side the fill grows from
//   Vertical:   Bottom 0, Top 1
//   Radial90:   BottomLeft 0, TopLeft 1, TopRight 2, BottomRight 3    the corner the wedge turns on
//   Radial180:  Bottom 0, Left 1, Top 2, Right 3     the edge whose midpoint the half-turn turns on
//   Radial360:  Bottom 0, Right 1, Top 2, Left 3     the direction from the centre the turn starts at
enum class OriginHorizontal { Left = 0, Right = 1 };
enum class OriginVertical { Bottom = 0, Top = 1 };
enum class Origin90 { BottomLeft = 0, TopLeft = 1, TopRight = 2, BottomRight = 3 };
enum class Origin180 { Bottom = 0, Left = 1, Top = 2, Right = 3 };
enum class Origin360 { Bottom = 0, Right = 1, Top = 2, Left = 3 };

struct ImageGeometry {
    Rect rect;                              // where to draw, local units
    glm::vec2 pivot{0.5f, 0.5f};            // the rectangle's pivot: where preserve-aspect leaves the slack
    Color32 color = Color32::white();
    const Sprite* sprite = nullptr;         // null: the whole texture, no border
    float pixelsPerUnit = 1.0f;             // texture pixels per local unit
    bool preserveAspect = false;            // simple and filled: fit the sprite's aspect inside rect
    bool fillCenter = true;                 // sliced and tiled: draw the middle
    FillMethod fillMethod = FillMethod::Radial360;
    int fillOrigin = 0;
    float fillAmount = 1.0f;
    bool fillClockwise = true;
};

// The most quads a tiled image makes. When whole tiles would need more, the tiles grow (keeping their
// aspect) until they fit, so a huge rectangle or a tiny sprite cannot exhaust memory.
inline constexpr int kMaxTiledQuads = 16000;

// The sprite's texture coordinates: its outer rectangle and its inner rectangle (inside the
// border), each (xMin, yMin, xMax, yMax). Without a sprite both are (0, 0, 1, 1).
glm::vec4 SpriteOuterUv(const Sprite* sprite);
glm::vec4 SpriteInnerUv(const Sprite* sprite);

// The rectangle a simple or filled image draws in: `rect`, or with preserveAspect and a sprite the
// largest rectangle of the sprite's aspect inside it, placed by the pivot along the axis with slack.
Rect ImageDrawRect(const ImageGeometry& g);

// The border in local units (left, bottom, right, top), shrunk to fit the rectangle: on an axis whose
// two borders together exceed the rectangle's size, both are scaled by size / (their sum).
glm::vec4 FittedBorder(const ImageGeometry& g);

// One quad over the draw rectangle with the sprite's outer texture coordinates.
void BuildSimpleImage(const ImageGeometry& g, std::vector<UiVertex>& out);
// Nine cells: the corners at the border's size, the edges stretched along, the middle stretched both
// ways (left out without fillCenter). A sprite without a border draws as simple.
void BuildSlicedImage(const ImageGeometry& g, std::vector<UiVertex>& out);
// Corners as sliced; the edges and the middle repeat the sprite's inner part in steps of its size
// (inner pixels / pixelsPerUnit), from the lower-left, the last tile of a row or column cut short
// (texture coordinates cut with it). Without a sprite, one quad over the rectangle.
void BuildTiledImage(const ImageGeometry& g, std::vector<UiVertex>& out);
// Part of the simple quad: horizontal and vertical fills keep fillAmount of the rectangle from the
// origin side; radial fills keep the wedge swept by fillAmount of the turn (90, 180 or 360 degrees)
// from the origin, clockwise or not. Angles are measured in the rectangle's own normalised square,
// so a quarter of a Radial360 fill is always one whole quadrant of the rectangle.
void BuildFilledImage(const ImageGeometry& g, std::vector<UiVertex>& out);

// The builder for a type.
void BuildImage(ImageType type, const ImageGeometry& g, std::vector<UiVertex>& out);

}  // namespace engine
