// Vector sprites: their data read (and damaged data refused), the gradient
// rule, and frames drawn headless with solid, gradient and bitmap fills and
// stencil clip masks.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Graphics/Graphics_3D.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/PixelFixture.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Vector.h"
#include "PackageWriter.h"
#include "VectorWriter.h"
#include "support/ConsoleCapture.h"
#include "support/TestSupport.h"
#include "support/NoWindow.h"

namespace {

using namespace packwriter;

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;

// A sprite of one frame, W x H pixels, with one entry per shape item in order.
VectorSprite Frames(float width, float height, std::vector<VectorItemData> items, int frames = 1) {
    VectorSprite v;
    v.bounds[1] = width;
    v.bounds[3] = height;
    v.items = std::move(items);
    for (int f = 0; f < frames; ++f) {
        VectorFrameData frame;
        std::copy(v.bounds, v.bounds + 4, frame.bounds);
        int depth = 1;
        for (size_t i = 0; i < v.items.size(); ++i) {
            if (v.items[i].kind != 1) continue;
            VectorEntryData e;
            e.item = int(i);
            e.depth = depth++;
            frame.entries.push_back(e);
        }
        v.frames.push_back(frame);
    }
    return v;
}

VectorItemData Box(int id, float x, float y, float w, float h, uint32_t argb) {
    VectorFillStyle fill;
    fill.colour = argb;
    return VectorShapeItem(id, fill, VectorRectanglePath(x, y, w, h));
}

Image Checker() {
    Image image;
    image.width = image.height = 2;
    image.pixels = {kRed, kGreen, kBlue, kWhite};
    return image;
}

// Everything the reader knows: solid, gradient and bitmap fills, a line, two
// frames, a clip entry and masks.
VectorSprite Everything() {
    VectorItemData shape = Box(1, 0, 0, 16, 16, kRed);
    shape.groups[0].fills.push_back(VectorGradient(0, 0, 0, 16, 16, {{0, kRed}, {255, kBlue}}));
    shape.groups[0].fills.push_back(VectorBitmapFill(7, 0, 0));
    shape.groups[0].lineColours.push_back(kGreen);
    VectorPathData lined = VectorRectanglePath(0, 0, 4, 4);
    lined.line = 0;
    lined.linePoints = lined.points;
    lined.lineTriangles = lined.triangles;
    lined.pairs = {0, 1};
    shape.groups[0].paths.push_back(lined);
    VectorSprite v = Frames(16, 16, {VectorBitmapItem(7, Checker()), shape}, 2);
    v.frames[1].entries[0].clipDepth = 3;
    v.maskWidth = v.maskHeight = 16;
    v.masks.assign(2, std::vector<uint8_t>(256, 1));
    return v;
}

bool Load(CSprite* s, const std::string& bytes, int xo = 0, int yo = 0) {
    return s->LoadVectorData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), xo, yo);
}

void PutWord(std::string* bytes, size_t at, uint32_t value) {
    ASSERT_LE(at + 4, bytes->size());
    std::memcpy(bytes->data() + at, &value, 4);
}
uint32_t GetWord(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// --- reading ------------------------------------------------------------------

TEST(VectorData, ReadsEveryRecordTheDataHolds) {
    CSprite s;
    ASSERT_TRUE(Load(&s, VectorBytes(Everything()), 8, 8));
    const VectorData* v = s.GetVectorData();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(s.m_numFrames, 2);
    ASSERT_EQ(v->items.size(), 2u);
    EXPECT_EQ(v->items[0].kind, VECTOR_ITEM_BITMAP);
    const VectorItem& shape = v->items[1];
    ASSERT_EQ(shape.groups.size(), 1u);
    const VectorStyleGroup& g = shape.groups[0];
    ASSERT_EQ(g.fills.size(), 3u);
    EXPECT_EQ(g.fills[0].colour, kRed);
    EXPECT_EQ(g.fills[1].kind, VECTOR_FILL_GRADIENT);
    EXPECT_EQ(g.fills[2].bitmapItem, 0);  // found by its id among the earlier items
    EXPECT_EQ(g.lineColours, std::vector<uint32_t>{kGreen});
    ASSERT_EQ(g.paths.size(), 2u);
    EXPECT_EQ(g.paths[0].points[2], 16 * 20.0f);  // twentieths of a pixel
    EXPECT_EQ(g.paths[1].lineTriangles.size(), 6u);
    EXPECT_EQ(v->frames[1].entries[0].clipDepth, 3);
    // From a file: masks make it precise and give its size; the box comes
    // from the bounds; the radius reaches the farthest box corner from the origin.
    EXPECT_TRUE(s.m_precise);
    EXPECT_TRUE(s.m_hasMasks);
    EXPECT_EQ(s.m_numMasks, 2);
    EXPECT_EQ(s.m_width, 16);
    EXPECT_EQ(s.m_height, 16);
    EXPECT_EQ(std::vector<int32_t>(s.m_bbox, s.m_bbox + 4), (std::vector<int32_t>{0, 0, 16, 16}));
    EXPECT_EQ(s.m_collisionRadius, 11);  // sqrt(128) = 11.3
    EXPECT_EQ(s.m_xOrigin, 8);
    s.m_kind = SPRITE_KIND_VECTOR;
    int32_t* box = s.GetFrameBoundingBox(1);
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{0, 0, 16, 16}));
    delete[] box;
}

TEST(VectorData, WithoutMasksAFileSpriteIsNotPreciseAndTakesItsSizeFromItsBounds) {
    VectorSprite v = Frames(24.9f, 12, {Box(1, 0, 0, 8, 8, kRed)});
    CSprite s;
    ASSERT_TRUE(Load(&s, VectorBytes(v)));
    EXPECT_FALSE(s.m_precise);
    EXPECT_FALSE(s.m_hasMasks);
    EXPECT_EQ(s.m_width, 24);
    EXPECT_EQ(s.m_height, 12);
}

TEST(VectorData, MaskRunsFillFromTheFirstByteAndStopAtTheEnd) {
    CSprite s;
    s.m_width = 4;
    s.m_height = 2;
    const uint8_t runs[] = {0x82, 0x01, 0xFF};  // three solid, two empty, then more than is left
    const uint8_t* blocks[] = {runs};
    const uint32_t lengths[] = {3};
    s.BuildMasksFromRuns(blocks, lengths, 1);
    ASSERT_EQ(s.m_numMasks, 1);
    EXPECT_EQ(std::vector<uint8_t>(s.m_masks[0].bytes, s.m_masks[0].bytes + 8),
              (std::vector<uint8_t>{1, 1, 1, 0, 0, 1, 1, 1}));
}

TEST(VectorData, EveryTruncationIsRefusedWithoutSpriteData) {
    const std::string bytes = VectorBytes(Everything());
    testsupport::ConsoleCapture console;
    for (size_t n = 0; n < bytes.size(); ++n) {
        // Masks' padding is the only tail the reader may miss.
        if (n >= bytes.size() - 2) break;
        CSprite s;
        EXPECT_FALSE(Load(&s, bytes.substr(0, n))) << "cut at " << n;
        EXPECT_EQ(s.GetVectorData(), nullptr);
        EXPECT_EQ(s.m_numFrames, 0);
    }
    EXPECT_NE(console.text().find("damaged data"), std::string::npos);
}

TEST(VectorData, DamagedCountsAndIndexesAreRefused) {
    // One rectangle: item count at 4, groups at 32, path header from 56 (point
    // count at 68, triangle count at 76), points from 88, triangles from 120,
    // the frame table from 144 (mask count 168, mask size 172 and 176).
    VectorSprite v = Frames(16, 16, {Box(1, 0, 0, 8, 8, kRed)});
    v.maskWidth = v.maskHeight = 16;
    v.masks.assign(1, std::vector<uint8_t>(256, 0));
    const std::string good = VectorBytes(v);
    ASSERT_EQ(GetWord(good, 4), 1u);
    ASSERT_EQ(GetWord(good, 32), 1u);
    ASSERT_EQ(GetWord(good, 68), 4u);
    ASSERT_EQ(GetWord(good, 76), 2u);
    ASSERT_EQ(GetWord(good, 124), 1u);
    ASSERT_EQ(GetWord(good, 168), 1u);
    ASSERT_EQ(GetWord(good, 172), 16u);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"item count past the data", 4, 0x7FFFFFFF},
        {"negative group count", 32, 0xFFFFFFFF},
        {"point count past the data", 68, 0x7FFFFFFF},
        {"triangle count past the data", 76, 0x40000000},
        {"triangle naming a missing point", 124, 4},
        {"mask count past the data", 168, 1000000},
        {"masks far larger than their runs", 172, 30000},
    };
    testsupport::ConsoleCapture console;
    for (const Case& c : cases) {
        std::string bad = good;
        PutWord(&bad, c.at, c.value);
        if (c.at == 172) PutWord(&bad, 176, c.value);
        CSprite s;
        EXPECT_FALSE(Load(&s, bad)) << c.what;
        EXPECT_EQ(s.GetVectorData(), nullptr) << c.what;
    }
    CSprite s;
    EXPECT_TRUE(Load(&s, good));
}

TEST(VectorData, GradientColourFollowsItsStops) {
    const std::vector<VectorStop> two = {{0, kRed}, {255, kBlue}};
    const std::vector<VectorStop> late = {{64, kGreen}, {192, kBlue}};
    struct Case {
        const std::vector<VectorStop>* stops;
        int ratio;
        uint32_t want;
    } cases[] = {
        {&two, 128, 0xFE7F007Fu},   // t = 128: half of each end, alpha too
        {&two, 0, kRed},
        {&two, 300, kBlue},         // clamped to 255
        {&late, 0, kGreen},         // below the first stop
        {&late, 63, kGreen},
        {&late, 255, kBlue},        // above the last stop
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vector_GradientColour(*c.stops, c.ratio), c.want) << "ratio " << c.ratio;
    VectorFill radial;
    radial.kind = VECTOR_FILL_GRADIENT;
    radial.gradientType = VECTOR_GRADIENT_RADIAL;
    radial.stops = two;
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(Vector_GradientPixels(radial, &pixels, &w, &h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(pixels[31 * 64 + 31], kRed);  // the centre
    EXPECT_EQ(pixels[0], kBlue);            // past the radius
    radial.gradientType = 5;
    EXPECT_FALSE(Vector_GradientPixels(radial, &pixels, &w, &h));
}

// A w x h JPEG of one colour.
std::string Jpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < w * h; ++i) pixels.insert(pixels.end(), {r, g, b});
    return testsupport::EncodeJPEG(pixels.data(), w, h, 3, 95);
}

std::string Deflate(const std::string& bytes) {
    uLongf size = compressBound(uLong(bytes.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
             uLong(bytes.size()));
    out.resize(size);
    return out;
}

TEST(VectorData, BitmapItemsDecodeByTheirEncoding) {
    struct Case {
        const char* what;
        int encoding, width, height;
        std::string blocks[3];
        bool decodes;
        std::vector<uint32_t> want;  // empty: only the size and alpha are checked
    } cases[] = {
        // Two palette entries; rows of 3 indices padded to 4; index 5 names none.
        {"palette", 5, 3, 2, {std::string("\0\1\5\0\1\0\0\0", 8), "", std::string("\xFF\0\0\xFF\0\0\xFF\x80", 8)},
         true, {kRed, 0x800000FFu, 0, 0x800000FFu, kRed, kRed}},
        {"raw", 6, 1, 1, {std::string("\x10\x20\x30\x40", 4), "", ""}, true, {0x40102030u}},
        {"raw shorter than its size", 9, 2, 2, {std::string(12, '\0'), "", ""}, false, {}},
        {"JPEG with an alpha block", 2, 8, 8, {Jpeg(8, 8, 200, 100, 50), Deflate(std::string(64, '\x40')), ""}, true, {}},
        {"JPEG whose alpha block is short", 2, 8, 8, {Jpeg(8, 8, 200, 100, 50), Deflate(std::string(10, '\x40')), ""},
         false, {}},
        {"JPEG without tables", 0, 8, 8, {Jpeg(8, 8, 200, 100, 50), "", ""}, true, {}},
        {"not an image", 3, 8, 8, {"not a PNG", "", ""}, false, {}},
        {"an encoding above 9", 10, 1, 1, {std::string(4, '\0'), "", ""}, false, {}},
    };
    for (const Case& c : cases) {
        VectorItem item;
        item.kind = VECTOR_ITEM_BITMAP;
        item.encoding = c.encoding;
        item.width = c.width;
        item.height = c.height;
        for (int i = 0; i < 3; ++i) {
            item.blocks[i] = reinterpret_cast<const uint8_t*>(c.blocks[i].data());
            item.lengths[i] = uint32_t(c.blocks[i].size());
        }
        std::vector<uint32_t> pixels;
        int w = 0, h = 0;
        ASSERT_EQ(Vector_DecodeBitmap(item, VectorSource{}, &pixels, &w, &h), c.decodes) << c.what;
        if (!c.decodes) continue;
        EXPECT_EQ(w, c.width) << c.what;
        EXPECT_EQ(h, c.height) << c.what;
        if (!c.want.empty()) {
            EXPECT_EQ(pixels, c.want) << c.what;
        }
        if (c.encoding == 2) {
            EXPECT_EQ(pixels[0] >> 24, 0x40u) << c.what;
            EXPECT_NEAR(int(pixels[0] >> 16 & 0xFF), 200, 4) << c.what;
        }
    }
}

// --- drawing --------------------------------------------------------------------

class VectorDraw : public PixelTest {
protected:
    void SetUp() override {
        PixelTest::SetUp();
        if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
        DrawEverywhere(7);
    }
    void TearDown() override {
        for (CSprite* s : m_sprites) delete s;
        if (m_window) GR_Texture_Free_All();
        PixelTest::TearDown();
    }
    CSprite* Make(const VectorSprite& v, int xo = 0, int yo = 0) {
        auto* s = new CSprite;
        m_sprites.push_back(s);
        s->m_name = "spr_vector";
        EXPECT_TRUE(Load(s, VectorBytes(v), xo, yo));
        s->m_kind = SPRITE_KIND_VECTOR;
        return s;
    }
    static uint32_t Read(int x, int y) {
        Batch_Flush();
        return Pixel(x, y);
    }

    std::vector<CSprite*> m_sprites;
};

// White at full alpha scales each byte by 255/256: 0xFF draws as 0xFE.
constexpr uint32_t kDrawnRed = 0xFFFE0000u, kDrawnGreen = 0xFF00FE00u, kDrawnBlue = 0xFF0000FEu;

TEST_F(VectorDraw, SolidShapeIsPlacedByOriginScaleAndAngle) {
    CSprite* s = Make(Frames(16, 16, {Box(1, 0, 0, 8, 4, kRed)}), 0, 0);
    s->DrawExt(0, 8, 8, 2, 2, 0, 0xFFFFFF, 1);  // 16 x 8 from (8, 8)
    EXPECT_TRUE(Near(Read(10, 10), kDrawnRed, 2));
    EXPECT_TRUE(Near(Read(22, 14), kDrawnRed, 2));
    EXPECT_TRUE(Near(Read(26, 10), 0, 0));
    EXPECT_TRUE(Near(Read(10, 18), 0, 0));
    // A quarter turn counter-clockwise: the shape's x runs up the screen.
    s->DrawExt(0, 40, 40, 1, 1, 90, 0xFFFFFF, 1);
    EXPECT_TRUE(Near(Read(42, 34), kDrawnRed, 2));
    EXPECT_TRUE(Near(Read(42, 42), 0, 0));
    // The origin moves the shape back: (4, 2) lands on (48, 56).
    CSprite* centred = Make(Frames(16, 16, {Box(1, 0, 0, 8, 4, kBlue)}), 4, 2);
    centred->Draw(0, 48, 56);
    EXPECT_TRUE(Near(Read(45, 55), kDrawnBlue, 2));
    EXPECT_TRUE(Near(Read(43, 55), 0, 0));
}

TEST_F(VectorDraw, FrameWrapsAndColourTransformAndTintApply) {
    VectorSprite v = Frames(8, 8, {Box(1, 0, 0, 8, 8, kRed)}, 2);
    // The last frame turns red into green: red multiplier 0, green offset 200.
    v.frames[1].entries[0].multipliers[0] = 0;
    v.frames[1].entries[0].offsets[1] = 200;
    CSprite* s = Make(v);
    s->DrawExt(-1, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_TRUE(Near(Read(4, 4), 0xFF00C800u, 2));
    s->DrawExt(2, 16, 0, 1, 1, 0, 0xFFFFFF, 1);  // frame 2 is frame 0
    EXPECT_TRUE(Near(Read(20, 4), kDrawnRed, 2));
    // A tint multiplies each byte: blue tint on red leaves nothing.
    s->DrawExt(0, 32, 0, 1, 1, 0, 0xFF0000, 1);
    EXPECT_TRUE(Near(Read(36, 4), 0, 1));
    s->DrawStretched(0, 0, 16, 32, 16, 0xFFFFFF, 1);
    EXPECT_TRUE(Near(Read(30, 30), kDrawnRed, 2));
}

TEST_F(VectorDraw, LinearAndRadialGradientsSpanTheirShapes) {
    VectorItemData linear = Box(1, 0, 0, 64, 8, 0);
    linear.groups[0].fills[0] = VectorGradient(0, 0, 0, 64, 8, {{0, kRed}, {255, kBlue}});
    VectorItemData radial = Box(2, 0, 16, 32, 32, 0);
    radial.groups[0].fills[0] = VectorGradient(1, 0, 16, 32, 32, {{0, kGreen}, {255, kRed}});
    CSprite* s = Make(Frames(64, 64, {linear, radial}));
    s->DrawExt(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    const uint32_t left = Read(1, 4), middle = Read(32, 4), right = Read(62, 4);
    EXPECT_GT(Channel(left, 16), 240);
    EXPECT_LT(Channel(left, 0), 16);
    EXPECT_NEAR(Channel(middle, 16), 127, 8);
    EXPECT_NEAR(Channel(middle, 0), 127, 8);
    EXPECT_GT(Channel(right, 0), 240);
    EXPECT_LT(Channel(right, 16), 16);
    // Green at the radial's centre, red at its rim, red (clamped) in its corners.
    EXPECT_GT(Channel(Read(16, 32), 8), 220);
    EXPECT_GT(Channel(Read(1, 17), 16), 240);
    EXPECT_LT(Channel(Read(1, 17), 8), 16);
}

TEST_F(VectorDraw, ClipMaskShowsOnlyTheEntriesUpToItsDepthInsideIt) {
    VectorSprite v = Frames(64, 64, {Box(1, 0, 0, 16, 16, kWhite), Box(2, 0, 0, 64, 32, kGreen),
                                     Box(3, 0, 40, 64, 8, kBlue)});
    v.frames[0].entries[0].clipDepth = 2;  // clips the green rectangle, not the blue one
    CSprite* s = Make(v);
    s->DrawExt(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_TRUE(Near(Read(8, 8), kDrawnGreen, 2));
    EXPECT_TRUE(Near(Read(40, 8), 0, 0));   // green outside the mask
    EXPECT_TRUE(Near(Read(8, 24), 0, 0));
    EXPECT_TRUE(Near(Read(40, 44), kDrawnBlue, 2));
    // The mask itself never shows, and the stencil is as it was for what follows.
    EXPECT_EQ(g_RenderStateManager.GetRenderState(25), 0);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(24), 15);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(4), 1);
    Rect(32, 0, 48, 8, 0xFFFFFFFFu);
    EXPECT_TRUE(Near(Read(40, 4), 0xFFFFFFFFu, 0));
    // Drawn again over itself: the stencil was left clean by the first draw.
    s->DrawExt(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_TRUE(Near(Read(8, 8), kDrawnGreen, 2));
    EXPECT_TRUE(Near(Read(8, 24), 0, 0));
}

TEST_F(VectorDraw, AnInvisibleMaskHidesWhatItClips) {
    VectorSprite v = Frames(16, 16, {Box(1, 0, 0, 16, 16, kWhite), Box(2, 0, 0, 16, 16, kGreen)});
    v.frames[0].entries[0].clipDepth = 2;
    v.frames[0].entries[0].visible = 0;
    CSprite* s = Make(v);
    s->DrawExt(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_TRUE(Near(Read(8, 8), 0, 0));
}

TEST_F(VectorDraw, BitmapFillRepeatsOrClampsItsImage) {
    VectorItemData repeated = VectorShapeItem(2, VectorBitmapFill(9, 0, 0, 0), VectorRectanglePath(0, 0, 8, 8));
    VectorItemData clamped = VectorShapeItem(3, VectorBitmapFill(9, 16, 0, 1), VectorRectanglePath(16, 0, 8, 8));
    VectorItemData missing = VectorShapeItem(4, VectorBitmapFill(99, 32, 0), VectorRectanglePath(32, 0, 8, 8));
    CSprite* s = Make(Frames(64, 64, {VectorBitmapItem(9, Checker()), repeated, clamped, missing}));
    s->DrawExt(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    struct Case {
        int x, y;
        uint32_t want;
    } cases[] = {
        {0, 0, kRed}, {1, 0, kGreen}, {0, 1, kBlue}, {1, 1, kWhite},  // the image 1:1
        {2, 0, kRed}, {7, 7, kWhite},                                 // repeated
        {16, 0, kRed}, {21, 0, kGreen}, {21, 5, kWhite},              // clamped to its edges
        {33, 1, 0},                                                   // no such bitmap: nothing
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Near(Read(c.x, c.y), c.want, 3)) << c.x << "," << c.y << " got " << std::hex << Read(c.x, c.y);
}

// A 3 x 3 image sits on a 4 x 4 texture: the fill maps one image pixel to
// one texel of the texture as made, so the image keeps its own size.
TEST_F(VectorDraw, BitmapFillOfAnOddSizedImageKeepsItsPixelSize) {
    Image odd;
    odd.width = odd.height = 3;
    for (int v = 0; v < 3; ++v)
        for (int u = 0; u < 3; ++u) odd.pixels.push_back(u == 2 ? kBlue : kRed);
    VectorItemData shape = VectorShapeItem(2, VectorBitmapFill(5, 0, 0, 1), VectorRectanglePath(0, 0, 3, 3));
    CSprite* s = Make(Frames(8, 8, {VectorBitmapItem(5, odd), shape}));
    s->DrawExt(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    for (auto [x, y] : {std::pair{0, 0}, {1, 1}, {0, 2}})
        EXPECT_TRUE(Near(Read(x, y), kRed, 3)) << x << "," << y << " got " << std::hex << Read(x, y);
    for (int y = 0; y < 3; ++y)
        EXPECT_TRUE(Near(Read(2, y), kBlue, 3)) << "column 2, row " << y << " got " << std::hex << Read(2, y);
}

TEST_F(VectorDraw, TilingCoversTheRegionWhateverTheFlags) {
    CSprite* s = Make(Frames(16, 16, {Box(1, 0, 0, 8, 8, kRed)}));
    s->DrawTiled(0, 4, 4, 1, 1, false, false, 0, 0, 64, 64, 0xFFFFFF, 1);
    for (auto [x, y] : {std::pair{5, 5}, {21, 5}, {5, 53}, {53, 37}})
        EXPECT_TRUE(Near(Read(x, y), kDrawnRed, 2)) << x << "," << y;
    EXPECT_TRUE(Near(Read(14, 14), 0, 0));
    // The bitmap-only variants leave a vector sprite alone.
    D3D_Clear(0, 1.0f, 0, 7);
    s->DrawPart(0, 0, 0, 8, 8, 0, 0, 1, 1, 0xFFFFFF, 1);
    s->DrawGeneral(0, 0, 0, 8, 8, 0, 0, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
    EXPECT_TRUE(Near(Read(4, 4), 0, 0));
}

}  // namespace
