// Vector sprite data as the runtime reads it (from a SPRT entry or an ".xjs"
// file): shapes of triangulated paths, bitmap items, frames of display
// entries, and run-length collision masks. Shape coordinates and matrix
// translations are twentieths of a pixel; bounds are pixels.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace packwriter {

struct Image;

// A 2 x 3 transform (a, b, tx, c, d, ty): (x, y) -> (a x + b y + tx, c x + d y + ty).
struct VectorMatrix {
    float m[6] = {1, 0, 0, 0, 1, 0};
};

struct VectorFillStyle {
    int kind = 1;               // 1 solid, 2 gradient, 3 bitmap; others write only the kind
    uint32_t colour = 0;        // solid, ARGB
    int gradientType = 0;       // 0 linear, 1 radial
    VectorMatrix matrix;        // shape units to gradient space (-16384..16384) or bitmap pixels
    std::vector<std::pair<int, uint32_t>> stops;  // ratio, ARGB
    int repeat = 0;
    int bitmapId = 0;
};

struct VectorPathData {
    int fill = -1, line = -1;
    std::vector<float> points;      // x, y pairs
    std::vector<uint32_t> pairs;    // two words each
    std::vector<uint32_t> triangles;
    std::vector<float> linePoints;
    std::vector<uint32_t> lineTriangles;
};

struct VectorGroupData {
    std::vector<VectorFillStyle> fills;
    std::vector<uint32_t> lineColours;  // ARGB
    std::vector<VectorPathData> paths;
};

struct VectorItemData {
    int kind = 1;  // 1 shape, 2 bitmap, others an empty item
    int id = 0;
    std::vector<VectorGroupData> groups;
    int encoding = 6;  // bitmap: 6 raw RGBA pixels in the first block
    int width = 0, height = 0;
    std::string blocks[3];
};

struct VectorEntryData {
    int visible = 1, item = 0, depth = 1, clipDepth = 0;
    int multipliers[4] = {256, 256, 256, 256};  // red, green, blue, alpha
    int offsets[4] = {0, 0, 0, 0};
    VectorMatrix matrix;
};

struct VectorFrameData {
    float bounds[4] = {0, 0, 0, 0};  // left, right, top, bottom in pixels
    std::vector<VectorEntryData> entries;
};

struct VectorSprite {
    std::string jpegTables;
    std::vector<VectorItemData> items;
    float bounds[4] = {0, 0, 0, 0};  // left, right, top, bottom in pixels
    std::vector<VectorFrameData> frames;
    // Collision masks, one byte per pixel (0 or 1), written as runs.
    int maskWidth = 0, maskHeight = 0;
    std::vector<std::vector<uint8_t>> masks;
};

// The bytes of the data.
std::string VectorBytes(const VectorSprite& sprite);

// A rectangle and a convex polygon in pixels, triangulated, filled with fill style 0.
VectorPathData VectorRectanglePath(float x, float y, float width, float height);
VectorPathData VectorPolygonPath(const std::vector<float>& pixelPoints);
// A gradient across a box in pixels: linear left to right, radial from its centre out.
VectorFillStyle VectorGradient(int type, float x, float y, float width, float height,
                               std::vector<std::pair<int, uint32_t>> stops);
// A bitmap fill drawn 1:1 from (x, y) in pixels.
VectorFillStyle VectorBitmapFill(int bitmapId, float x, float y, int repeat = 0);
// A bitmap item of raw pixels.
VectorItemData VectorBitmapItem(int id, const Image& image);
// A shape item of one path with one fill.
VectorItemData VectorShapeItem(int id, const VectorFillStyle& fill, const VectorPathData& path);

}  // namespace packwriter
