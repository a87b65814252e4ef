// The sprite and background drawing built-ins as game code calls them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Background/Background_Class.h"
#include "Files/Background/Background_Main.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/PixelFixture.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "support/ScriptHarness.h"
#include "support/NoWindow.h"

namespace {

// Runs short pieces of game code through a script harness and judges the drawing by single pixels
// read back from the screen. Before a test the fixture builds a known set of resources, with a
// different colour for each frame of sprite 0, so the colour of a pixel tells which frame was
// chosen, while 0 means nothing was drawn there. Tests of refused calls compare the harness's
// error text instead. Sprites and backgrounds live in global tables, so their ids depend on the
// order of adding here and both tables are cleared after each test.
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

class SpriteFunctions : public PixelTest {
protected:
    void SetUp() override {
        PixelTest::SetUp();
        if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
        GR_Primitives_Reset();
        D3D_Clear(0, 1.0f, 0, 1);
        // Sprite 0: three 2 x 2 frames, red, green, blue.
        CSprite* s = Sprite_Get(Sprite_AddNew());
        const uint32_t colours[3] = {kRed, kGreen, kBlue};
        s->m_width = s->m_height = 2;
        // Both counts must equal the length of the m_bitmaps array allocated next.
        s->m_numFrames = s->m_numBitmaps = 3;
        s->m_bitmaps = new CBitmap32*[3];
        for (int f = 0; f < 3; ++f) {
            s->m_bitmaps[f] = CBitmap32::CBitmap32_Fill(2, 2, 0);
            std::fill_n(s->m_bitmaps[f]->GetData().pixels, 4, colours[f]);
        }
        // These three calls take no arguments and work on what the sprite already holds, so size,
        // frame counts and pixels have to be in place first.
        s->ComputeCollisionRadius();
        s->InitTexture();
        s->InitLocalTPE();
        Sprite_AddNew();  // sprite 1: empty
        // The colour argument has red in its low byte, unlike the pixels read back, where red is
        // 0xFFFF0000.
        Background_Get(Background_AddNew())->CreateColour(2, 2, 0x0000FF, true);  // red
        Background_AddNew();
    }
    void TearDown() override {
        Sprite_Clear();
        Background_Clear();
        // TearDown also runs when SetUp found no window, so the textures are released only if
        // there is one.
        if (m_window) GR_Texture_Free_All();
        PixelTest::TearDown();
    }
    // The screen is stored row by row, W pixels to a row; x and y must lie inside it.
    static uint32_t At(const std::vector<uint32_t>& s, int x, int y) { return s[size_t(y) * W + size_t(x)]; }
    // For code that must succeed: a failed run fails the test and prints the code with its
    // messages. Cases that provoke an error call h.Run directly.
    void Run(const std::string& code) { EXPECT_TRUE(h.Run(code, true)) << code << ": " << h.error << h.compileError; }

    testsupport::ScriptHarness h{{InitGraphicsFunctions}};
};

TEST_F(SpriteFunctions, TheSubimageIsFlooredWrappedOrTakenFromTheInstance) {
    // Flooring 1.7 gives frame 1, green; rounding would give frame 2, blue.
    h.self.i_imageindex = 1.7f;
    Run("draw_sprite(0, -1, 0, 0);"         // the instance's frame, 1
        "draw_sprite(0, 2.7, 4, 0);"        // frame 2
        "draw_sprite(0, 7, 8, 0);"          // 7 mod 3 = 1
        "draw_sprite_pos(0, -1, 12, 0, 14, 0, 14, 2, 12, 2, 1);"  // the last frame, not the instance's
        "draw_sprite(0.9, 0, 16, 0);"       // sprite 0.9 truncates to 0
        "draw_background(0.6, 20, 0);");    // background 0.6 rounds to 1, which is empty
    auto px = Screen();
    EXPECT_EQ(At(px, 0, 0), kGreen);
    EXPECT_EQ(At(px, 4, 0), kBlue);
    EXPECT_EQ(At(px, 8, 0), kGreen);
    EXPECT_EQ(At(px, 12, 0), kBlue);
    EXPECT_EQ(At(px, 16, 0), kRed);
    // Had 0.6 been truncated, background 0 would have left red here.
    EXPECT_EQ(At(px, 20, 0), 0u);
}

TEST_F(SpriteFunctions, DrawSelfUsesTheInstancesImageSettings) {
    h.self.i_spriteindex = 0;
    h.self.i_imageindex = 2;
    h.self.i_x = 10;
    h.self.i_y = 10;
    // Frame width 2 times 3 is 6, so the sprite covers x 10 to 15 and x = 16 is the first pixel
    // outside.
    h.self.i_imagescalex = 3;
    Run("draw_self(); draw_background_stretched(0, 30, 30, 6, 4); draw_background_tiled_ext(0, 0, 0, 1, 1, 16777215, 1);");
    auto px = Screen();
    EXPECT_EQ(At(px, 15, 11), kBlue) << "frame 2, three times as wide";
    EXPECT_EQ(At(px, 16, 11), 0u);
    // Stretched to 6 x 4 from (30, 30), the background ends at (35, 33), its last covered pixel.
    EXPECT_EQ(At(px, 35, 33), kRed);
    EXPECT_EQ(At(px, 36, 33), 0u);
    EXPECT_EQ(At(px, 60, 60), 0u) << "no room: the tiled form covers nothing";
}

TEST_F(SpriteFunctions, MissingResourcesAndRefusedKindsReportWithoutDrawing) {
    struct Case {
        const char* code;
        const char* error;
    } cases[] = {
        {"draw_sprite(5, 0, 0, 0);", "Trying to draw non-existing sprite."},
        {"draw_sprite_ext(-1, 0, 0, 0, 1, 1, 0, 0, 1);", "Trying to draw non-existing sprite."},
        {"draw_self();", "Trying to draw non-existing sprite."},
        {"draw_background(2, 0, 0);", "Trying to draw non-existing background."},
        {"draw_background_ext(-1, 0, 0, 1, 1, 0, 0, 1);", "Trying to draw non-existing background."},
        {"draw_sprite_part(1, 0, 0, 0, 1, 1, 0, 0);", "draw_sprite_part: not supported for skeleton based sprites"},
        {"draw_sprite_general(1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1);",
         "draw_sprite_general: not supported for skeleton based sprites"},
        {"draw_sprite_pos(1, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1);", "draw_sprite_pos: not supported for skeleton based sprites"},
    };
    // With no sprite on the instance, draw_self has to report like a call with a bad index.
    h.self.i_spriteindex = -1;
    // Sprite 1 exists, so the part, general and pos cases get past the missing sprite report and
    // reach the one for its kind.
    Sprite_Get(1)->m_kind = SPRITE_KIND_SKELETON;
    for (const Case& c : cases) {
        // Cleared each time so that a case is compared with its own report and not one left by the
        // case before.
        h.error.clear();
        h.Run(c.code, true);
        EXPECT_EQ(h.error, c.error) << c.code;
    }
    Sprite_Get(1)->m_kind = SPRITE_KIND_VECTOR;
    h.error.clear();
    h.Run("draw_sprite_part_ext(1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1);", true);
    EXPECT_EQ(h.error, "draw_sprite_part_ext: not supported for vector sprites");
    h.error.clear();
    h.Run("draw_sprite(1, 0, 0, 0); draw_background_stretched(0, 0, 0, 0, 5);", true);
    EXPECT_EQ(h.error, "") << "a vector sprite is drawn by its own family; a zero width draws nothing";
    auto px = Screen();
    EXPECT_EQ(At(px, 0, 0), 0u);
}

}  // namespace
