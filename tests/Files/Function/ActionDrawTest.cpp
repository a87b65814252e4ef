// The action library's drawing actions by their pixels: the relative flag on
// corners, the gradients' corner colours, the health bar's colour menus, and
// the reports for missing resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Action.h"
#include "Files/Font/Font_Main.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Function/Function_Text.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Text.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Platform/EmbeddedImages.h"
#include "Files/Object/Event_Class.h"
#include "Files/Run/Run_Main.h"
#include "../Graphics/PixelFixture.h"
#include "support/ScriptHarness.h"
#include "support/NoWindow.h"

using testsupport::ScriptHarness;

namespace {

class ActionDrawTest : public PixelTest {
protected:
    void SetUp() override {
        PixelTest::SetUp();
        m_health = g_Run_Health;
        Event_ArgumentRelative = false;
        h.self.i_x = 10;
        h.self.i_y = 20;
    }
    void TearDown() override {
        g_Run_Health = m_health;
        Event_ArgumentRelative = false;
        GR_Primitives_Reset();
        PixelTest::TearDown();
    }
    void Draw(const std::string& program) {
        ASSERT_TRUE(h.Run("draw_clear(16777215); draw_set_alpha(1); " + program, true)) << program << ": " << h.error;
    }
    ScriptHarness h{{InitGraphicsFunctions, InitActionFunctions}};
    double m_health = 100;
};

TEST_F(ActionDrawTest, ShapesTakeTheRelativeFlagOnEveryCorner) {
    Draw("action_colour(255); action_set_relative(1); action_draw_rectangle(0, 0, 5, 5, 0); action_set_relative(0);");
    EXPECT_EQ(Pixel(12, 22), 0xFFFF0000u);
    EXPECT_EQ(Pixel(2, 2), 0xFFFFFFFFu);
    Draw("action_color(65280); action_draw_rectangle(0, 0, 5, 5, 0);");
    EXPECT_EQ(Pixel(2, 2), 0xFF00FF00u);
    // An outline leaves the middle.
    Draw("action_colour(0); action_draw_rectangle(0, 0, 20, 20, 1);");
    EXPECT_EQ(Pixel(10, 10), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(0, 10), 0xFF000000u);
    Draw("action_colour(0); action_set_relative(1); action_draw_line(0, 0, 20, 0); action_set_relative(0);");
    EXPECT_EQ(Pixel(20, 20), 0xFF000000u);
    EXPECT_EQ(Pixel(20, 0), 0xFFFFFFFFu);
    Draw("action_colour(0); action_draw_ellipse(0, 0, 40, 40, 0.49);");
    EXPECT_EQ(Pixel(20, 20), 0xFF000000u);
    EXPECT_EQ(Pixel(1, 1), 0xFFFFFFFFu);
}

TEST_F(ActionDrawTest, GradientsRunAcrossOrDown) {
    Draw("action_draw_gradient_hor(0, 0, 64, 64, 255, 16711680);");
    EXPECT_TRUE(Near(Pixel(0, 32), 0xFFFF0000u, 8)) << std::hex << Pixel(0, 32);
    EXPECT_TRUE(Near(Pixel(63, 32), 0xFF0000FFu, 8)) << std::hex << Pixel(63, 32);
    Draw("action_draw_gradient_vert(0, 0, 64, 64, 255, 16711680);");
    EXPECT_TRUE(Near(Pixel(32, 0), 0xFFFF0000u, 8)) << std::hex << Pixel(32, 0);
    EXPECT_TRUE(Near(Pixel(32, 63), 0xFF0000FFu, 8)) << std::hex << Pixel(32, 63);
    Draw("action_draw_ellipse_gradient(0, 0, 64, 64, 255, 16711680);");
    EXPECT_TRUE(Near(Pixel(32, 32), 0xFFFF0000u, 8)) << std::hex << Pixel(32, 32);
}

TEST_F(ActionDrawTest, HealthBarColoursComeFromTheMenus) {
    g_Run_Health = 50;
    // Back 0: no background; bar 18 is outside the menu: black.
    Draw("action_draw_health(0, 10, 40, 20, 0, 18);");
    EXPECT_EQ(Pixel(5, 15), 0xFF000000u);
    EXPECT_EQ(Pixel(30, 15), 0xFFFFFFFFu);
    // Back 11 is red; bar 13 lime for every amount.
    Draw("action_draw_health(0, 10, 40, 20, 11, 13);");
    EXPECT_EQ(Pixel(5, 15), 0xFF00FF00u);
    EXPECT_EQ(Pixel(30, 15), 0xFFFF0000u);
    // Bar 0 runs red, yellow, lime: full health is lime.
    g_Run_Health = 100;
    Draw("action_draw_health(0, 10, 40, 20, 0, 0);");
    EXPECT_EQ(Pixel(30, 15), 0xFF00FF00u);
    g_Run_Health = 0;
    Draw("action_draw_health(0, 10, 40, 20, 16, 0);");  // no bar: the aqua background
    EXPECT_EQ(Pixel(30, 15), 0xFF00FFFFu);
}

TEST_F(ActionDrawTest, MissingSpritesAndBackgroundsAreReported) {
    h.Run("action_draw_sprite(40, 0, 0, -1);", true);
    EXPECT_NE(h.error.find("Trying to draw a non-existing sprite."), std::string::npos) << h.error;
    ErrorQuitting = 0;
    h.Run("action_draw_background(40, 0, 0, 1);", true);
    EXPECT_NE(h.error.find("Trying to draw a non-existing background."), std::string::npos) << h.error;
    ErrorQuitting = 0;
}

}  // namespace

namespace {

// Text actions draw what the text routines draw, in the current font.
class ActionTextTest : public BuiltinImagesPixelTest {
protected:
    void SetUp() override {
        BuiltinImagesPixelTest::SetUp();
        if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
        Font_Init();
        GR_Set_Font(-1);
        m_score = g_Run_Score;
    }
    void TearDown() override {
        if (m_window) {
            g_Run_Score = m_score;
            Event_ArgumentRelative = false;
            GR_Set_HAlign(0);
            GR_Font_Release();
            Font_Shutdown();
            GR_Texture_Free_All();
        }
        BuiltinImagesPixelTest::TearDown();
    }
    // The dark pixels of the top-left 64 by 24 after the program drew black on white.
    std::vector<bool> Ink(const std::string& program) {
        EXPECT_TRUE(h.Run("draw_clear(16777215); draw_set_colour(0); draw_set_alpha(1); " + program, true))
            << program << ": " << h.error << h.compileError;
        std::vector<bool> ink;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < W; ++x) ink.push_back(Channel(Pixel(x, y), 0) < 128);
        return ink;
    }
    ScriptHarness h{{InitGraphicsFunctions, InitTextFunctions, InitActionFunctions}};
    int32_t m_score = 0;
};

TEST_F(ActionTextTest, ScoreLivesAndValuesDrawAsTheirTexts) {
    g_Run_Score = 120;
    const std::vector<bool> text = Ink("draw_text(2, 2, \"S:120\");");
    ASSERT_NE(std::count(text.begin(), text.end(), true), 0) << "the font drew nothing";
    EXPECT_EQ(Ink("action_draw_score(2, 2, \"S:\");"), text);
    EXPECT_EQ(Ink("action_draw_text(\"S:120\", 2, 2);"), text);
    EXPECT_EQ(Ink("action_draw_variable(\"S:120\", 2, 2);"), text);
    // Relative to self at (10, 20): the same text from (-8, -18).
    h.self.i_x = 10;
    h.self.i_y = 20;
    EXPECT_EQ(Ink("action_set_relative(1); action_draw_score(-8, -18, \"S:\"); action_set_relative(0);"), text);
    EXPECT_NE(Ink("action_draw_score(2, 2, 0);"), text);  // no caption: only the number
}

}  // namespace
