/*
 * Checks the box, radius and pixel-mask rules of CSprite on sprites built by hand in memory, with
 * no package or window. Masked writes the mask bytes directly, so the collision tests do not
 * depend on the mask builders, while GiveFrames supplies only bitmaps and leaves the sprite to
 * derive its box and masks from their alpha. At bundles frame, box, position, scale and angle for
 * the precise tests. Those tests take the box as given, so each case must pass one that suits its
 * placement, or deliberately one that does not.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Platform/MemoryManager.h"

namespace {

using Pred = std::function<bool(int u, int v)>;

// A bitmap sprite of w x h frames with one mask per predicate.
std::unique_ptr<CSprite> Masked(int w, int h, int xo, int yo, std::initializer_list<Pred> masks, int frames = 0) {
    // The frame count may differ from the mask count, which lets a test have several frames share
    // one mask. The sprite's own box is not set here, because the collision calls get theirs
    // through SpritePlace.
    auto s = std::make_unique<CSprite>();
    s->m_width = w;
    s->m_height = h;
    s->m_xOrigin = xo;
    s->m_yOrigin = yo;
    s->m_numFrames = frames > 0 ? frames : int(masks.size());
    s->m_masks = new SpriteMask[masks.size()];
    s->m_numMasks = int(masks.size());
    int i = 0;
    for (const Pred& solid : masks) {
        SpriteMask& m = s->m_masks[i++];
        m.size = w * h;
        m.bytes = static_cast<uint8_t*>(MEM_ALLOC(size_t(w * h)));
        for (int v = 0; v < h; ++v)
            for (int u = 0; u < w; ++u) m.bytes[v * w + u] = solid(u, v);
    }
    s->m_hasMasks = true;
    return s;
}

// Frames from pixel predicates: opaque black where set, fully clear elsewhere.
void GiveFrames(CSprite* s, int w, int h, std::initializer_list<Pred> frames, uint32_t alpha = 0xFF) {
    // Precision and transparency are not touched, so tests that build masks straight after this
    // rely on the CSprite defaults for both.
    s->m_width = w;
    s->m_height = h;
    s->m_numFrames = s->m_numBitmaps = int(frames.size());
    s->m_bitmaps = new CBitmap32*[frames.size()];
    int i = 0;
    for (const Pred& set : frames) {
        CBitmap32* b = CBitmap32::CBitmap32_Fill(w, h, 0);
        uint32_t* px = b->GetData().pixels;
        // Pixels are packed row by row with no padding. An alpha of 1 gives 0x01000000, the
        // faintest pixel that is not fully clear.
        for (int v = 0; v < h; ++v)
            for (int u = 0; u < w; ++u) px[v * w + u] = set(u, v) ? alpha << 24 : 0;
        s->m_bitmaps[i++] = b;
    }
}

// Only a byte of exactly 1 counts as solid. The index is not checked, so a caller must know that
// the mask exists and that (u, v) lies in the frame.
bool MaskAt(const CSprite& s, int mask, int u, int v) { return s.m_masks[mask].bytes[v * s.m_width + u] == 1; }

const Pred kAll = [](int, int) { return true; };

// --- record rules ----------------------------------------------------------------

TEST(SpriteRecord, CollisionRadiusIsTheFarthestCornerRoundedUp) {
    // Corners are measured at the full width and height, not at the last pixel: 32 x 32 about (16,
    // 16) gives sqrt(512) = 22.6, so 23. For 10 x 4 about (10, 4) the farthest corner is (0, 0),
    // sqrt(116) = 10.8, so 11. The 3 x 4 row is exactly 5 and must not be rounded up to 6.
    struct Row {
        int w, h, xo, yo, radius;
    } rows[] = {{32, 32, 16, 16, 23}, {32, 32, 0, 0, 46}, {1, 1, 0, 0, 2}, {10, 4, 10, 4, 11}, {3, 4, 0, 0, 5}};
    for (const Row& r : rows) {
        CSprite s;
        s.m_width = r.w;
        s.m_height = r.h;
        s.m_xOrigin = r.xo;
        s.m_yOrigin = r.yo;
        s.ComputeCollisionRadius();
        EXPECT_EQ(s.m_collisionRadius, r.radius) << r.w << "x" << r.h << " origin " << r.xo << "," << r.yo;
    }
}

TEST(SpriteRecord, FramesWrapBothWaysAndMasksWrapByTheirOwnCount) {
    auto s = Masked(1, 1, 0, 0, {kAll}, 5);
    EXPECT_EQ(s->MaskForFrame(3), &s->m_masks[0]) << "five frames sharing one mask";
    s->m_numFrames = 4;
    // A plain remainder is not enough for negative frames: -5 % 4 is -1, which has to become 3,
    // while -4 has to give 0 and not 4.
    const int rows[][2] = {{-1, 3}, {9, 1}, {0, 0}, {-4, 0}, {-5, 3}, {4, 0}};
    for (const auto& r : rows) EXPECT_EQ(s->WrapFrame(r[0]), r[1]) << "frame " << r[0];
    auto two = Masked(1, 1, 0, 0, {kAll, kAll});
    EXPECT_EQ(two->MaskForFrame(-1), &two->m_masks[1]);
    EXPECT_EQ(two->MaskForFrame(7), &two->m_masks[1]);
}

// --- bounding boxes ----------------------------------------------------------------

TEST(SpriteBoundingBox, FollowsTheModeAndTheOpaquePixels) {
    CSprite s;
    // Box edges are inclusive and ordered left, top, right, bottom, so the full box of a 16-pixel
    // frame ends at 15.
    GiveFrames(&s, 16, 16, {[](int u, int v) { return u >= 4 && u <= 11 && v >= 2 && v <= 13; }});
    s.ComputeBoundingBox();
    EXPECT_EQ((std::vector<int>(s.m_bbox, s.m_bbox + 4)), (std::vector<int>{4, 2, 11, 13}));
    s.SetBoundingBoxMode(SPRITE_BBOX_FULL);
    EXPECT_EQ((std::vector<int>(s.m_bbox, s.m_bbox + 4)), (std::vector<int>{0, 0, 15, 15}));

    const int32_t manual[4] = {1, 2, 3, 4};
    // Returning to automatic measures the pixels again, so the left edge is 4 once more and the
    // manual box that follows must not replace it with 1.
    s.SetBoundingBoxMode(SPRITE_BBOX_AUTOMATIC);
    s.SetBoundingBox(manual);
    EXPECT_EQ(s.m_bbox[0], 4) << "a box is only taken in manual mode";
    s.SetBoundingBoxMode(SPRITE_BBOX_MANUAL);
    s.SetBoundingBox(manual);
    // An unknown mode must leave the manual box as it was.
    s.SetBoundingBoxMode(7);
    EXPECT_EQ((std::vector<int>(s.m_bbox, s.m_bbox + 4)), (std::vector<int>{1, 2, 3, 4}));

    // With left 15 and right 0, an inclusive walk from left to right visits no pixel, so this
    // inverted box stands for an empty one.
    CSprite clear;
    GiveFrames(&clear, 16, 16, {[](int, int) { return false; }});
    clear.ComputeBoundingBox();
    EXPECT_EQ((std::vector<int>(clear.m_bbox, clear.m_bbox + 4)), (std::vector<int>{15, 15, 0, 0}))
        << "nothing opaque: left stays above right";
    clear.m_transparent = false;
    clear.ComputeBoundingBox();
    EXPECT_EQ(clear.m_bbox[2], 15) << "an opaque sprite takes the whole frame";
}

TEST(SpriteBoundingBox, AutomaticModeKeepsTheBoxOfFramesWithNeitherPixelsNorPages) {
    // Nothing tells what such frames hold, so their box survives a switch
    // back to automatic rather than turning inside out. (Frames on the
    // package's pages take the package's box: SpriteChunkTest.)
    CSprite s;
    s.m_width = s.m_height = 16;
    s.m_numFrames = 1;
    // The mode is written to the field directly, so the setter runs only once the box is in place.
    s.m_bboxMode = SPRITE_BBOX_MANUAL;
    const int32_t box[4] = {3, 3, 12, 12};
    s.SetBoundingBox(box);
    s.SetBoundingBoxMode(SPRITE_BBOX_AUTOMATIC);
    EXPECT_EQ((std::vector<int>(s.m_bbox, s.m_bbox + 4)), (std::vector<int>{3, 3, 12, 12}));
}

// --- masks -------------------------------------------------------------------------

TEST(SpriteMasks, BuiltFromAlphaOnlyWhenPreciseAndTransparent) {
    CSprite s;
    GiveFrames(&s, 4, 1, {[](int u, int) { return u == 2; }}, 1);
    s.CreateMask();
    ASSERT_TRUE(s.m_hasMasks);
    EXPECT_TRUE(MaskAt(s, 0, 2, 0)) << "alpha 1 is above 0";
    EXPECT_FALSE(MaskAt(s, 0, 1, 0));
    // SetPrecise drops or rebuilds the masks itself. The transparency flag further down is a plain
    // field, so it takes effect only at the next CreateMask, which must also remove the masks
    // already there.
    s.SetPrecise(false);
    EXPECT_FALSE(s.m_hasMasks);
    EXPECT_EQ(s.m_numMasks, 0);
    s.SetPrecise(true);
    EXPECT_TRUE(s.m_hasMasks);
    s.m_transparent = false;
    s.CreateMask();
    EXPECT_FALSE(s.m_hasMasks);
}

TEST(SpriteMasks, ShapeKinds) {
    CSprite s;
    GiveFrames(&s, 10, 10, {kAll});
    // The expected pixels follow from centre 4, which is 9 / 2 in whole numbers, and radius 4.5.
    // For the ellipse, (0, 0) gives 2 * (4/4.5)^2 = 1.58 and is outside. For the diamond, (1, 1)
    // gives 3/4.5 + 3/4.5 = 1.33 and is outside too.
    const int32_t box[4] = {0, 0, 9, 9};
    s.SetCollisionMask(true, SPRITE_BBOX_MANUAL, box, SPRITE_MASK_ELLIPSE, 0);
    ASSERT_EQ(s.m_numMasks, 1);
    EXPECT_TRUE(MaskAt(s, 0, 0, 4)) << "(4/4.5)^2 < 1";
    EXPECT_FALSE(MaskAt(s, 0, 0, 0));
    EXPECT_TRUE(MaskAt(s, 0, 4, 4));

    s.SetCollisionMask(true, SPRITE_BBOX_MANUAL, box, SPRITE_MASK_DIAMOND, 0);
    EXPECT_TRUE(MaskAt(s, 0, 4, 0)) << "|0| + |-4/4.5| < 1";
    EXPECT_FALSE(MaskAt(s, 0, 1, 1));

    // Bottom edge 20 lies past the last row, 9. Filling must stop at the frame, since the mask
    // holds only 100 bytes, yet the sprite's box keeps the unclipped 20.
    const int32_t inner[4] = {2, 3, 4, 20};
    s.SetCollisionMask(true, SPRITE_BBOX_MANUAL, inner, SPRITE_MASK_RECTANGLE, 0);
    EXPECT_TRUE(MaskAt(s, 0, 2, 9)) << "the box is clipped to the frame";
    EXPECT_FALSE(MaskAt(s, 0, 5, 5));
    EXPECT_EQ(s.m_bbox[3], 20) << "the box becomes the sprite's box";

    s.SetCollisionMask(true, SPRITE_BBOX_FULL, box, 9, 0);
    EXPECT_FALSE(MaskAt(s, 0, 4, 4)) << "an unknown kind leaves the mask empty";
    EXPECT_EQ(s.m_bbox[3], 9);
}

TEST(SpriteMasks, ToleranceComparesTheAlphaInPlace) {
    CSprite s;
    // The alpha stays in its top byte for the comparison, so alpha 1 counts as 16777216. Any
    // tolerance from 0 to 255 therefore only parts clear pixels from the rest. The comparison is
    // strict: a tolerance equal to the value leaves the pixel empty.
    GiveFrames(&s, 2, 1, {kAll}, 1);
    s.SetCollisionMask(true, SPRITE_BBOX_FULL, nullptr, SPRITE_MASK_PRECISE, 128);
    EXPECT_TRUE(MaskAt(s, 0, 0, 0) && MaskAt(s, 0, 1, 0)) << "0x01000000 > 128";
    s.SetCollisionMask(true, SPRITE_BBOX_FULL, nullptr, SPRITE_MASK_PRECISE, 0x01000000);
    EXPECT_FALSE(MaskAt(s, 0, 0, 0));
}

TEST(SpriteMasks, SharedMasksAddTheFirstFrame) {
    CSprite s;
    GiveFrames(&s, 3, 1, {[](int u, int) { return u == 0; }, [](int u, int) { return u == 1; },
                          [](int u, int) { return u == 2; }});
    // Sharing still makes one mask per frame. Each later mask is its own frame plus frame 0, not a
    // running union: mask 2 holds pixels 0 and 2 but not pixel 1.
    s.SetCollisionMask(false, SPRITE_BBOX_FULL, nullptr, SPRITE_MASK_PRECISE, 0);
    ASSERT_EQ(s.m_numMasks, 3);
    EXPECT_TRUE(MaskAt(s, 1, 0, 0) && MaskAt(s, 1, 1, 0) && !MaskAt(s, 1, 2, 0));
    EXPECT_TRUE(MaskAt(s, 2, 0, 0) && !MaskAt(s, 2, 1, 0) && MaskAt(s, 2, 2, 0));
    s.SetCollisionMask(true, SPRITE_BBOX_FULL, nullptr, SPRITE_MASK_PRECISE, 0);
    EXPECT_FALSE(MaskAt(s, 1, 0, 0)) << "separate masks";
}

// --- precise tests -------------------------------------------------------------------

SpritePlace At(const int32_t* box, int x, int y, float xs = 1, float ys = 1, float angle = 0, int frame = 0) {
    // The box is in the same coordinates as x and y, with inclusive edges, and is not derived from
    // the position, scale or angle.
    return {frame, box, x, y, xs, ys, angle};
}

TEST(SpriteCollision, PointFloorsUnderScaleAndTurnsWithTheAngle) {
    auto pixel = Masked(4, 2, 0, 0, {[](int u, int v) { return u == 1 && v == 0; }});
    // The box is far larger than the sprite, so the mapping back to a frame pixel decides each
    // row. At 90 degrees, point (10, 9) is one pixel above the origin and maps to u = 1, v = 0,
    // while (11, 10) maps to u = 0, v = 1, which is empty.
    const int32_t box[4] = {0, 0, 100, 100};
    struct Row {
        float xs, angle;
        int px, py;
        bool hit;
        const char* why;
    } rows[] = {
        {2, 0, 13, 10, true, "3 / 2 = 1.5 -> pixel 1"},
        {2, 0, 12, 10, true, "2 / 2 -> pixel 1"},
        {2, 0, 11, 10, false, "0.5 -> pixel 0"},
        {1, 0, 11, 10, true, "no scale"},
        {1, 90, 10, 9, true, "a quarter turn counter-clockwise puts u upwards"},
        {1, 90, 11, 10, false, ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(pixel->CollisionPoint(At(box, 10, 10, r.xs, 1, r.angle), r.px, r.py), r.hit) << r.why;
    // With every pixel solid, a miss can only mean that the point mapped outside the frame.
    // Truncating -0.5 would give 0 and a false hit.
    auto full = Masked(4, 2, 0, 0, {kAll});
    EXPECT_FALSE(full->CollisionPoint(At(box, 10, 10, 2), 9, 10)) << "floor(-0.5) = -1 is outside";
    EXPECT_TRUE(full->CollisionPoint(At(box, 10, 10, -1), 9, 10)) << "mirrored: -1 / -1 = 1";
}

TEST(SpriteCollision, ShapesScanOnlyTheOverlapWithTheBox) {
    // One solid pixel at frame (5, 5) with the sprite placed at 100, 100.
    auto dot = Masked(10, 10, 0, 0, {[](int u, int v) { return u == 5 && v == 5; }});
    const int32_t box[4] = {100, 100, 109, 109};
    const SpritePlace at = At(box, 100, 100);
    const int32_t hit[4] = {90, 90, 105, 105}, miss[4] = {106, 90, 120, 120};
    EXPECT_TRUE(dot->CollisionRectangle(at, hit));
    EXPECT_FALSE(dot->CollisionRectangle(at, miss));
    // The right edge of 104 cuts off column 105, where the dot lies, although the tested rectangle
    // reaches it.
    const int32_t narrowBox[4] = {100, 100, 104, 109};
    EXPECT_FALSE(dot->CollisionRectangle(At(narrowBox, 100, 100), hit)) << "pixels outside the box are not looked at";

    // The first ellipse has its centre on the dot at (105, 105). The second has centre 115 and
    // radius 10, so the dot gives 1 + 1 = 2, outside. The one-column ellipse below has a
    // horizontal radius of 0, which must not end in a division by zero.
    const int32_t round[4] = {100, 100, 110, 110}, corner[4] = {105, 105, 125, 125};
    EXPECT_TRUE(dot->CollisionEllipse(at, round));
    EXPECT_FALSE(dot->CollisionEllipse(at, corner)) << "the dot lies in the rectangle's corner, outside the ellipse";
    const int32_t column[4] = {105, 90, 105, 120};
    EXPECT_TRUE(dot->CollisionEllipse(at, column)) << "a one-pixel-wide ellipse still has its centre column";

    // The first line passes through (105, 105), the second through (105, 106), one row below the
    // dot. The steep line reaches x = 104 + 15 * 2 / 30 = 105 at row 105, and the last one only x
    // = 101 there.
    EXPECT_TRUE(dot->CollisionLine(at, 95, 95, 115, 115));
    EXPECT_FALSE(dot->CollisionLine(at, 95, 96, 115, 116));
    EXPECT_TRUE(dot->CollisionLine(at, 105, 90, 105, 120)) << "vertical: the rectangle test";
    EXPECT_TRUE(dot->CollisionLine(at, 104, 90, 106, 120)) << "steep: walked by rows";
    EXPECT_FALSE(dot->CollisionLine(at, 100, 90, 102, 120));
}

TEST(SpriteCollision, WithoutMasksEveryTestHitsAndWithoutFramesNoneDoes) {
    CSprite s;
    s.m_width = s.m_height = 4;
    s.m_numFrames = 1;
    const int32_t box[4] = {0, 0, 3, 3}, far[4] = {50, 50, 60, 60};
    const SpritePlace at = At(box, 0, 0);
    // The point is far outside the box and still hits: without masks the precise tests add
    // nothing, so a caller that needs the box respected must compare boxes first. Having no frames
    // overrides this and gives a miss even on the box itself.
    EXPECT_TRUE(s.CollisionPoint(at, 1000, 1000));
    EXPECT_TRUE(s.CollisionRectangle(at, far));
    EXPECT_TRUE(s.CollisionEllipse(at, far));
    EXPECT_TRUE(s.CollisionLine(at, 50, 50, 60, 70));
    s.m_numFrames = 0;
    EXPECT_FALSE(s.CollisionPoint(at, 1, 1));
    EXPECT_FALSE(s.CollisionRectangle(at, box));
}

TEST(SpriteCollision, SpriteAgainstSpriteTruncatesWhereThePointTestFloors) {
    // Only frame pixel (0, 0) is solid; scaled by 2 at 10, 10. The pixel one to
    // the left maps to u = trunc(-0.5) = 0.
    auto big = Masked(4, 4, 0, 0, {[](int u, int v) { return u == 0 && v == 0; }});
    auto one = std::make_unique<CSprite>();
    one->m_numFrames = 1;
    // The boxes share just the pixel (9, 10), so that one mapping decides the result. Both
    // argument orders must agree on it.
    const int32_t bigBox[4] = {9, 10, 17, 17}, oneBox[4] = {9, 10, 9, 10};
    EXPECT_TRUE(big->CollisionSprite(At(bigBox, 10, 10, 2, 2), one.get(), At(oneBox, 9, 10)));
    EXPECT_FALSE(big->CollisionPoint(At(bigBox, 10, 10, 2, 2), 9, 10));
    EXPECT_TRUE(one->CollisionSprite(At(oneBox, 9, 10), big.get(), At(bigBox, 10, 10, 2, 2)))
        << "a maskless sprite is solid over its frame";
}

TEST(SpriteCollision, SpriteAgainstSpriteNeedsOnePixelSolidInBoth) {
    const Pred topLeft = [](int u, int v) { return u < 4 && v < 4; };
    const Pred bottomRight = [](int u, int v) { return u >= 4 && v >= 4; };
    auto a = Masked(8, 8, 0, 0, {topLeft, bottomRight});
    auto b = Masked(8, 8, 0, 0, {topLeft});
    // Frame 0 of a is solid over 0..3 and b over 4..7, so they miss. Frame 1 is solid over 4..7
    // and meets b. Moving b to (3, 3) makes it solid over 3..6, which touches frame 0 at (3, 3)
    // alone.
    const int32_t boxA[4] = {0, 0, 7, 7}, boxB[4] = {4, 4, 11, 11};
    EXPECT_FALSE(a->CollisionSprite(At(boxA, 0, 0), b.get(), At(boxB, 4, 4))) << "boxes overlap, pixels do not";
    EXPECT_TRUE(a->CollisionSprite(At(boxA, 0, 0, 1, 1, 0, 1), b.get(), At(boxB, 4, 4))) << "frame 1's mask";
    EXPECT_TRUE(a->CollisionSprite(At(boxA, 0, 0, 1, 1, 0, -1), b.get(), At(boxB, 4, 4))) << "frame -1 wraps to 1";
    const int32_t boxB2[4] = {3, 3, 10, 10};
    EXPECT_TRUE(a->CollisionSprite(At(boxA, 0, 0), b.get(), At(boxB2, 3, 3)));
    // A half turn of b about its origin at 8, 8 swings its solid corner up and
    // left onto a's frame-1 corner.
    const int32_t turned[4] = {1, 1, 8, 8};
    // Turned by 180 degrees, b's solid pixels cover 5..8 on both axes and meet a's 4..7. The next
    // check keeps the same box but drops the angle: the overlap then maps to negative frame pixels
    // of b, so the angle and not the box makes the hit.
    EXPECT_TRUE(a->CollisionSprite(At(boxA, 0, 0, 1, 1, 0, 1), b.get(), At(turned, 8, 8, 1, 1, 180)));
    EXPECT_FALSE(a->CollisionSprite(At(boxA, 0, 0, 1, 1, 0, 1), b.get(), At(turned, 8, 8)));
}

}  // namespace
