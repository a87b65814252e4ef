// Writing vector sprite data: little-endian words, reals in single
// precision, colours as red, green, blue, alpha bytes.
#include "VectorWriter.h"

#include <cstring>

#include "PackageWriter.h"

namespace packwriter {

namespace {

// Shape units per pixel: a 10 pixel edge is stored as 200.
constexpr float kTwips = 20.0f;

// An append-only buffer. Its number, colour and matrix writers add whole four-byte words and
// Padded fills up to the next one, so out stays a multiple of four between calls.
class Bytes {
public:
    void Word(uint32_t w) {
        for (int i = 0; i < 4; ++i) out.push_back(char((w >> (8 * i)) & 0xFF));
    }
    void Int(int v) { Word(uint32_t(v)); }
    // Copies the bit pattern, not the value: 1.0f goes out as the word 0x3F800000.
    void Real(float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        Word(w);
    }
    // Alpha moves from the top of the word to the last byte: 0xFF336699 is written as 33 66 99 FF.
    void Colour(uint32_t argb) {
        out.push_back(char((argb >> 16) & 0xFF));
        out.push_back(char((argb >> 8) & 0xFF));
        out.push_back(char(argb & 0xFF));
        out.push_back(char(argb >> 24));
    }
    // Takes 36 bytes: the six stored values and a third row of zeros.
    void Matrix(const VectorMatrix& m) {
        for (float v : m.m) Real(v);
        for (int i = 0; i < 3; ++i) Real(0);
    }
    // Pads by the length of the whole buffer, which works as long as it was aligned before. The
    // padding is not recorded, so callers write the true length first.
    void Padded(const std::string& bytes) {
        out += bytes;
        while (out.size() % 4) out.push_back('\0');
    }
    std::string out;
};

// The kind decides how many bytes follow, so a reader must check it first: a solid fill takes 8
// bytes, a gradient with two stops 64, a bitmap fill 48.
void WriteFill(Bytes& b, const VectorFillStyle& f) {
    b.Int(f.kind);
    if (f.kind == 1) {
        b.Colour(f.colour);
    } else if (f.kind == 2) {
        b.Int(f.gradientType);
        b.Matrix(f.matrix);
        b.Int(int(f.stops.size()));
        for (const auto& [ratio, colour] : f.stops) {
            b.Int(ratio);
            b.Colour(colour);
        }
    } else if (f.kind == 3) {
        b.Int(f.repeat);
        b.Int(f.bitmapId);
        b.Matrix(f.matrix);
    }
}

// The five counts come before the five arrays, and they count pairs or triples, not numbers. A
// rectangle has 8 point values and 6 triangle indexes, written as counts 4 and 2. The array sizes
// must be multiples of 2 or 3, since the counts round down while the loops write each element.
void WritePath(Bytes& b, const VectorPathData& p) {
    b.Int(0);
    b.Int(p.fill);
    b.Int(p.line);
    b.Int(int(p.points.size() / 2));
    b.Int(int(p.pairs.size() / 2));
    b.Int(int(p.triangles.size() / 3));
    b.Int(int(p.linePoints.size() / 2));
    b.Int(int(p.lineTriangles.size() / 3));
    for (float v : p.points) b.Real(v);
    for (uint32_t v : p.pairs) b.Word(v);
    for (uint32_t v : p.triangles) b.Word(v);
    for (float v : p.linePoints) b.Real(v);
    for (uint32_t v : p.lineTriangles) b.Word(v);
}

// Runs of up to 128 equal bytes: the top bit the value, the rest the length - 1.
std::string Runs(const std::vector<uint8_t>& mask) {
    std::string out;
    for (size_t i = 0; i < mask.size();) {
        // A run holds at least one byte, so the loop always moves on. 300 set pixels become runs
        // of 128, 128 and 44, the bytes FF FF AB; an empty mask gives no bytes.
        size_t n = 1;
        while (i + n < mask.size() && n < 128 && (mask[i + n] != 0) == (mask[i] != 0)) ++n;
        out.push_back(char((mask[i] != 0 ? 0x80 : 0) | (n - 1)));
        i += n;
    }
    return out;
}

}  // namespace

// Writes everything in one forward pass, with counts and lengths ahead of what they describe and
// no offsets to patch later. The order of the calls is therefore the format: moving one shifts all
// that a reader finds after it.
std::string VectorBytes(const VectorSprite& s) {
    Bytes b;
    b.Int(int(s.jpegTables.size()));
    if (!s.jpegTables.empty()) b.Padded(s.jpegTables);
    b.Int(int(s.items.size()));
    for (const VectorItemData& item : s.items) {
        b.Int(item.kind);
        b.Int(item.id);
        if (item.kind == 1) {
            for (int i = 0; i < 4; ++i) b.Real(0);
            b.Int(int(item.groups.size()));
            for (const VectorGroupData& g : item.groups) {
                b.Int(int(g.fills.size()));
                b.Int(int(g.lineColours.size()));
                b.Int(int(g.paths.size()));
                for (const VectorFillStyle& f : g.fills) WriteFill(b, f);
                for (uint32_t c : g.lineColours) b.Colour(c);
                for (const VectorPathData& p : g.paths) WritePath(b, p);
            }
        } else if (item.kind == 2) {
            b.Int(item.encoding);
            b.Int(item.width);
            b.Int(item.height);
            // The three lengths are unpadded, and the blocks are joined before padding. Lengths 5,
            // 0 and 0 are followed by 8 bytes.
            for (const std::string& block : item.blocks) b.Int(int(block.size()));
            b.Padded(item.blocks[0] + item.blocks[1] + item.blocks[2]);
        }
    }
    b.Int(0);
    b.Int(int(s.frames.size()));
    // Bounds are scaled here, while path points and matrices go out as they stand and must already
    // be in shape units.
    for (float v : s.bounds) b.Real(v * kTwips);
    b.Int(int(s.masks.size()));
    b.Int(s.maskWidth);
    b.Int(s.maskHeight);
    for (const VectorFrameData& f : s.frames) {
        b.Int(int(f.entries.size()));
        for (float v : f.bounds) b.Real(v * kTwips);
        // Each entry has a fixed size of 25 words, 100 bytes, so the entry count alone tells where
        // the next frame begins.
        for (const VectorEntryData& e : f.entries) {
            b.Int(e.visible);
            b.Int(e.item);
            b.Int(e.depth);
            b.Int(e.clipDepth);
            for (int v : e.multipliers) b.Int(v);
            for (int v : e.offsets) b.Int(v);
            for (int i = 0; i < 4; ++i) b.Real(0);
            b.Matrix(e.matrix);
        }
    }
    // The number of masks and their shared width and height were written before the frames; here
    // each mask has only its run bytes and their unpadded length.
    for (const std::vector<uint8_t>& mask : s.masks) {
        const std::string runs = Runs(mask);
        b.Int(int(runs.size()));
        b.Padded(runs);
    }
    return b.out;
}

VectorPathData VectorPolygonPath(const std::vector<float>& pixelPoints) {
    VectorPathData p;
    p.fill = 0;
    for (float v : pixelPoints) p.points.push_back(v * kTwips);
    const uint32_t n = uint32_t(pixelPoints.size() / 2);
    // A fan around point 0, which is why the polygon must be convex: five points give (0,1,2),
    // (0,2,3) and (0,3,4). Testing i + 1 < n, not i < n - 1, keeps the unsigned count from
    // wrapping at 0; fewer than three points give no triangles.
    for (uint32_t i = 1; i + 1 < n; ++i) p.triangles.insert(p.triangles.end(), {0, i, i + 1});
    return p;
}

// The corners run around the edge in order, as the fan needs; a crosswise order would make the
// triangles overlap.
VectorPathData VectorRectanglePath(float x, float y, float width, float height) {
    return VectorPolygonPath({x, y, x + width, y, x + width, y + height, x, y + height});
}

// The box must have a width, and for a radial gradient a height, because the scales divide by
// them.
VectorFillStyle VectorGradient(int type, float x, float y, float width, float height,
                               std::vector<std::pair<int, uint32_t>> stops) {
    VectorFillStyle f;
    f.kind = 2;
    f.gradientType = type;
    f.stops = std::move(stops);
    // Shape twips to gradient space: linear spans the box's width; radial
    // has its centre at the box's centre and radius half the box.
    if (type == 0) {
        // For x = 10 and width = 100, a is 16.384 and the offset -19660.8, so the left edge at 200
        // units maps to -16384 and the right edge at 2200 to 16384.
        const float a = 32768.0f / (width * kTwips);
        f.matrix.m[0] = a;
        f.matrix.m[1] = 0;
        f.matrix.m[2] = -x * kTwips * a - 16384.0f;
        f.matrix.m[3] = 0;
        // Clears the 1 that a default matrix has here, so that y plays no part in a linear
        // gradient.
        f.matrix.m[4] = 0;
        f.matrix.m[5] = 0;
    } else {
        // Separate scales for x and y make the gradient an ellipse in a box that is not square; it
        // reaches 16384 at the middle of each side.
        const float a = 16384.0f / (width * 0.5f * kTwips), d = 16384.0f / (height * 0.5f * kTwips);
        f.matrix.m[0] = a;
        f.matrix.m[2] = -(x + width * 0.5f) * kTwips * a;
        f.matrix.m[4] = d;
        f.matrix.m[5] = -(y + height * 0.5f) * kTwips * d;
    }
    return f;
}

VectorFillStyle VectorBitmapFill(int bitmapId, float x, float y, int repeat) {
    VectorFillStyle f;
    f.kind = 3;
    f.bitmapId = bitmapId;
    f.repeat = repeat;
    // Scales shape units back to pixels, then moves the origin to (x, y). With x = 30, a point at
    // pixel 35 is stored as 700 and maps to bitmap column 5.
    f.matrix.m[0] = 1.0f / kTwips;
    f.matrix.m[2] = -x;
    f.matrix.m[4] = 1.0f / kTwips;
    f.matrix.m[5] = -y;
    return f;
}

VectorItemData VectorBitmapItem(int id, const Image& image) {
    VectorItemData item;
    item.kind = 2;
    item.id = id;
    item.encoding = 6;
    item.width = image.width;
    item.height = image.height;
    // Only the first block is filled; the other two stay empty and are written with length 0.
    for (uint32_t argb : image.pixels) {
        item.blocks[0].push_back(char((argb >> 16) & 0xFF));
        item.blocks[0].push_back(char((argb >> 8) & 0xFF));
        item.blocks[0].push_back(char(argb & 0xFF));
        item.blocks[0].push_back(char(argb >> 24));
    }
    return item;
}

// The path keeps its own fill index, which must be 0 to select the single fill added here, as
// VectorPolygonPath sets it.
VectorItemData VectorShapeItem(int id, const VectorFillStyle& fill, const VectorPathData& path) {
    VectorItemData item;
    item.kind = 1;
    item.id = id;
    item.groups.resize(1);
    item.groups[0].fills.push_back(fill);
    item.groups[0].paths.push_back(path);
    return item;
}

}  // namespace packwriter
