// The draw colour and alpha, and 2D shapes checked by their pixels.
#include <cmath>
#include <string>
#include <vector>

#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Option/CommandLine.h"
#include "Shim/Win32/Shim_ErrorDialog.h"
#include "PixelFixture.h"

namespace {

// Draws 2D shapes with the current draw colour and alpha, then compares single pixels or counts of
// matching pixels along one row or column. Colours go in as 0xBBGGRR and are read back as
// 0xAARRGGBB, so a draw colour of 0x0000FF is expected as 0xFFFF0000. The fixture resets the
// drawing state before and after each test and clears the target to zero, which is why an
// untouched pixel reads 0. Tests that draw several shapes clear again in between where an earlier
// shape could be mistaken for the next.
class PrimitiveTest : public PixelTest {
protected:
    void SetUp() override {
        PixelTest::SetUp();
        GR_Primitives_Reset();
        // Colour and alpha are both cleared to zero; the checks against 0u depend on it. m_window
        // is only meaningful once the base SetUp has run.
        if (m_window) D3D_Clear(0, 1.0f, 0, 1);
    }
    void TearDown() override {
        GR_Primitives_Reset();
        PixelTest::TearDown();
    }
    // Pixels of row y (or column x) in the colour, counted.
    static int CountRow(int y, uint32_t argb) {
        int n = 0;
        // The match is exact, alpha included, and each hit adds 1. A blended or slightly different
        // pixel is not counted.
        for (int x = 0; x < W; ++x) n += Pixel(x, y) == argb;
        return n;
    }
    static int CountColumn(int x, uint32_t argb) {
        int n = 0;
        for (int y = 0; y < H; ++y) n += Pixel(x, y) == argb;
        return n;
    }
};

TEST(DrawColour, ConversionsKeepTheirRoundingRules) {
    // 0.5 * 255 is 127.5, cut down to 127 (0x7F) instead of rounded up. Red and blue also change
    // places on the way to ARGB.
    EXPECT_EQ(Colour_MakeARGB(0x0000FF, 0.5), 0x7FFF0000u);
    EXPECT_EQ(Colour_MakeARGB(0x0000FF, 1.2), 0xFFFF0000u);
    EXPECT_EQ(Colour_MakeARGB(0x0000FF, -0.1), 0x00FF0000u);
    // NaN gives alpha 0, the same as a negative value, while the colour bytes still come through
    // swapped.
    EXPECT_EQ(Colour_MakeARGB(0x123456, NAN), 0x00563412u);
    EXPECT_EQ(Colour_Make_RGB(0x1FF, 2, 3), 0x0302FFu);
    // Blending rounds where alpha truncates: half of 0xFF is 127.5 and becomes 0x80 here, not
    // 0x7F.
    EXPECT_EQ(Colour_Lerp(0x000000, 0x0000FF, 0.5), 0x000080u);
    EXPECT_EQ(Colour_Lerp(0xFF0000, 0x00FF00, 1.0), 0x00FF00u);

    GR_Primitives_Reset();
    EXPECT_EQ(GR_Get_Colour_ARGB(), 0xFF000000u);
    // Alpha is clamped to 0..1 before it becomes a byte, so 1.5 gives 255 and -1 gives 0.
    const struct { double alpha; int byte; } rows[] = {{1.5, 255}, {0.5, 127}, {-1, 0}, {1, 255}, {NAN, 0}};
    GR_Set_Colour(0x0000FF);
    for (const auto& r : rows) {
        GR_Set_Alpha(r.alpha);
        EXPECT_EQ(GR_Get_Alpha_Byte(), r.byte) << r.alpha;
        EXPECT_EQ(GR_Get_Colour_ARGB(), uint32_t(r.byte) << 24 | 0xFF0000u);
    }
    GR_Set_Alpha(0.5);
    GR_Set_Colour(0x00FF00);  // keeps the alpha
    EXPECT_EQ(GR_Get_Colour_ARGB(), 0x7F00FF00u);
    EXPECT_EQ(GR_Get_Colour() & 0xFFFFFF, 0x00FF00u);
    // The same three components read 0x010203 in ARGB order and 0x030201 as a draw colour, because
    // red sits in the draw colour's low byte.
    GR_Set_Colour_RGBA(1, 2, 3, 1.0);
    EXPECT_EQ(GR_Get_Colour_ARGB(), 0xFF010203u);
    EXPECT_EQ(GR_Get_Colour() & 0xFFFFFF, 0x030201u);
    EXPECT_EQ(GR_Get_Colour_Red(), 1);
    EXPECT_EQ(GR_Get_Colour_Blue(), 3);
    // These tests run without the fixture, so the shared draw state is put back by hand.
    GR_Primitives_Reset();
}

TEST(DrawColour, CirclePrecisionIsAMultipleOfFourFromFourToSixtyFour) {
    // A value between multiples goes down, 10 to 8, and the result is held to 4..64, so 3 and -5
    // both give 4 and 100 gives 64.
    const struct { int in, out; } rows[] = {{10, 8}, {3, 4}, {100, 64}, {24, 24}, {-5, 4}};
    for (const auto& r : rows) {
        GR_Set_Circle_Precision(r.in);
        EXPECT_EQ(GR_Get_Circle_Precision(), r.out) << r.in;
    }
    GR_Set_Circle_Precision_Default();
}

TEST_F(PrimitiveTest, FilledRectangleCoversBothEndPixels) {
    GR_Set_Colour(0xFFFFFF);
    GR_Draw_Rectangle(10, 10, 0, 0, false);  // corners in either order
    // Both ends count: x from 0 to 10 is 11 pixels, not 10.
    EXPECT_EQ(CountRow(5, 0xFFFFFFFFu), 11);
    EXPECT_EQ(CountColumn(5, 0xFFFFFFFFu), 11);
    EXPECT_EQ(Pixel(10, 10), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(11, 11), 0u);
}

TEST_F(PrimitiveTest, OutlinedRectangleSetsEdgesAndCornersOnly) {
    GR_Set_Colour(0x0000FF);
    GR_Draw_Rectangle(2, 2, 12, 8, true);
    for (auto [x, y] : {std::pair{2, 2}, {12, 2}, {12, 8}, {2, 8}, {7, 2}, {2, 5}, {12, 5}, {7, 8}})
        EXPECT_EQ(Pixel(x, y), 0xFFFF0000u) << x << "," << y;
    EXPECT_EQ(Pixel(7, 5), 0u);
    EXPECT_EQ(Pixel(13, 5), 0u);
    EXPECT_EQ(Pixel(7, 9), 0u);
}

TEST_F(PrimitiveTest, LinesLeaveOutTheirLastPixel) {
    // Ends move by the line offset; the last pixel of the line stays unset.
    GR_Set_Colour(0x00FF00);
    GR_Draw_Line(0, 4, 10, 4);
    // The set pixels are x = 1 to 10: still 10 of them, but shifted one to the right of the
    // coordinates given.
    EXPECT_EQ(CountRow(4, 0xFF00FF00u), 10);
    EXPECT_EQ(Pixel(1, 4), 0xFF00FF00u);
    EXPECT_EQ(Pixel(10, 4), 0xFF00FF00u);
    EXPECT_EQ(Pixel(11, 4), 0u);
    GR_Draw_Point_Colour(20, 30, 0xFF0000);
    // The point uses the colour passed in, blue in 0xBBGGRR order, and not the green draw colour
    // set above.
    EXPECT_EQ(Pixel(20, 30), 0xFF0000FFu);
    EXPECT_EQ(CountRow(30, 0xFF0000FFu), 1);
}

TEST_F(PrimitiveTest, WideLineCoversItsWidth) {
    GR_Set_Colour(0xFFFFFF);
    GR_Draw_Line_Width(4, 20, 40, 20, 6);
    // Column 20 lies well between the ends at 4 and 40, so only the thickness is measured.
    EXPECT_EQ(CountColumn(20, 0xFFFFFFFFu), 6);
    GR_Draw_Line_Width(50, 50, 50, 50, 6);  // no length: nothing
    EXPECT_EQ(Pixel(50, 50), 0u);
}

TEST_F(PrimitiveTest, CircleFillsItsDiscInTheDrawColourAndAlpha) {
    GR_Set_Colour(0xFFFFFF);
    GR_Set_Alpha(1.0);
    GR_Set_Circle_Precision(64);
    GR_Draw_Circle(32, 32, 10, false);
    EXPECT_EQ(Pixel(32, 32), 0xFFFFFFFFu);
    // This is 8 pixels above the centre and within the radius of 10; the next check is 12 above
    // and outside.
    EXPECT_EQ(Pixel(32, 24), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(32, 20), 0u);
    EXPECT_EQ(Pixel(24, 24), 0u);  // outside the disc, inside its box
    const int across = CountRow(32, 0xFFFFFFFFu);
    // The diameter is 20; one pixel either way is allowed for how the edge falls on the pixel
    // grid.
    EXPECT_GE(across, 19);
    EXPECT_LE(across, 21);
}

TEST_F(PrimitiveTest, TriangleColoursBlendAndOutlineCloses) {
    GR_Draw_Triangle_Colour(0, 0, 40, 0, 0, 40, 0xFF0000, 0xFF0000, 0xFF0000, false);
    // All three corners share one colour, so blending must leave it flat. The fill covers x + y
    // below 40: (5, 5) is inside and (30, 30) is not.
    EXPECT_EQ(Pixel(5, 5), 0xFF0000FFu);
    EXPECT_EQ(Pixel(30, 30), 0u);
    D3D_Clear(0, 1.0f, 0, 1);
    GR_Set_Colour(0xFFFFFF);
    GR_Draw_Triangle(10.5f, 10.5f, 50.5f, 10.5f, 10.5f, 50.5f, true);
    EXPECT_EQ(Pixel(30, 10), 0xFFFFFFFFu);
    // This lies on the side from the third corner back to the first, the one that closes the
    // outline.
    EXPECT_EQ(Pixel(10, 30), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(20, 20), 0u);
}

TEST_F(PrimitiveTest, HealthbarTakesTheMidColourAtHalf) {
    // The four colours are back, minimum, middle and maximum. An amount of 50 gives exactly the
    // middle one, and the 40 pixel box is filled to about x = 20.
    GR_Draw_Healthbar(0, 0, 40, 10, 50, 0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0, false, false);
    EXPECT_EQ(Pixel(5, 5), 0xFF00FF00u);
    EXPECT_EQ(Pixel(30, 5), 0u);  // bar reaches half way from the left
    D3D_Clear(0, 1.0f, 0, 1);
    GR_Draw_Healthbar(0, 0, 40, 10, 0, 0x808080, 0x0000FF, 0x00FF00, 0xFF0000, 0, true, false);
    EXPECT_EQ(Pixel(5, 5), 0xFF808080u);  // only the back
    D3D_Clear(0, 1.0f, 0, 1);
    // A full bar covers the box whichever side it grows from, so this checks the colour and not
    // the direction.
    GR_Draw_Healthbar(0, 0, 40, 40, 100, 0, 0x0000FF, 0x00FF00, 0xFF0000, 3, false, false);
    EXPECT_EQ(Pixel(5, 5), 0xFF0000FFu);  // full, max colour
}

TEST_F(PrimitiveTest, ColourRectangleEdgesAndButtonFace) {
    GR_Draw_Rectangle_Colour(0, 0, 10, 10, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, false);
    EXPECT_EQ(CountRow(5, 0xFF0000FFu), 11);
    D3D_Clear(0, 1.0f, 0, 1);
    GR_Set_Colour(0x0000FF);
    // Only the face takes the red draw colour; the white and grey edges do not depend on it.
    GR_Draw_Button(0, 0, 20, 20, true);
    EXPECT_EQ(Pixel(10, 10), 0xFFFF0000u);  // face
    EXPECT_EQ(Pixel(0, 5), 0xFFFFFFFFu);    // light top-left edge
    EXPECT_EQ(Pixel(19, 15), 0xFF808080u);  // dark bottom-right edge
}

TEST_F(PrimitiveTest, ArrowHeadPointsAtTheEnd) {
    GR_Set_Colour(0xFFFFFF);
    GR_Draw_Arrow(2, 30, 50, 30, 12);
    EXPECT_EQ(Pixel(20, 30), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(42, 31), 0xFFFFFFFFu);  // inside the head
    // At x = 42, 8 pixels behind the tip, the head is already narrower than 4 pixels to a side.
    EXPECT_EQ(Pixel(42, 34), 0u);
    EXPECT_EQ(Pixel(20, 33), 0u);
}

TEST_F(PrimitiveTest, UserPrimitiveMapsTextureCoordinatesIntoThePageEntry) {
    // A 16 x 16 page, green, with the entry's 4 x 4 image in red at (8, 4).
    std::vector<uint32_t> page(16 * 16, 0xFF00FF00u);
    for (int y = 4; y < 8; ++y)
        for (int x = 8; x < 12; ++x) page[size_t(y) * 16 + x] = 0xFFFF0000u;
    int id = GR_Texture_Create_From_Pixels(16, 16, page.data(), page.size() * 4);
    ASSERT_GE(id, 0);
    TPageEntry entry{8, 4, 4, 4, 0, 0, 4, 4, 4, 4, int16_t(id)};
    GR_Set_Colour(0xFFFFFF);
    GR_Primitive_Begin(5, GR_TPage_Handle(&entry));  // triangle strip
    // Coordinates 0..1 span the entry, not the page: u runs over 8/16 to 12/16 and v over 4/16 to
    // 8/16. Without that mapping, green from the rest of the page would show up in row 14.
    GR_Primitive_Vertex_Texture(10, 10, 0, 0);
    GR_Primitive_Vertex_Texture(18, 10, 1, 0);
    GR_Primitive_Vertex_Texture(10, 18, 0, 1);
    GR_Primitive_Vertex_Texture(18, 18, 1, 1);
    GR_Primitive_End();
    EXPECT_EQ(CountRow(14, 0xFFFF0000u), 8);
    EXPECT_EQ(CountRow(14, 0xFF00FF00u), 0);

    // A vertex without coordinates is (0, 0) of the page itself, green here,
    // not the entry's corner: only the texture forms map through the entry.
    using Plain = void (*)(float, float);
    // Lambdas without captures convert to plain function pointers, so both vertex forms go through
    // the same loop.
    const Plain plains[] = {
        [](float x, float y) { GR_Primitive_Vertex(x, y); },
        [](float x, float y) { GR_Primitive_Vertex_Colour(x, y, 0xFFFFFF, 1.0); },
    };
    for (Plain vertex : plains) {
        D3D_Clear(0, 1.0f, 0, 1);
        GR_Primitive_Begin(5, GR_TPage_Handle(&entry));
        vertex(30, 30);
        vertex(38, 30);
        vertex(30, 38);
        vertex(38, 38);
        GR_Primitive_End();
        EXPECT_EQ(CountRow(34, 0xFF00FF00u), 8);
        EXPECT_EQ(CountRow(34, 0xFFFF0000u), 0);
    }

    // Untextured, in the colours given; -1 means no texture. Unlike the
    // shapes, vertices get no pixel offset.
    GR_Primitive_Begin(1, -1);
    GR_Primitive_Vertex_Colour(41, 41, 0xFF0000, 1.0);
    GR_Primitive_Vertex(42, 42);
    GR_Primitive_End();
    // Without the offset, a vertex at 41 sets pixel 40, and the one at 42 sets pixel 41 in the
    // white draw colour.
    EXPECT_EQ(Pixel(40, 40), 0xFF0000FFu);
    EXPECT_EQ(Pixel(41, 41), 0xFFFFFFFFu);
    GR_Texture_Free_All();
}

TEST_F(PrimitiveTest, UserPrimitiveKeepsAtMost1001VerticesAndKnownKinds) {
    GR_Primitive_Begin(1, -1);
    // One vertex more than fits is offered; the last is dropped and the count stays at 1001. The
    // modulo keeps x within 0..63.
    for (int i = 0; i < 1002; ++i) GR_Primitive_Vertex(float(i % 64), 50);
    EXPECT_EQ(GR_Primitive_Get_Count(), 1001);
    GR_Primitive_Begin(7, -1);  // no such kind: nothing is drawn
    GR_Primitive_Vertex(5, 5);
    GR_Primitive_End();
    EXPECT_EQ(Pixel(5, 5), 0u);
}

TEST_F(PrimitiveTest, UserPrimitiveRefusesTexturesThatAreNeitherIdsNorEntries) {
    std::vector<std::string> errors;
    g_ErrorDialogs = true;
    Shim_SetErrorDialogHook([&](const std::string& text, bool) {
        errors.push_back(text);
        return 0;  // ignore, so the test goes on
    });
    TPageEntry entry{0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0};
    // The handle is valid when made and is refused only because the entry is forgotten next; the
    // entry itself stays alive throughout the loop.
    const int64_t stale = GR_TPage_Handle(&entry);
    GR_TPage_Forget(&entry);
    // -1 would mean no texture, so -2 is the nearest negative value that must be refused. The last
    // value is the entry's raw address, which is no substitute for its handle.
    for (int64_t bad : {int64_t(5000), int64_t(-2), stale, int64_t(reinterpret_cast<intptr_t>(&entry))}) {
        errors.clear();
        ErrorQuitting = 0;  // a fatal error quiets the ones after it
        GR_Primitive_Begin(4, bad);
        ASSERT_EQ(errors.size(), 1u) << bad;
        EXPECT_NE(errors[0].find("Illegal texture supplied."), std::string::npos);
    }
    Shim_SetErrorDialogHook(nullptr);
    ErrorQuitting = 0;
}

}  // namespace
