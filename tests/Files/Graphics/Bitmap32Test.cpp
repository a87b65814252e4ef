// 32-bit bitmaps: construction, pixel operations and the saved stream form.
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Platform/TBitmap.h"
#include "Files/Support/Support_Stream.h"

namespace {

using Bitmap = std::unique_ptr<CBitmap32>;

// The block's size is in bytes, so it is divided by 4 to count pixels. The copy stays usable after
// the bitmap is changed or resized, and a bitmap without pixels gives an empty vector.
std::vector<uint32_t> Pixels(const CBitmap32& b) {
    auto data = b.GetData();
    return std::vector<uint32_t>(data.pixels, data.pixels + data.size / 4);
}

// A bitmap with the given 0xAARRGGBB pixels, built through the stream form.
Bitmap Make(int w, int h, const std::vector<uint32_t>& pixels) {
    // The raw form is the tag, width, height, byte count and then the pixels row by row from the
    // top. The list needs w * h values: with fewer, the load gives an invalid bitmap.
    CStream stream(0);
    stream.WriteInteger(BITMAP32_TAG_RAW);
    stream.WriteInteger(w);
    stream.WriteInteger(h);
    stream.WriteInteger(static_cast<int>(pixels.size() * 4));
    stream.WriteBuffer(pixels.data(), static_cast<int64_t>(pixels.size() * 4));
    // Writing leaves the position at the end, and the loader reads from the current position.
    stream.SetPosition(0);
    return Bitmap(CBitmap32::CBitmap32_Stream(&stream));
}

TEST(Bitmap32Stream, PixelsMissingFromTheStreamCostNoBlock) {
    // 16 bytes claiming 16384 x 16384 raw pixels (1 GiB) that are not there:
    // refused before any block is made, so the process's peak size stays.
    CStream claim(0);
    claim.WriteInteger(BITMAP32_TAG_RAW);
    claim.WriteInteger(16384);
    claim.WriteInteger(16384);
    // 16384 * 16384 * 4 is exactly 0x40000000, so the header agrees with itself and only the
    // length of the stream can disprove it.
    claim.WriteInteger(0x40000000);
    claim.SetPosition(0);
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_FALSE(Bitmap(CBitmap32::CBitmap32_Stream(&claim))->IsValid());
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is a high-water mark, in kilobytes on Linux, so the bound is 256 MiB, a quarter of
    // the claimed block. Memory that was taken and freed again would still show.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kilobytes of peak growth";
    // The four header integers were read and nothing after them.
    EXPECT_EQ(claim.GetPosition(), 16);

    // The same claim over a compressed block of one pixel.
    Bitmap one = Make(1, 1, {5});
    CStream packed(0);
    one->Save(&packed);
    // Offset 8 is past the tag and the valid flag, so the next two integers overwrite the width
    // and height and leave the compressed block as it was.
    packed.SetPosition(8);
    packed.WriteInteger(16384);
    packed.WriteInteger(16384);
    packed.SetPosition(0);
    // Measured afresh, so growth from the first load is not counted against this one.
    getrusage(RUSAGE_SELF, &before);
    EXPECT_FALSE(Bitmap(CBitmap32::CBitmap32_Stream(&packed))->IsValid());
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kilobytes of peak growth";
    packed.SetPosition(8);
    // The byte size of these dimensions, close to 2^64, does not fit a signed 64-bit integer, so
    // the check must not rely on a wrapped product.
    packed.WriteInteger(0x7fffffff);
    packed.WriteInteger(0x7fffffff);
    packed.SetPosition(0);
    EXPECT_FALSE(Bitmap(CBitmap32::CBitmap32_Stream(&packed))->IsValid());
}

TEST(Bitmap32Fill, SizeIsAtLeastOnePixelAndColourIsOpaque) {
    // Sizes below 1 are raised to 1. The colour argument has red in its low byte while pixels are
    // 0xAARRGGBB, so 255 becomes 0xFFFF0000 and, below, 0x336699 becomes 0xFF996633.
    Bitmap b(CBitmap32::CBitmap32_Fill(0, -5, 255));
    ASSERT_TRUE(b->IsValid());
    EXPECT_EQ(b->GetWidth(), 1);
    EXPECT_EQ(b->GetHeight(), 1);
    EXPECT_EQ(Pixels(*b), std::vector<uint32_t>{0xFFFF0000u});
    Bitmap c(CBitmap32::CBitmap32_Fill(2, 1, 0x00336699));
    EXPECT_EQ(Pixels(*c), (std::vector<uint32_t>{0xFF996633u, 0xFF996633u}));
}

TEST(Bitmap32Part, ValidOnlyInsideTheSource) {
    Bitmap src = Make(3, 2, {1, 2, 3, 4, 5, 6});
    struct Row { int x, y, w, h; bool valid; std::vector<uint32_t> pixels; };
    // The source is 3 wide, so the first row takes indices 1, 2, 4 and 5. An empty part is valid,
    // a negative size is not. In the last row x + w would overflow a 32-bit int, so that sum must
    // not decide whether the part fits.
    const std::vector<Row> rows = {
        {1, 0, 2, 2, true, {2, 3, 5, 6}},
        {0, 1, 3, 1, true, {4, 5, 6}},
        {0, 0, 0, 0, true, {}},
        {2, 0, 2, 1, false, {}},   // one pixel beyond the right edge
        {0, 1, 1, 2, false, {}},
        {-1, 0, 1, 1, false, {}},
        {0, 0, -1, 1, false, {}},
        {0x7fffffff, 0, 2, 1, false, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
        Bitmap part(CBitmap32::CBitmap32_Part(src.get(), r.x, r.y, r.w, r.h));
        EXPECT_EQ(part->IsValid(), r.valid);
        EXPECT_EQ(Pixels(*part), r.pixels);
    }
    Bitmap none(CBitmap32::CBitmap32_Part(nullptr, 0, 0, 1, 1));
    EXPECT_FALSE(none->IsValid());
}

TEST(Bitmap32Resize, NearestNeighbour) {
    Bitmap b = Make(2, 1, {0xA, 0xB});
    // Each target column takes source column x * 2 / 4, which gives 0, 0, 1, 1.
    b->Resize(4, 1);
    EXPECT_EQ(Pixels(*b), (std::vector<uint32_t>{0xA, 0xA, 0xB, 0xB}));
    b->Resize(4, 1);
    EXPECT_EQ(Pixels(*b), (std::vector<uint32_t>{0xA, 0xA, 0xB, 0xB}));
    // Both directions change at once: four columns shrink to the first, and the single row is
    // repeated.
    b->Resize(1, 2);
    EXPECT_EQ(Pixels(*b), (std::vector<uint32_t>{0xA, 0xA}));
    EXPECT_EQ(b->GetData().size, 8);
}

TEST(Bitmap32Alpha, RemoveBackgroundKeysOnTheBottomLeftPixel) {
    const uint32_t M = 0xFFFF00FFu, G = 0xFF00FF00u;
    // Index 3 is the bottom-left pixel. Its direct neighbours, indices 0 and 4, are both magenta;
    // the green at index 1 touches it only diagonally and does not count. Index 0 does not pass on
    // the green it takes, since it is transparent by then.
    Bitmap b = Make(3, 2, {M, G, M, M, M, G});
    b->RemoveBackground();
    // Magenta turns transparent and takes a visible neighbour's colour; the
    // bottom-left pixel has none and keeps its own.
    EXPECT_EQ(Pixels(*b), (std::vector<uint32_t>{0x0000FF00u, G, 0x0000FF00u, 0x00FF00FFu, 0x0000FF00u, G}));
}

TEST(Bitmap32Alpha, SmoothEdgesFadesNeighboursOfTransparentPixels) {
    Bitmap b = Make(4, 1, {0x00000000u, 0x20000000u, 0xFF000000u, 0x1F000000u});
    // The pass works in place from left to right, taking 32 from the alpha: 0x20 becomes 0, and
    // that new 0 makes the third pixel fade from 0xFF to 0xDF.
    b->SmoothEdges();
    // The second pixel drops to 0 and then counts as transparent itself;
    // alpha below 32 is left alone.
    EXPECT_EQ(Pixels(*b), (std::vector<uint32_t>{0, 0, 0xDF000000u, 0x1F000000u}));
}

TEST(Bitmap32Alpha, AlphaFromAnotherBitmapTakesTheSmaller) {
    Bitmap b = Make(2, 2, {0xFF102030u, 0x10102030u, 0xFF000000u, 0xFF000000u});
    Bitmap mask = Make(1, 2, {0xFF303030u, 0xFFFFFFFFu});
    // The mask is one pixel wide but covers both columns, so it is stretched to the target. Its
    // grey level is used, not its alpha: 0x30 lowers 0xFF to 0x30 and leaves the smaller 0x10
    // alone.
    b->SetAlphaFromBitmap(mask.get());
    EXPECT_EQ(Pixels(*b), (std::vector<uint32_t>{0x30102030u, 0x10102030u, 0xFF000000u, 0xFF000000u}));
}

TEST(Bitmap32Alpha, BoundingBoxOfVisiblePixels) {
    Bitmap b = Make(3, 3, {0, 0, 0, 0, 0, 0x01000000u, 0, 0x01000000u, 0});
    // The caller owns the four ints, left, top, right and bottom, with the right and bottom edges
    // inclusive. Pixels (2, 1) and (1, 2) give 1, 1, 2, 2, and an alpha of 1 already counts as
    // visible.
    std::unique_ptr<int[]> box(b->GetBoundingBox());
    EXPECT_EQ(std::vector<int>(box.get(), box.get() + 4), (std::vector<int>{1, 1, 2, 2}));
    Bitmap clear = Make(3, 2, std::vector<uint32_t>(6, 0));
    box.reset(clear->GetBoundingBox());
    // With nothing visible the minimums stay at the last column and row and the maximums at 0, so
    // here left lies beyond right.
    EXPECT_EQ(std::vector<int>(box.get(), box.get() + 4), (std::vector<int>{2, 1, 0, 0}));
    CBitmap32 invalid;
    box.reset(invalid.GetBoundingBox());
    EXPECT_EQ(std::vector<int>(box.get(), box.get() + 4), (std::vector<int>{0, 0, 0, 0}));
}

TEST(Bitmap32Gradient, KindsFollowTheirDistanceRules) {
    Bitmap h(CBitmap32::CBitmap32_Gradient(4, 1, 0x000000, 0xFFFFFF, BITMAP32_GRADIENT_HORIZONTAL));
    // t is x / width, so the last column stops at 0.75 and never reaches the second colour: 255 *
    // 0.25 = 63.75 rounds to 0x40.
    EXPECT_EQ(Pixels(*h), (std::vector<uint32_t>{0xFF000000u, 0xFF404040u, 0xFF808080u, 0xFFBFBFBFu}));

    // t is twice the distance to the nearest edge over the size: 1 * 2 / 5 = 0.4 gives 102, or
    // 0x66, and the centre gives 0.8.
    Bitmap r(CBitmap32::CBitmap32_Gradient(5, 5, 0x000000, 0x0000FF, BITMAP32_GRADIENT_RECTANGLE));
    EXPECT_EQ(r->Pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(r->Pixel(4, 2), 0xFF000000u);
    EXPECT_EQ(r->Pixel(1, 2), 0xFF660000u);  // t = 0.4
    EXPECT_EQ(r->Pixel(2, 2), 0xFFCC0000u);  // t = 0.8

    Bitmap d(CBitmap32::CBitmap32_Gradient(4, 2, 0x000000, 0x00FF00, BITMAP32_GRADIENT_DOUBLE_VERTICAL));
    EXPECT_EQ(d->Pixel(0, 0), 0xFF000000u);

    Bitmap e(CBitmap32::CBitmap32_Gradient(4, 4, 0x0000FF, 0xFF0000, BITMAP32_GRADIENT_ELLIPSE));
    EXPECT_EQ(e->Pixel(0, 0), 0xFFFF0000u);  // corner keeps colour 1
    EXPECT_EQ(e->Pixel(2, 2), 0xFF800080u);  // centre ring, t = 0.5

    // An unknown kind gives opaque black, whatever the two colours are.
    for (int kind : {99, -1}) {
        Bitmap other(CBitmap32::CBitmap32_Gradient(2, 1, 0xFFFFFF, 0xFFFFFF, kind));
        EXPECT_EQ(Pixels(*other), (std::vector<uint32_t>{0xFF000000u, 0xFF000000u}));
    }
    Bitmap empty(CBitmap32::CBitmap32_Gradient(0, 3, 0xFFFFFF, 0xFFFFFF, 0));
    EXPECT_EQ(Pixels(*empty), std::vector<uint32_t>(3, 0xFF000000u));  // 1 x 3, black
}

TEST(Bitmap32TBitmap, RoundTripsThroughDeviceIndependentBitmaps) {
    Bitmap b = Make(2, 2, {0x80112233u, 0xFF445566u, 0x00778899u, 0xFFAABBCCu});
    std::unique_ptr<TBitmap> t24(b->CreateTBitmap24());
    ASSERT_NE(t24, nullptr);
    // Every alpha comes back as 0xFF because 24-bit pixels hold none, yet the colour under alpha 0
    // survives. Two different rows would also show a flipped row order.
    Bitmap back(CBitmap32::CBitmap32_TBitmapOpaque(t24.get(), false, false));
    EXPECT_EQ(Pixels(*back), (std::vector<uint32_t>{0xFF112233u, 0xFF445566u, 0xFF778899u, 0xFFAABBCCu}));
    // A 24-bit source cannot give alpha.
    Bitmap alpha(CBitmap32::CBitmap32_TBitmap32(t24.get(), false, false));
    EXPECT_FALSE(alpha->IsValid());

    TBitmap t8;
    t8.SetPixelFormat(BITMAP_PF8);
    t8.SetWidth(1);
    t8.SetHeight(1);
    Bitmap eight(CBitmap32::CBitmap32_TBitmap(&t8, false, false));
    EXPECT_FALSE(eight->IsValid());
    CBitmap32 invalid;
    EXPECT_EQ(invalid.CreateTBitmap24(), nullptr);
}

TEST(Bitmap32Stream, SaveAndLoadKeepThePixels) {
    Bitmap b = Make(2, 1, {0x80112233u, 0x01020304u});
    CStream stream(0);
    EXPECT_TRUE(b->Save(&stream));
    const int64_t end = stream.GetPosition();
    stream.SetPosition(0);
    Bitmap back(CBitmap32::CBitmap32_Stream(&stream));
    ASSERT_TRUE(back->IsValid());
    EXPECT_EQ(Pixels(*back), Pixels(*b));
    // The load must use exactly the bytes Save wrote, so that data stored behind the bitmap in the
    // same stream can be read next.
    EXPECT_EQ(stream.GetPosition(), end);
}

TEST(Bitmap32Stream, BadStreamsGiveInvalidBitmaps) {
    // Valid flag 0: nothing more is read.
    CStream off(0);
    off.WriteInteger(BITMAP32_TAG_COMPRESSED);
    off.WriteInteger(0);
    off.WriteInteger(1234);
    off.SetPosition(0);
    Bitmap b(CBitmap32::CBitmap32_Stream(&off));
    EXPECT_FALSE(b->IsValid());
    // Tag and flag take 8 bytes; the 1234 stays unread.
    EXPECT_EQ(off.GetPosition(), 8);

    // A compressed block holding fewer bytes than the size claims.
    Bitmap small = Make(1, 1, {5});
    CStream lying(0);
    small->Save(&lying);
    lying.SetPosition(8);
    // The header now asks for 100 * 1 * 4 = 400 bytes, while the block unpacks to 4.
    lying.WriteInteger(100);  // width
    lying.SetPosition(0);
    EXPECT_FALSE(Bitmap(CBitmap32::CBitmap32_Stream(&lying))->IsValid());

    // A raw block shorter than the pixels, a huge size, an unknown tag, a damaged block.
    CStream raw(0);
    raw.WriteInteger(BITMAP32_TAG_RAW);
    raw.WriteInteger(2);
    raw.WriteInteger(2);
    // The byte count matches the 4 bytes that follow, but 2 x 2 pixels need 16.
    raw.WriteInteger(4);
    raw.WriteInteger(0);
    raw.SetPosition(0);
    EXPECT_FALSE(Bitmap(CBitmap32::CBitmap32_Stream(&raw))->IsValid());
    CStream huge(0);
    huge.WriteInteger(BITMAP32_TAG_RAW);
    huge.WriteInteger(0x7fffffff);
    huge.WriteInteger(0x7fffffff);
    huge.WriteInteger(0);
    huge.SetPosition(0);
    EXPECT_FALSE(Bitmap(CBitmap32::CBitmap32_Stream(&huge))->IsValid());
    CStream unknown(0);
    unknown.WriteInteger(541);
    unknown.SetPosition(0);
    EXPECT_FALSE(Bitmap(CBitmap32::CBitmap32_Stream(&unknown))->IsValid());
    CStream damaged(0);
    damaged.WriteInteger(BITMAP32_TAG_COMPRESSED);
    damaged.WriteInteger(1);
    damaged.WriteInteger(1);
    damaged.WriteInteger(1);
    // Size and length are plausible here, so only unpacking the 4 bytes can reveal the damage.
    damaged.WriteInteger(4);
    damaged.WriteInteger(0x12345678);
    damaged.SetPosition(0);
    EXPECT_FALSE(Bitmap(CBitmap32::CBitmap32_Stream(&damaged))->IsValid());
}

}  // namespace
