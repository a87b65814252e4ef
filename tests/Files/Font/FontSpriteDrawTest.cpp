// Sprite fonts drawn headless: one frame per character, placed by its
// offset and advance, scaled and tinted as the line is drawn.
#include <algorithm>
#include <vector>

#include "Files/Font/Font_Class.h"
#include "Files/Graphics/Graphics_3D.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/PixelFixture.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "support/NoWindow.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kWhite = 0xFFFFFFFFu;
constexpr int32_t kWide[4] = {-100000, -100000, 100000, 100000};

class SpriteFontDraw : public PixelTest {
protected:
    void SetUp() override {
        PixelTest::SetUp();
        if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
        DrawEverywhere(1);
        // Red then green frames; the font "ab" advances 4 + 1 pixels a character.
        MakeSprite(0x0000FF, 0x00FF00);
        m_font.CreateFromSprite(m_sprite, "ab", false, 1);
    }
    // Sprite 0 (made again in place): two 4 x 4 frames of game colours.
    void MakeSprite(uint32_t first, uint32_t second) {
        Sprite_Clear();
        m_sprite = Sprite_AddNew();
        CSprite* s = Sprite_Get(m_sprite);
        s->m_width = s->m_height = 4;
        s->m_numFrames = s->m_numBitmaps = 2;
        s->m_bitmaps = new CBitmap32*[2]{CBitmap32::CBitmap32_Fill(4, 4, first), CBitmap32::CBitmap32_Fill(4, 4, second)};
        s->ComputeCollisionRadius();
        s->InitTexture();
        s->InitLocalTPE();
    }
    void TearDown() override {
        m_font.Clear();
        Sprite_Clear();
        std::copy(std::begin(kWide), std::end(kWide), DrawRegion);
        PixelTest::TearDown();
    }
    static uint32_t At(const std::vector<uint32_t>& s, int x, int y) { return s[size_t(y) * W + size_t(x)]; }

    int m_sprite = -1;
    CFontZQ m_font;
};

TEST_F(SpriteFontDraw, CharactersDrawTheirFramesAndSkipWhatTheFontLacks) {
    ASSERT_EQ(m_font.CharWidth('a'), 5);
    const uint16_t line[] = {'a', 'z', 'b', ' ', 'a', 0};
    m_font.Draw(10, 10, line, 0xFFFFFF, 1);
    auto px = Screen();
    EXPECT_EQ(At(px, 10, 10), kRed);
    EXPECT_EQ(At(px, 13, 13), kRed);
    EXPECT_EQ(At(px, 14, 11), 0u) << "the separation";
    EXPECT_EQ(At(px, 15, 10), kGreen) << "'z' has no glyph: it neither draws nor advances";
    EXPECT_EQ(At(px, 18, 13), kGreen);
    EXPECT_EQ(At(px, 21, 11), 0u) << "the space only advances";
    EXPECT_EQ(At(px, 25, 10), kRed);
}

TEST_F(SpriteFontDraw, TransformedLinesScaleFramesAndAdvance) {
    const uint16_t line[] = {'a', 'b', 0};
    m_font.DrawTransformed(10, 10, line, 2, 2, 0, 0xFFFFFF, 1);
    // A quarter turn: the line runs up the screen from (40, 60).
    m_font.DrawTransformed(40, 60, line, 1, 1, 90, 0xFFFFFF, 1);
    auto px = Screen();
    EXPECT_EQ(At(px, 17, 17), kRed);
    EXPECT_EQ(At(px, 19, 11), 0u) << "10 + 4 x 2 up to the pen's 10 + 5 x 2";
    EXPECT_EQ(At(px, 20, 10), kGreen);
    EXPECT_EQ(At(px, 27, 17), kGreen);
    EXPECT_EQ(At(px, 41, 58), kRed);
    EXPECT_EQ(At(px, 41, 53), kGreen);
}

TEST_F(SpriteFontDraw, ColourFormsSpreadTheCornersOverTheWholeLine) {
    MakeSprite(0xFFFFFF, 0xFFFFFF);  // the font draws whatever sprite holds its index
    const uint16_t line[] = {'a', 'b', 0};
    // Red along the left of the line, green along its right, top and bottom alike.
    m_font.DrawColour(10, 10, line, 0x0000FF, 0x00FF00, 0x00FF00, 0x0000FF, 1);
    auto px = Screen();
    EXPECT_TRUE(Near(At(px, 10, 11), 0xFFF00F00u, 24)) << std::hex << At(px, 10, 11);
    EXPECT_TRUE(Near(At(px, 18, 11), 0xFF10EF00u, 40)) << std::hex << At(px, 18, 11);
    EXPECT_EQ(At(px, 14, 11), 0u);

    Sprite_Delete(m_sprite);
    D3D_Clear(0, 1.0f, 0, 1);
    m_font.Draw(10, 10, line, 0xFFFFFF, 1);
    m_font.DrawColour(10, 30, line, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
    px = Screen();
    EXPECT_EQ(At(px, 11, 11), 0u) << "the sprite is gone: nothing is drawn";
    EXPECT_EQ(At(px, 11, 31), 0u);
}

}  // namespace
