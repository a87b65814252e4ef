// The records of a vector sprite: shapes of triangulated paths with their
// fills, bitmap items, and per-frame display lists with clip masks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Files/Support/Support_Matrix.h"

enum { VECTOR_ITEM_EMPTY = 0, VECTOR_ITEM_SHAPE = 1, VECTOR_ITEM_BITMAP = 2 };
enum { VECTOR_FILL_NONE = 0, VECTOR_FILL_SOLID = 1, VECTOR_FILL_GRADIENT = 2, VECTOR_FILL_BITMAP = 3 };
enum { VECTOR_GRADIENT_LINEAR = 0, VECTOR_GRADIENT_RADIAL = 1 };

struct VectorStop {
    int32_t ratio;
    uint32_t colour;  // ARGB
};

struct VectorFill {
    int32_t kind = VECTOR_FILL_NONE;
    uint32_t colour = 0;          // solid, ARGB
    int32_t gradientType = 0;
    Matrix4 matrix{};             // shape units to gradient or bitmap space
    std::vector<VectorStop> stops;
    int32_t texture = -1;         // the gradient's texture id
    int32_t repeat = 0;
    int32_t bitmapId = 0;
    int32_t bitmapItem = -1;      // index of the bitmap item, -1 when none matched
};

// Points are x, y pairs; triangles three point indices each.
struct VectorPath {
    int32_t fill = -1, line = -1;
    std::vector<float> points;
    std::vector<uint16_t> pairs;  // kept as read; drawing does not use them
    std::vector<uint16_t> triangles;
    std::vector<float> linePoints;
    std::vector<uint16_t> lineTriangles;
};

struct VectorStyleGroup {
    std::vector<VectorFill> fills;
    std::vector<uint32_t> lineColours;  // ARGB
    std::vector<VectorPath> paths;
};

struct VectorItem {
    int32_t kind = VECTOR_ITEM_EMPTY;
    int32_t id = 0;
    float unused[4] = {0, 0, 0, 0};
    std::vector<VectorStyleGroup> groups;  // shape
    int32_t texture = -1;                   // bitmap
    int32_t width = 0, height = 0;
    // While loading only: the bitmap's encoding and its three data blocks,
    // pointing into the bytes being read.
    int32_t encoding = 0;
    const uint8_t* blocks[3] = {nullptr, nullptr, nullptr};
    uint32_t lengths[3] = {0, 0, 0};
};

struct VectorEntry {
    int32_t visible = 0;
    int32_t item = 0;
    int32_t depth = 0;
    int32_t clipDepth = 0;
    int32_t colourMul[4] = {256, 256, 256, 256};  // blue, green, red, alpha, as the bytes of ARGB
    int32_t colourAdd[4] = {0, 0, 0, 0};
    float unused[4] = {0, 0, 0, 0};
    Matrix4 matrix{};
};

struct VectorFrame {
    float bounds[4] = {0, 0, 0, 0};  // left, right, top, bottom in pixels
    std::vector<VectorEntry> entries;
};

struct VectorData {
    std::vector<VectorItem> items;
    float bounds[4] = {0, 0, 0, 0};  // left, right, top, bottom in pixels
    std::vector<VectorFrame> frames;
};

// What loading needs beyond the records, pointing into the bytes being read.
struct VectorSource {
    const uint8_t* jpegTables = nullptr;
    uint32_t jpegTablesLength = 0;
    int32_t maskWidth = 0, maskHeight = 0;
    std::vector<const uint8_t*> maskRuns;
    std::vector<uint32_t> maskLengths;
};

// Parses vector data into records without touching the device: null with
// *error set when the bytes are damaged. Textures are left at -1.
VectorData* Vector_Parse(const uint8_t* data, size_t size, VectorSource* source, std::string* error);
// The colour of a gradient at ratio r (clamped to 0..255) as ARGB.
uint32_t Vector_GradientColour(const std::vector<VectorStop>& stops, int r);
// The gradient's pixels: 256 x 1 linear, 64 x 64 radial; false for other types.
bool Vector_GradientPixels(const VectorFill& fill, std::vector<uint32_t>* pixels, int* width, int* height);
// A bitmap item's pixels (ARGB, rows from the top); false when they do not decode.
bool Vector_DecodeBitmap(const VectorItem& item, const VectorSource& source, std::vector<uint32_t>* pixels,
                         int* width, int* height);
// Frees the textures the records hold.
void Vector_FreeTextures(VectorData* data);
