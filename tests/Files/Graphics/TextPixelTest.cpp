// Text drawn on the real device, checked by its pixels: placement, wrapping,
// alignment, rotation and gradients with the default font; TrueType fonts
// through their glyph atlas; every built-in image as a texture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Files/Base/UTF8.h"
#include "Files/Debug/Overlay.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Function/Function_Highscore.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Text.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/DDS_Main.h"
#include "Files/Platform/EmbeddedFont.h"
#include "Files/Platform/EmbeddedImages.h"
#include "Files/Run/Run_Score.h"
#include "PixelFixture.h"
#include "support/ConsoleCapture.h"
#include "support/FileAreas.h"
#include "support/ScriptHarness.h"
#include "support/TestSupport.h"
#include "support/NoWindow.h"

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Box {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    bool empty() const { return right < left; }
};

class TextPixelTest : public BuiltinImagesPixelTest {
protected:
    void SetUp() override {
        BuiltinImagesPixelTest::SetUp();
        if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
        Font_Init();
        GR_Primitives_Reset();
        GR_Set_Font(-1);
        GR_Set_Colour(0xFFFFFF);
        GR_Set_Alpha(1);
        D3D_Clear(0, 1.0f, 0, 1);
    }
    void TearDown() override {
        if (m_window) {
            GR_Set_HAlign(0);
            GR_Set_VAlign(0);
            GR_Font_Release();
            Font_Shutdown();
            GR_Texture_Free_All();
        }
        BuiltinImagesPixelTest::TearDown();
    }
    // The box of pixels whose channels pass the test, inside a region.
    template <class Lit>
    static Box LitBox(const std::vector<uint32_t>& s, Lit lit, int x0 = 0, int y0 = 0, int x1 = W, int y1 = H) {
        Box b;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (lit(s[size_t(y) * W + size_t(x)])) {
                    b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                    b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
                }
        return b;
    }
    // How many pixels of two screens differ.
    static int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
        return n;
    }
    static bool White(uint32_t p) { return (p & 0xFF) > 128 && ((p >> 8) & 0xFF) > 128 && ((p >> 16) & 0xFF) > 128; }
    static bool AnyLight(uint32_t p) { return ((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF)) > 200; }
};

// "H" of the default font: a column of air, then five inked columns 2 pixels
// wide, 13 pixels high, in its 11 x 13 cell.
TEST_F(TextPixelTest, AWordDrawsAtItsPositionWithTheDefaultFont) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    GR_Draw_Text(10, 10, "H", -1, -1);
    const Box b = LitBox(Screen(), White);
    EXPECT_EQ(b.left, 11);
    EXPECT_EQ(b.right, 20);
    EXPECT_EQ(b.top, 10);
    EXPECT_EQ(b.bottom, 22);
}

// Rows 40 pixels apart: names from the left edge, scores ending at the right.
TEST_F(TextPixelTest, HighscoreTableDrawsNamesLeftAndScoresRight) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    testsupport::ScriptHarness h{{InitHighscoreFunctions}};
    Score_SetEmptyName("");
    Score_Clear();
    Score_Set(1, "H", 1);
    ASSERT_TRUE(h.Run("draw_highscore(2, 2, 62, 402);", true)) << h.error;
    const std::vector<uint32_t> s = Screen();
    const Box names = LitBox(s, White, 0, 0, 30, H);
    EXPECT_EQ(names.left, 3);
    EXPECT_EQ(names.right, 12);
    EXPECT_EQ(names.top, 2);
    EXPECT_EQ(names.bottom, 14);  // the second row has no name
    const Box scores = LitBox(s, White, 30, 0, W, H);
    EXPECT_GE(scores.right, 54);
    EXPECT_LE(scores.right, 61);
    EXPECT_EQ(scores.top, 2);
    EXPECT_EQ(scores.bottom, 54);  // "0" of the second row at y 42
    Score_SetEmptyName("<nobody>");
    Score_Clear();
}

// A line of a million glyphs goes to the batcher in pieces: the vertex room
// pooled stays bounded (the line at once would take 144 MB), and the visible
// end looks as that end drawn alone.
TEST_F(TextPixelTest, ALongLineHoldsBoundedVertexRoomAndDrawsAsItsEnd) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    GR_Set_HAlign(2);
    GR_Draw_Text(float(W - 2), 4, std::string(1000000, 'H').c_str(), -1, -1);
    const std::vector<uint32_t> whole = Screen();
    EXPECT_LE(Batch_GetPoolBytes(), size_t(48) << 20);
    D3D_Clear(0, 1.0f, 0, 1);
    GR_Draw_Text(float(W - 2), 4, std::string(20, 'H').c_str(), -1, -1);
    EXPECT_FALSE(LitBox(whole, White).empty());
    EXPECT_EQ(Screen(), whole);
}

TEST_F(TextPixelTest, RightAndCentreAlignment) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    GR_Set_HAlign(2);
    GR_Draw_Text(40, 4, "H", -1, -1);
    GR_Set_HAlign(1);
    GR_Draw_Text(40, 30, "H", -1, -1);
    const std::vector<uint32_t> s = Screen();
    const Box right = LitBox(s, White, 0, 0, W, 24);
    EXPECT_EQ(right.left, 30);
    EXPECT_EQ(right.right, 39);
    const Box centre = LitBox(s, White, 0, 26, W, H);
    EXPECT_EQ(centre.left, 36);
    EXPECT_EQ(centre.right, 45);
}

TEST_F(TextPixelTest, WrappedTextGoesOnTheNextLine) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    GR_Draw_Text(10, 4, "H H", -1, 12);
    const std::vector<uint32_t> s = Screen();
    const Box all = LitBox(s, White);
    EXPECT_EQ(all.left, 11);
    EXPECT_EQ(all.right, 20);  // nothing beside the first "H"
    EXPECT_EQ(all.top, 4);
    EXPECT_EQ(all.bottom, 4 + 14 + 12);
    // Bottom alignment puts the two lines above y.
    D3D_Clear(0, 1.0f, 0, 1);
    GR_Set_VAlign(2);
    GR_Draw_Text(10, 40, "H#H", -1, -1);
    const Box up = LitBox(Screen(), White);
    EXPECT_EQ(up.top, 40 - 28);
    EXPECT_EQ(up.bottom, 40 - 14 + 12);
}

// A line break that starts a line takes its line step with a wrap width as
// it does without one.
TEST_F(TextPixelTest, ALineBreakAtALineStartStepsALineWrappedOrNot) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    const struct {
        const char* text;
        int top;  // of the last line's ink: "a" inks from its cell's fifth row, "b" from its first
    } rows[] = {{"#a", 10 + 14 + 4}, {"a##b", 10 + 28}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        for (int wrap : {-1, 1000}) {
            SCOPED_TRACE(wrap);
            D3D_Clear(0, 1.0f, 0, 1);
            GR_Draw_Text(10, 10, r.text, -1, wrap);
            const Box last = LitBox(Screen(), White, 0, 26, W, H);
            EXPECT_EQ(last.top, r.top);
            EXPECT_EQ(LitBox(Screen(), White, 0, 0, W, 26).empty(), r.text[0] == '#');
        }
    }
}

// A wrap that falls on the space before a line break ends the line there:
// the next line's ink stands one line step lower, not two, through every
// routine that wraps.
TEST_F(TextPixelTest, AWrapOnTheSpaceBeforeALineBreakStepsOneLine) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    const int wrap = GR_String_Width("H H", -1);
    const std::pair<const char*, void (*)(const char*, int)> draws[] = {
        {"draw_text_ext", [](const char* t, int w) { GR_Draw_Text(10, 4, t, -1, w); }},
        {"draw_text_ext_colour",
         [](const char* t, int w) { GR_Draw_Text_Colour(10, 4, t, -1, w, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1); }},
        {"draw_text_ext_transformed", [](const char* t, int w) { GR_Draw_Text_Transformed(10, 4, t, -1, w, 1, 1, 0); }},
        {"draw_text_ext_transformed_colour",
         [](const char* t, int w) {
             GR_Draw_Text_Transformed_Colour(10, 4, t, -1, w, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
         }},
    };
    const struct {
        const char* text;
        int top;  // of the last line's ink
    } rows[] = {{"H H #H", 4 + 14}, {"H H ##H", 4 + 28}, {"H H   #H", 4 + 14}};
    for (const auto& [name, draw] : draws) {
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(name) + " " + r.text);
            D3D_Clear(0, 1.0f, 0, 1);
            draw(r.text, wrap);
            const std::vector<uint32_t> s = Screen();
            const Box first = LitBox(s, White, 0, 0, W, 4 + 13), last = LitBox(s, White, 0, 4 + 13, W, H);
            EXPECT_EQ(first.right, 10 + wrap - 1) << "both words of the first line";
            EXPECT_EQ(last.top, r.top);
            EXPECT_EQ(last.bottom, r.top + 12);
        }
    }
}

// Every glyph of the default font draws inside its cell: the row above, the
// row below and the columns either side stay dark.
TEST_F(TextPixelTest, EveryDefaultGlyphDrawsInsideItsCell) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    auto inked = [](uint32_t p) { return Channel(p, 0) > 24 || Channel(p, 8) > 24 || Channel(p, 16) > 24; };
    const int x0 = 10, y0 = 10;
    for (int code = EMBEDDED_FONT_FIRST + 1; code <= EMBEDDED_FONT_LAST; ++code) {
        SCOPED_TRACE(code);
        char text[4] = {'\\', '#'};  // a hash sign alone would break the line
        char* end = text;
        if (code != '#') {
            UTF8_Encode(&end, uint32_t(code));
            *end = '\0';
        }
        D3D_Clear(0, 1.0f, 0, 1);
        GR_Draw_Text(float(x0), float(y0), text, -1, -1);
        const std::vector<uint32_t> s = Screen();
        const uint8_t* m = EmbeddedFont_Metrics() + (code - EMBEDDED_FONT_FIRST) * 4;
        const int w = m[2], h = m[3];
        ASSERT_FALSE(LitBox(s, inked).empty());
        EXPECT_TRUE(LitBox(s, inked, x0 - 1, y0 - 1, x0 + w + 1, y0).empty()) << "the row above";
        EXPECT_TRUE(LitBox(s, inked, x0 - 1, y0 + h, x0 + w + 1, y0 + h + 1).empty()) << "the row below";
        EXPECT_TRUE(LitBox(s, inked, x0 - 1, y0, x0, y0 + h).empty()) << "the column to the left";
        EXPECT_TRUE(LitBox(s, inked, x0 + w, y0, x0 + w + 1, y0 + h).empty()) << "the column to the right";
    }
}

TEST_F(TextPixelTest, RotatedTextTurnsCounterClockwise) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    // At 90 degrees the line runs upwards and the glyph's height to the right.
    GR_Draw_Text_Transformed(20, 50, "H", -1, -1, 1, 1, 90);
    const Box b = LitBox(Screen(), White);
    ASSERT_FALSE(b.empty());
    EXPECT_NEAR(b.left, 20, 1);
    EXPECT_NEAR(b.right, 32, 1);
    EXPECT_NEAR(b.top, 50 - 11, 1);
    EXPECT_NEAR(b.bottom, 50 - 2, 1);
}

// Turned by a right angle, the default font's text is its sheet's texels
// turned: each pixel centre lands on a texel centre, so the plain and the
// four-colour routine both draw exactly the glyphs' inked texels, at scale
// 1 and 2, with no row dropped or shifted.
TEST_F(TextPixelTest, TextTurnedByARightAngleIsItsGlyphsTurned) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    const char* text = "Hi@";  // 31 pixels long: at scale 2 it still fits the target whole
    // The ink the glyphs' texels give, pen starting at (x, y); c and s are
    // the angle's exact cosine and sine. Pixel centres stand half a pixel in.
    auto expected = [&](int x, int y, int k, int c, int sn) {
        std::vector<bool> lit(size_t(W) * H, false);
        int offTarget = 0;
        const uint8_t* cover = EmbeddedFont_Coverage();
        for (const char* p = text; *p; ++p) {
            const uint8_t* m = EmbeddedFont_Metrics() + (*p - EMBEDDED_FONT_FIRST) * 4;
            for (int i = 0; i < m[2] * k; ++i)
                for (int j = 0; j < m[3] * k; ++j) {
                    if (cover[size_t(m[1] + j / k) * EMBEDDED_FONT_WIDTH + size_t(m[0] + i / k)] < 128) continue;
                    const double lx = i + 0.5, ly = j + 0.5;
                    const int px = int(std::floor(x + lx * c + ly * sn)), py = int(std::floor(y - lx * sn + ly * c));
                    if (px >= 0 && px < W && py >= 0 && py < H) lit[size_t(py) * W + size_t(px)] = true;
                    else ++offTarget;
                }
            x += m[2] * k * c;
            y -= m[2] * k * sn;
        }
        // Glyphs cut by the target's edge would test the device's clipping.
        EXPECT_EQ(offTarget, 0);
        return lit;
    };
    const struct {
        int angle, c, s, x, y;
    } turns[] = {{90, 0, 1, 4, 63}, {270, 0, -1, 60, 1}, {180, -1, 0, 63, 60}, {0, 1, 0, 1, 4}};
    for (const auto& t : turns) {
        for (int k : {1, 2}) {
            SCOPED_TRACE("angle " + std::to_string(t.angle) + ", scale " + std::to_string(k));
            const std::vector<bool> want = expected(t.x, t.y, k, t.c, t.s);
            D3D_Clear(0, 1.0f, 0, 1);
            GR_Draw_Text_Transformed(float(t.x), float(t.y), text, -1, -1, float(k), float(k), float(t.angle));
            const std::vector<uint32_t> plain = Screen();
            D3D_Clear(0, 1.0f, 0, 1);
            GR_Draw_Text_Transformed_Colour(float(t.x), float(t.y), text, -1, -1, float(k), float(k), float(t.angle),
                                            0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
            const std::vector<uint32_t> colour = Screen();
            int inked = 0, plainWrong = 0, colourWrong = 0;
            for (size_t i = 0; i < want.size(); ++i) {
                inked += want[i];
                plainWrong += AnyLight(plain[i]) != want[i];
                colourWrong += AnyLight(colour[i]) != want[i];
            }
            ASSERT_GT(inked, 100);
            EXPECT_EQ(plainWrong, 0) << "of " << inked << " inked pixels";
            EXPECT_EQ(colourWrong, 0) << "of " << inked << " inked pixels";
            EXPECT_EQ(plain, colour);
        }
    }
}

// At any scale and angle the plain transformed draw and its four-colour form
// put the same glyph texels on the same pixels.
TEST_F(TextPixelTest, TransformedTextDrawsAsItsFourColourFormAtAnyScale) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    const struct {
        float angle, scale;
    } rows[] = {{0, 0.5f}, {0, 1.5f}, {0, 2}, {30, 1.5f}, {30, 2}, {200, 2}, {200, 0.5f}, {90.5f, 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE("angle " + std::to_string(r.angle) + ", scale " + std::to_string(r.scale));
        D3D_Clear(0, 1.0f, 0, 1);
        GR_Draw_Text_Transformed(32, 32, "Hi", -1, -1, r.scale, r.scale, r.angle);
        const std::vector<uint32_t> plain = Screen();
        D3D_Clear(0, 1.0f, 0, 1);
        GR_Draw_Text_Transformed_Colour(32, 32, "Hi", -1, -1, r.scale, r.scale, r.angle, 0xFFFFFF, 0xFFFFFF,
                                        0xFFFFFF, 0xFFFFFF, 1);
        const std::vector<uint32_t> colour = Screen();
        int inked = 0, differ = 0;
        for (size_t i = 0; i < plain.size(); ++i) {
            inked += AnyLight(colour[i]);
            differ += AnyLight(plain[i]) != AnyLight(colour[i]);
        }
        ASSERT_GT(inked, 15);
        EXPECT_EQ(differ, 0) << "of " << inked << " inked pixels";
    }
}

// Plain and four-colour turned text draw the same pixels wherever the pen
// stands: on whole pixels, half pixels (centred text of odd width puts it
// there) and quarters, at scales 1, 0.5 and 2, at whole quarter turns and
// between them, through the plain and the _ext forms, left and centred.
TEST_F(TextPixelTest, PlainAndFourColourTurnedTextDrawTheSameShapeWhereverThePenStands) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    const float angles[] = {0, 90, 180, 270, -90, 450, 30, 200};
    const float pens[][2] = {{32, 32}, {32.5f, 32}, {32, 32.5f}, {32.5f, 32.5f}, {31.25f, 32.75f}};
    const float scales[] = {1, 0.5f, 2};
    // The default font's sheet is a page entry with a quad margin; a
    // TrueType font draws from its own atlas without one.
    std::vector<int> fonts = {-1};
    testsupport::FileAreas areas;
    if (std::filesystem::exists(kDejaVu)) {
        areas.PutGame("Sans.ttf", testsupport::ReadFile(kDejaVu));
        fonts.push_back(Font_Add("Sans.ttf", 12, false, false, 32, 127));
    }
    int rows = 0, failed = 0, worst = 0;
    for (int font : fonts)
        for (int wrapped = 0; wrapped < 2; ++wrapped)
            for (int halign : {0, 1})
                for (float k : scales)
                    for (float angle : angles)
                        for (const auto& pen : pens) {
                            // "Hi@" is 31 pixels wide in the default font: centred, the
                            // pen lands half a pixel off.
                            const char* text = wrapped ? "Hi@ H" : "Hi@";
                            const int width = wrapped ? 40 : -1;
                            GR_Set_Font(font);
                            GR_Set_HAlign(halign);
                            D3D_Clear(0, 1.0f, 0, 1);
                            GR_Draw_Text_Transformed(pen[0], pen[1], text, -1, width, k, k, angle);
                            const std::vector<uint32_t> plain = Screen();
                            D3D_Clear(0, 1.0f, 0, 1);
                            GR_Draw_Text_Transformed_Colour(pen[0], pen[1], text, -1, width, k, k, angle, 0xFFFFFF,
                                                            0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
                            const std::vector<uint32_t> colour = Screen();
                            int inked = 0, differ = 0;
                            for (size_t i = 0; i < plain.size(); ++i) {
                                inked += AnyLight(colour[i]);
                                differ += AnyLight(plain[i]) != AnyLight(colour[i]);
                            }
                            ++rows;
                            EXPECT_GT(inked, 15);
                            if (differ != 0) {
                                ++failed;
                                worst = std::max(worst, differ);
                                ADD_FAILURE() << "font " << font << (wrapped ? ", ext" : "") << ", halign "
                                              << halign << ", scale " << k << ", angle " << angle << ", pen "
                                              << pen[0] << "," << pen[1] << ": " << differ << " pixels differ of "
                                              << inked << " lit";
                            }
                        }
    GR_Set_Font(-1);
    EXPECT_EQ(failed, 0) << "of " << rows << " rows; at most " << worst << " pixels";
}

// Plain and turned text are each timed as one "Text" marker of the overlay.
TEST_F(TextPixelTest, EveryTextDrawIsTimedAsText) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    const std::vector<std::pair<const char*, void (*)()>> draws = {
        {"plain", [] { GR_Draw_Text(2, 2, "H", -1, -1); }},
        {"transformed", [] { GR_Draw_Text_Transformed(2, 2, "H", -1, -1, 1, 1, 0); }},
    };
    for (const auto& [name, draw] : draws) {
        SCOPED_TRACE(name);
        Overlay_BeginFrame();
        draw();
        int texts = 0;
        for (int i = 0; i < Overlay_GetMarkerCount(); ++i)
            if (std::string(Overlay_GetMarker(i)->name) == "Text") {
                ++texts;
                EXPECT_EQ(Overlay_GetMarker(i)->colour, 0xFFFF00u);
            }
        EXPECT_EQ(texts, 1);
        EXPECT_EQ(Overlay_GetDepth(), 1);  // only "Total" is still open
    }
    Overlay_Reset();
}

TEST_F(TextPixelTest, ScaledTextGrows) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    GR_Draw_Text_Transformed(2, 2, "H", -1, -1, 2, 2, 0);
    const Box b = LitBox(Screen(), White);
    EXPECT_NEAR(b.right - b.left + 1, 20, 1);
    EXPECT_NEAR(b.bottom - b.top + 1, 26, 1);
}

TEST_F(TextPixelTest, GradientRunsAcrossTheLine) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    const uint32_t red = 0x0000FF, blue = 0xFF0000;
    GR_Draw_Text_Colour(2, 10, "HHHH", -1, -1, red, blue, blue, red, 1);
    const std::vector<uint32_t> s = Screen();
    const Box b = LitBox(s, AnyLight);
    ASSERT_FALSE(b.empty());
    auto at = [&](int x) {
        for (int y = b.top; y <= b.bottom; ++y)
            if (AnyLight(s[size_t(y) * W + size_t(x)])) return s[size_t(y) * W + size_t(x)];
        return 0u;
    };
    const uint32_t left = at(b.left), right = at(b.right);
    EXPECT_GT(Channel(left, 16), Channel(left, 0));   // mostly red
    EXPECT_GT(Channel(right, 0), Channel(right, 16)); // mostly blue
}

// Choosing the default font (or a font that does not exist) makes it, and
// registers its sheet, at once rather than at the first text drawn.
TEST_F(TextPixelTest, SettingNoFontMakesTheDefaultFontOnce) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    auto textures = [] {
        int n = 0;
        for (int i = 0; i < GR_Texture_Count(); ++i) n += GR_Texture_Exists(i) ? 1 : 0;
        return n;
    };
    GR_Font_Release();
    const int before = textures();
    GR_Set_Font(12345);
    EXPECT_EQ(GR_Get_Font(), -1);
    EXPECT_EQ(textures(), before + 1);
    GR_Set_Font(-1);
    EXPECT_EQ(textures(), before + 1);
}

TEST_F(TextPixelTest, EveryBuiltInImageBecomesATexture) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    for (int i = 0; i < 17; ++i) {
        Texture* t = EmbeddedImages_CreateTexture(i);
        ASSERT_NE(t, nullptr) << i;
        EXPECT_EQ(Texture_Width(t), i == 15 ? 256 : 64) << i;
        EXPECT_EQ(Texture_Height(t), i == 15 ? 128 : 64) << i;
        Texture_Free(t);
    }
    EXPECT_EQ(EmbeddedImages_CreateTexture(17), nullptr);
}

TEST_F(TextPixelTest, TrueTypeFontsDrawThroughTheirAtlas) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu font installed";
    testsupport::FileAreas areas;
    areas.PutGame("Sans.ttf", testsupport::ReadFile(kDejaVu));
    const int f = Font_Add("Sans.ttf", 20, false, false, 32, 127);
    CFontZQ* font = Font_Get(f);
    ASSERT_GT(font->GetGlyphCount(), 100);  // the whole face, whatever the range
    EXPECT_EQ(font->GetLineHeight(), 23);  // the face's line height at 20 pixels
    GR_Set_Font(f);
    EXPECT_EQ(GR_Get_Font(), f);
    EXPECT_EQ(GR_String_Width("II", -1), 2 * font->CharWidth('I'));
    GR_Draw_Text(10, 10, "I", -1, -1);
    const Box b = LitBox(Screen(), White);
    ASSERT_FALSE(b.empty());
    EXPECT_GE(b.left, 10);
    EXPECT_LE(b.right, 10 + font->CharWidth('I'));
    EXPECT_GT(b.bottom - b.top, 10);  // a capital of a 20-pixel font

    // Outside the game folder and the save area nothing is read.
    testsupport::ConsoleCapture console;
    const int outside = Font_Add(kDejaVu, 20, false, false, 32, 127);
    EXPECT_EQ(Font_Get(outside)->GetGlyphCount(), 0);
}

// A font replaced from a file that gives no glyphs (missing, not a font)
// answers false and keeps the old font, which still draws; a file that loads
// replaces it.
TEST_F(TextPixelTest, AFontReplaceThatLoadsNothingKeepsTheOldFont) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu font installed";
    testsupport::FileAreas areas;
    areas.PutGame("Sans.ttf", testsupport::ReadFile(kDejaVu));
    areas.PutGame("junk.ttf", "not a font");
    const int f = Font_Add("Sans.ttf", 20, false, false, 32, 127);
    ASSERT_GT(Font_Get(f)->GetGlyphCount(), 100);
    testsupport::ConsoleCapture console;
    for (const char* file : {"missing.ttf", "junk.ttf"}) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(Font_Replace(f, file, 30, false, false, 32, 127));
        ASSERT_TRUE(Font_Exists(f));
        EXPECT_GT(Font_Get(f)->GetGlyphCount(), 100);
        EXPECT_EQ(Font_Get(f)->GetLineHeight(), 23) << "the 20-pixel font";
        D3D_Clear(0, 1.0f, 0, 1);
        GR_Set_Font(f);
        GR_Draw_Text(10, 10, "I", -1, -1);
        EXPECT_FALSE(LitBox(Screen(), White).empty()) << "the old font still draws";
    }
    EXPECT_TRUE(Font_Replace(f, "Sans.ttf", 30, false, false, 32, 127));
    EXPECT_GT(Font_Get(f)->GetLineHeight(), 23);
    GR_Set_Font(-1);
}

// The atlas alone decides which sizes load: one cell of the face's largest
// glyph must fit it, however large the size.
TEST_F(TextPixelTest, TrueTypeSizesLoadWhenTheAtlasHoldsACell) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu font installed";
    testsupport::FileAreas areas;
    areas.PutGame("Sans.ttf", testsupport::ReadFile(kDejaVu));
    const char* const kNoFit = "do not fit the glyph atlas";
    const struct {
        int size;
        const char* refusal;  // null: the font loads
    } rows[] = {{20, nullptr},   {250, nullptr}, {251, nullptr},
                {270, nullptr},  {300, kNoFit},  {5000, kNoFit},
                {2000000000, "Unable to set font pixel size"},
                // Sizes of 0 and below give the one-pixel face FreeType makes of them.
                {0, nullptr},    {-7, nullptr}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.size);
        testsupport::ConsoleCapture console;
        const int index = Font_Add("Sans.ttf", r.size, false, false, 32, 127);
        CFontZQ* font = Font_Get(index);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->GetGlyphCount() > 0, r.refusal == nullptr) << console.text();
        if (r.refusal == nullptr) {
            EXPECT_GT(font->GetAtlas().cells.size(), 0u);
            EXPECT_NE(font->FindGlyph('A'), nullptr);
            GR_Set_Font(index);
            EXPECT_GT(GR_String_Width("ABC", -1), 0);
        } else {
            EXPECT_NE(console.text().find(r.refusal), std::string::npos) << console.text();
        }
    }
}

TEST_F(TextPixelTest, AtlasReusesTheCellFilledLongestAgo) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu font installed";
    testsupport::FileAreas areas;
    areas.PutGame("Sans.ttf", testsupport::ReadFile(kDejaVu));
    CFontZQ* font = Font_Get(Font_Add("Sans.ttf", 120, false, false, 32, 127));
    const int cells = int(font->GetAtlas().cells.size());
    ASSERT_GT(cells, 0);
    ASSERT_LT(cells, 26);
    auto cellOf = [&](int code) { return font->FindGlyph(code)->x; };
    const int firstX = cellOf('A');
    EXPECT_NE(firstX, -1);
    // Using 'A' again does not refresh its cell.
    for (int i = 1; i < cells; ++i) {
        cellOf('A' + i);
        cellOf('A');
    }
    const FontGlyph* a = nullptr;
    for (int i = 0; i < font->GetGlyphCount(); ++i)
        if (font->GlyphAt(i).code == 'A') a = &font->GlyphAt(i);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->x, firstX);
    cellOf('A' + cells);  // one more than the atlas holds: 'A' leaves
    EXPECT_EQ(a->x, -1);
    // Drawn again it comes back, and the text still draws.
    GR_Set_Font(Font_Find("__newfont0"));
    GR_Draw_Text(0, 0, "A", -1, -1);
    EXPECT_NE(a->x, -1);
    EXPECT_FALSE(LitBox(Screen(), AnyLight).empty());
}

// A TrueType font whose glyphs drawn in one frame outnumber its atlas cells
// (40 at 48 pixels): text queued earlier in the frame keeps its own glyphs
// while later glyphs refill their cells, whether the later glyphs come from
// another call or from the same line, through the routines that draw quads
// for a whole line and the one that draws glyph by glyph. The line's start
// must look as that start drawn alone.
TEST_F(TextPixelTest, GlyphsBeyondTheAtlasInOneFrameKeepTheirOwnCells) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu font installed";
    testsupport::FileAreas areas;
    areas.PutGame("Sans.ttf", testsupport::ReadFile(kDejaVu));
    const int f = Font_Add("Sans.ttf", 48, false, false, 32, 127);
    const int cells = int(Font_Get(f)->GetAtlas().cells.size());
    ASSERT_EQ(cells, 40);
    GR_Set_Font(f);
    // The printable characters but '#' (a line break), from 'W' on.
    std::string all;
    for (int i = 0; i < 94; ++i)
        if (const char c = char(33 + (87 - 33 + i) % 94); c != '#') all += c;
    // The first line in the window, the others outside it.
    using Draw = void (*)(bool first, const std::string& text);
    const std::pair<const char*, Draw> draws[] = {
        {"draw_text", [](bool first, const std::string& t) { GR_Draw_Text(2, first ? 2 : 200, t.c_str(), -1, -1); }},
        {"draw_text_colour",
         [](bool first, const std::string& t) {
             GR_Draw_Text_Colour(2, first ? 2 : 200, t.c_str(), -1, -1, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
         }},
        {"draw_text_transformed_colour",
         [](bool first, const std::string& t) {
             GR_Draw_Text_Transformed_Colour(2, first ? 2 : 200, t.c_str(), -1, -1, 1, 1, 0, 0xFFFFFF, 0xFFFFFF,
                                             0xFFFFFF, 0xFFFFFF, 1);
         }},
        {"draw_text_transformed, a quarter turn",  // upwards from the bottom left
         [](bool first, const std::string& t) {
             GR_Draw_Text_Transformed(first ? 2 : 200, 62, t.c_str(), -1, -1, 1, 1, 90);
         }},
    };
    const struct {
        const char* name;
        std::vector<std::string> lines;  // the first at the top, the rest below the window
    } cases[] = {
        {"two calls of 30, each within the atlas", {all.substr(0, 30), all.substr(30, 30)}},
        {"two calls of 46", {all.substr(0, 46), all.substr(46)}},
        {"one line of 93", {all}},
    };
    for (const auto& [name, draw] : draws) {
        SCOPED_TRACE(name);
        D3D_Clear(0, 1.0f, 0, 1);
        draw(true, all.substr(0, 6));  // longer than the window
        const std::vector<uint32_t> alone = Screen();
        const Box lit = LitBox(alone, White);
        ASSERT_GT(std::max(lit.right - lit.left, lit.bottom - lit.top), 40);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            D3D_Clear(0, 1.0f, 0, 1);
            for (size_t i = 0; i < c.lines.size(); ++i) draw(i == 0, c.lines[i]);
            EXPECT_EQ(Differing(Screen(), alone), 0);
        }
    }
    GR_Set_Font(-1);
}

// An atlas of one cell (270 pixels) draws a line one glyph a piece, a glyph
// coming back after another included: as each glyph drawn on its own.
TEST_F(TextPixelTest, AnAtlasOfOneCellDrawsEachGlyphOfALine) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu font installed";
    testsupport::FileAreas areas;
    areas.PutGame("Sans.ttf", testsupport::ReadFile(kDejaVu));
    CFontZQ* font = Font_Get(Font_Add("Sans.ttf", 270, false, false, 32, 127));
    ASSERT_EQ(font->GetAtlas().cells.size(), 1u);
    const float scale = 0.125f;
    const uint16_t line[] = {'I', 'H', 'I', 'L', 0};
    float x = 2;
    for (int i = 0; line[i] != 0; ++i) {
        const uint16_t one[] = {line[i], 0};
        font->DrawTransformed(x, 2, one, scale, scale, 0, 0xFFFFFF, 1);
        Batch_Flush();
        x += float(font->CharWidth(line[i])) * scale;
    }
    const std::vector<uint32_t> apart = Screen();
    ASSERT_GT(LitBox(apart, White).right, 30);
    D3D_Clear(0, 1.0f, 0, 1);
    font->DrawTransformed(2, 2, line, scale, scale, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Differing(Screen(), apart), 0);
}

// The images decode exactly: the overlay's picture is the bitmap font's coverage.
TEST(BuiltInImages, EveryIndexDecodesAndTheFontPictureIsExact) {
    int tableSize = 0;
    const unsigned char* table = EmbeddedImages_BuiltinTable(&tableSize);
    EmbeddedImages_Set(table, tableSize);
    for (int i = 0; i < 17; ++i) {
        int size = 0, w = 0, h = 0;
        const unsigned char* image = EmbeddedImages_Get(i, &size);
        uint32_t* pixels = DecodeDDS(image, size, &w, &h);
        ASSERT_NE(pixels, nullptr) << i;
        EXPECT_EQ(w, i == 15 ? 256 : 64);
        EXPECT_EQ(h, i == 15 ? 128 : 64);
        if (i == 2) {
            EXPECT_EQ(pixels[32 * 64 + 32], 0xFFFFFFFFu);  // the disk's centre
            EXPECT_EQ(pixels[0] >> 24, 0u);               // its corner
        }
        if (i == 15) {
            const uint8_t* coverage = EmbeddedFont_Coverage();
            int wrong = 0;
            for (int p = 0; p < 256 * 128; ++p) wrong += (pixels[p] >> 24) != coverage[p];
            EXPECT_EQ(wrong, 0);
        }
        MemoryManager::Free(pixels);
    }
    // Damaged images give nothing.
    int size = 0, w = 0, h = 0;
    const unsigned char* image = EmbeddedImages_Get(3, &size);
    EXPECT_EQ(DecodeDDS(image, size - 1, &w, &h), nullptr);
    std::vector<unsigned char> wrongKind(image, image + size);
    std::memcpy(wrongKind.data() + 84, "DXT9", 4);
    EXPECT_EQ(DecodeDDS(wrongKind.data(), size, &w, &h), nullptr);
    EXPECT_EQ(w, -1);
    EmbeddedImages_Set(nullptr, 0);
}

}  // namespace
