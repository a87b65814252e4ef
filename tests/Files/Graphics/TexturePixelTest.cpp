// Textured quads on the real device, checked by their pixels: a PNG page
// from the package path, turned and scaled images, and tiles over the view.
#include <cmath>
#include <vector>

#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/PNG_Main.h"
#include "PixelFixture.h"
#include "support/TestSupport.h"
#include "support/NoWindow.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;

class TexturePixelTest : public PixelTest {
protected:
    void SetUp() override {
        PixelTest::SetUp();
        if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
        GR_Primitives_Reset();
        D3D_Clear(0, 1.0f, 0, 1);
    }
    void TearDown() override {
        if (m_window) GR_Texture_Free_All();
        PixelTest::TearDown();
    }
    static int Count(const std::vector<uint32_t>& s, uint32_t argb) {
        int n = 0;
        for (uint32_t p : s) n += p == argb;
        return n;
    }
};

TEST_F(TexturePixelTest, PngPageFromThePackageDrawsOnlyItsEntry) {
    // A 16 x 16 page: green, with the entry's 4 x 4 image in red at (4, 4).
    std::vector<uint32_t> page(16 * 16, kGreen);
    for (int y = 4; y < 8; ++y)
        for (int x = 4; x < 8; ++x) page[size_t(y) * 16 + x] = kRed;
    TempDir dir;
    const std::string path = dir.path() + "/page.png";
    ASSERT_TRUE(PNG_WriteFile(path.c_str(), reinterpret_cast<const unsigned char*>(page.data()), 16, 16, true));
    std::string png = ReadFile(path);
    int id = GR_Texture_Create_From_TXTR(reinterpret_cast<const uint8_t*>(png.data()), int(png.size()), 0, 0);
    ASSERT_GE(id, 0);
    EXPECT_FLOAT_EQ(GR_Texture_Get_Width(id), 1.0f);

    TPageEntry e{4, 4, 4, 4, 1, 2, 4, 4, 8, 8, int16_t(id)};
    ASSERT_TRUE(GR_TPage_Draw(&e, 20, 20));
    auto s = Screen();
    EXPECT_EQ(Count(s, kRed), 16);
    EXPECT_EQ(Count(s, kGreen), 0);
    EXPECT_EQ(s[22 * W + 21], kRed);
    EXPECT_EQ(s[25 * W + 24], kRed);
    EXPECT_EQ(s[21 * W + 21], 0u);
    EXPECT_EQ(s[22 * W + 20], 0u);

    // A truncated image is refused without harm.
    EXPECT_EQ(GR_Texture_Create_From_TXTR(reinterpret_cast<const uint8_t*>(png.data()), 40, 0, 0), -1);
}

TEST_F(TexturePixelTest, ScaledImageTurnsCounterClockwise) {
    const uint32_t quads[4] = {kRed, kGreen, kBlue, kWhite};  // TL, TR, BL, BR
    int id = GR_Texture_Create_From_Pixels(2, 2, quads, 16);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(GR_Texture_Draw_Ext(id, 0, 0, 30, 30, 4, 4, float(M_PI / 2), 0xFFFFFF, 1.0));
    auto s = Screen();
    // Local (px, py) lands at (30 + py, 30 - px).
    EXPECT_EQ(s[28 * W + 31], kRed);
    EXPECT_EQ(s[24 * W + 31], kGreen);
    EXPECT_EQ(s[28 * W + 36], kBlue);
    EXPECT_EQ(s[24 * W + 36], kWhite);
    EXPECT_EQ(Count(s, kRed), 16);

    // Blended with a colour: the texture's white takes the colour and alpha.
    D3D_Clear(0, 1.0f, 0, 1);
    ASSERT_TRUE(GR_Texture_Draw_Stretched(id, 0, 0, 8, 8, 0x0000FF, 1.0));
    s = Screen();
    EXPECT_EQ(s[6 * W + 6], kRed);  // white quadrant tinted red
    EXPECT_EQ(s[1 * W + 1], kRed);
    EXPECT_EQ(s[1 * W + 6], 0xFF000000u);  // green times red
}

TEST_F(TexturePixelTest, VertexColoursReachThePixelsOfEveryQuadInABatch) {
    const uint32_t texel = 0xFFC08040u;
    int id = GR_Texture_Create_From_Pixels(1, 1, &texel, 4);
    ASSERT_GE(id, 0);
    // Two quads joined in one draw: the white one shows the texel as it is,
    // the red one only the texel's red, whichever of them comes first.
    for (bool redFirst : {false, true}) {
        SCOPED_TRACE(redFirst ? "red quad first" : "white quad first");
        D3D_Clear(0, 1.0f, 0, 1);
        const uint32_t first = redFirst ? 0x0000FF : 0xFFFFFF, second = redFirst ? 0xFFFFFF : 0x0000FF;
        ASSERT_TRUE(GR_Texture_Draw_Ext(id, 0, 0, 0, 0, 16, 16, 0, first, 1.0));
        ASSERT_TRUE(GR_Texture_Draw_Ext(id, 0, 0, 32, 32, 16, 16, 0, second, 1.0));
        auto s = Screen();
        EXPECT_EQ(s[8 * W + 8], redFirst ? 0xFFC00000u : texel);
        EXPECT_EQ(s[40 * W + 40], redFirst ? texel : 0xFFC00000u);
    }
    // Only the last corner written (bottom-left) is black: the colour still
    // runs across the quad towards it.
    D3D_Clear(0, 1.0f, 0, 1);
    ASSERT_TRUE(GR_Texture_Draw_General(id, 0, 0, 1, 1, 0, 0, 32, 32, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x000000, 1.0));
    auto s = Screen();
    EXPECT_EQ(s[1 * W + 30], texel);                      // beside the white top-right corner
    EXPECT_LT(Channel(s[30 * W + 1], 16), 0x20);          // beside the black bottom-left corner
    EXPECT_GT(Channel(s[30 * W + 1], 24), 0xF0);          // alpha untouched
}

TEST_F(TexturePixelTest, TilesRepeatAcrossTheWholeView) {
    // One opaque pixel per 4 x 4 tile, the rest transparent.
    std::vector<uint32_t> tile(16, 0x00000000u);
    tile[0] = kRed;
    int id = GR_Texture_Create_From_Pixels(4, 4, tile.data(), 64);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(GR_Texture_Draw_Tiled(id, 0, 0, 1, 2, 1, 1, true, true, 0, 0, W, H, 0xFFFFFF, 1.0));
    auto s = Screen();
    EXPECT_EQ(Count(s, kRed), 16 * 16);
    EXPECT_EQ(s[2 * W + 1], kRed);
    EXPECT_EQ(s[62 * W + 61], kRed);
    EXPECT_EQ(s[2 * W + 2], 0u);

    // The entry form covers the projection's view in one block.
    D3D_Clear(0, 1.0f, 0, 1);
    TPageEntry e{0, 0, 4, 4, 0, 0, 4, 4, 8, 8, int16_t(id)};  // 4 x 4 image in an 8 x 8 frame
    ASSERT_TRUE(GR_TPage_Draw_Tiled(&e, 0, 0, 3, 0, 1, 1, true, false, 0, 0, 0, 0, 0xFFFFFF, 1.0));
    s = Screen();
    EXPECT_EQ(Count(s, kRed), 8);  // columns at 3, 11, ..., 59 in the first row
    EXPECT_EQ(s[0 * W + 3], kRed);
    EXPECT_EQ(s[0 * W + 59], kRed);
}

}  // namespace
