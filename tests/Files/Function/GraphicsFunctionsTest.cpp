// The drawing-state and colour built-ins as game code calls them.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Path/Path_Class.h"
#include "Files/Path/Path_Main.h"
#include "../Graphics/PixelFixture.h"
#include "support/ScriptHarness.h"

using testsupport::ScriptHarness;

namespace {

// Drawing state lives in globals, so it is reset both before and after each test, and neither an
// earlier suite nor this one can colour the other's results. The harness is a member and is
// therefore built before SetUp runs, so the reset comes after the routines are registered.
class GraphicsFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        GR_Primitives_Reset();
        GR_Set_Corner_Ids(false);
        g_GraphicsSettings = GraphicsSettings{};
    }
    void TearDown() override {
        GR_Primitives_Reset();
        GR_Set_Corner_Ids(false);
        g_GraphicsSettings = GraphicsSettings{};
        g_RenderStateManager.SetDefaults();
    }
    ScriptHarness h{{InitGraphicsFunctions}};
    // Evaluates an expression as bytecode and insists on a real. A script that fails to compile or
    // run shows up here, with the expression and both error texts.
    double Eval(const std::string& expression) {
        auto v = h.Eval(expression, true);
        EXPECT_EQ(v.kind(), uint32_t(VALUE_REAL)) << expression << ": " << h.error << h.compileError;
        return v.real();
    }
};

TEST_F(GraphicsFunctionsTest, ColourValuesAreBuiltAndTakenApartWithoutClamping) {
    // Red sits in the low byte, then green, then blue: rgb(255, 128, 0) is 255 + 128 * 256 =
    // 33023. The parts are added without limits, so a red of 256 equals a green of 1 and a green
    // of -1 gives -256. Merging works per channel: 0 to 255 at 0.5 is 127.5, expected as 128,
    // while 255 to 0 at 2 gives 255 - 510 = -255, whose low byte is 1.
    struct Case {
        const char* expression;
        double value;
    } cases[] = {
        {"make_colour_rgb(255, 128, 0)", 33023},
        {"make_color_rgb(255.9, 0, 0)", 255},   // truncated
        {"make_colour(256, 0, 0)", 256},         // carries into green
        {"make_color(0, -1, 0)", -256},          // borrows
        {"colour_get_green(33023)", 128},
        {"color_get_red(-1)", -1},               // signed parts
        {"colour_get_blue(16711680)", 255},
        {"colour_get_red(2.5)", 2},              // rounded, halves to even
        {"merge_colour(0, 255, 0.5)", 128},
        {"merge_color(255, 0, 2)", 1},           // -255 keeps its low byte
        {"make_colour_hsv(0, 255, 255)", 255},
        {"colour_get_value(make_colour_hsv(85, 255, 200))", 200},
        {"color_get_saturation(16777215)", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
}

// Id 0 is the application surface: a size refused makes no surface and names none.
TEST_F(GraphicsFunctionsTest, ASurfaceOfNoSizeIsNoSurface) {
    // One bad side is enough, even when the other is valid or very large. The last call shows that
    // a negative fraction is refused too.
    for (const char* call : {"surface_create(-5, 2147483647)", "surface_create(0, 8)", "surface_create(8, -0.5)"}) {
        EXPECT_EQ(Eval(call), -1) << call;
        EXPECT_NE(h.error.find("Invalid surface dimensions"), std::string::npos) << call << ": " << h.error;
    }
}

TEST_F(GraphicsFunctionsTest, DrawColourAndAlphaRoundTrip) {
    EXPECT_EQ(Eval("draw_set_colour(255)"), 0);
    EXPECT_EQ(Eval("draw_get_colour()"), 255);
    // Game colours keep red in the low byte, while the drawing state is ARGB with red above green
    // and blue. 255 therefore becomes FF0000, under full alpha.
    EXPECT_EQ(GR_Get_Colour_ARGB(), 0xFFFF0000u);
    Eval("draw_set_color(16777216 + 65280)");  // bits above the 24th are dropped
    EXPECT_EQ(Eval("draw_get_color()"), 65280);
    Eval("draw_set_alpha(0.5)");
    // Alpha is kept as a byte: 0.5 * 255 = 127.5 is cut to 127, so reading it back gives 127 /
    // 255, about 0.498, and not 0.5. The top byte 7F in the next check is the same 127.
    EXPECT_EQ(Eval("draw_get_alpha()"), double(127.0f / 255.0f));
    EXPECT_EQ(GR_Get_Colour_ARGB(), 0x7F00FF00u);
    // Values above 1 are limited to 1 and do not wrap round in the byte.
    Eval("draw_set_alpha(2)");
    EXPECT_EQ(Eval("draw_get_alpha()"), 1.0);
}

TEST_F(GraphicsFunctionsTest, BlendWriteMaskAndCornerIdSettings) {
    struct Case {
        const char* call;
        int src, dest;
    } blends[] = {
        {"draw_set_blend_mode(1)", 5, 2},
        {"draw_set_blend_mode(2)", 5, 4},
        {"draw_set_blend_mode(3)", 1, 4},
        {"draw_set_blend_mode(7)", 5, 6},
        {"draw_set_blend_mode_ext(9, 10)", 9, 10},
    };
    // The plain modes are turned into a pair of factors, and a mode of 7 still gives a usable
    // pair. The ext call passes its two numbers straight through.
    for (const Case& c : blends) {
        Eval(c.call);
        EXPECT_EQ(g_GraphicsSettings.blendSrc, c.src) << c.call;
        EXPECT_EQ(g_GraphicsSettings.blendDest, c.dest) << c.call;
    }
    // Flags here are true only above 0.5.
    Eval("draw_set_colour_write_enable(1, 0.5, 0.6, 0)");
    // The first flag is bit 1 and the third is bit 4. The second, at exactly 0.5, stays off, so
    // the mask is 5.
    EXPECT_EQ(g_GraphicsSettings.colourWriteMask, 1 | 4);

    // The routine answers -1 when it works as well as when it refuses its argument, so the setting
    // itself has to be read to tell the two apart.
    EXPECT_EQ(Eval("shader_enable_corner_id(1)"), -1);
    EXPECT_TRUE(GR_Get_Corner_Ids());
    ErrorQuitting = 0;
    EXPECT_EQ(Eval("shader_enable_corner_id(\"no\")"), -1);
    // The message carries the name draw_enable_corner_id although the script calls
    // shader_enable_corner_id, and the test holds it to that text. The refused call leaves the
    // setting on.
    EXPECT_NE(h.error.find("draw_enable_corner_id: Illegal argument type"), std::string::npos) << h.error;
    EXPECT_TRUE(GR_Get_Corner_Ids());
    Eval("shader_enable_corner_id(0.5)");
    EXPECT_FALSE(GR_Get_Corner_Ids());
}

// The family registers each name once, 268 in all.
TEST(GraphicsFamily, RegistersEveryNameOnce) {
    // This test has no fixture, so it empties the table itself; otherwise names from other
    // families would be counted too. It is emptied again at the end for the tests that follow.
    Code_Function_Free();
    InitGraphicsFunctions();
    std::set<std::string> names;
    for (int32_t i = 0; i < BuiltinFunctionCount; ++i)
        EXPECT_TRUE(names.insert(BuiltinFunctionTable[i].name).second) << BuiltinFunctionTable[i].name;
    EXPECT_EQ(BuiltinFunctionCount, 268);
    Code_Function_Free();
}

// Draws for real and reads pixels back. Its Eval does not check the result's kind, so a script
// that fails shows up only through a wrong value or pixel.
class GraphicsFunctionsPixelTest : public PixelTest {
protected:
    ScriptHarness h{{InitGraphicsFunctions}};
    double Eval(const std::string& expression) { return h.Eval(expression, true).real(); }
};

TEST_F(GraphicsFunctionsPixelTest, ClearsAndPixelReadsCarryTheAlpha) {
    Eval("draw_clear(16777215)");
    // The extended read puts alpha above the 24 colour bits: opaque white is 0xFFFFFFFF =
    // 4294967295, and the plain read drops the top byte to give 16777215. Cleared to red at alpha
    // 0.5, the top byte is 127, hence 127 * 16777216 + 255.
    EXPECT_EQ(Eval("draw_getpixel_ext(3, 4)"), 4294967295.0);
    EXPECT_EQ(Eval("draw_getpixel(3, 4)"), 16777215.0);
    Eval("draw_clear_alpha(255, 0.5)");
    EXPECT_EQ(Eval("draw_getpixel_ext(0, 0)"), 127.0 * 16777216 + 255);
    EXPECT_EQ(Eval("draw_getpixel_ext(10000, 0)"), 0.0);  // beyond the target

    // Exactly 0.5 does not switch alpha testing on, unlike the outline flag of the shapes in the
    // next test.
    Eval("draw_set_alpha_test(0.5)");
    EXPECT_EQ(Eval("draw_get_alpha_test()"), 0.0);
    Eval("draw_set_alpha_test(1)");
    Eval("draw_set_alpha_test_ref_value(40)");
    EXPECT_EQ(Eval("draw_get_alpha_test()"), 1.0);
    EXPECT_EQ(Eval("draw_get_alpha_test_ref_value()"), 40.0);
}

TEST_F(GraphicsFunctionsPixelTest, ShapesTakeFlagsFromHalfAndColoursWithTheDrawAlpha) {
    // The last argument asks for an outline. 0.49 still fills the rectangle, so its middle is
    // white; 0.5 draws the edge alone. The clear in between is needed, or the first rectangle
    // would still fill the middle.
    h.Run("draw_set_colour(16777215); draw_rectangle(0, 0, 10, 10, 0.49);", true);
    EXPECT_EQ(Pixel(5, 5), 0xFFFFFFFFu);
    h.Run("draw_clear(0); draw_rectangle(0, 0, 10, 10, 0.5);", true);
    EXPECT_EQ(Pixel(5, 5), 0xFF000000u);
    EXPECT_EQ(Pixel(0, 0), 0xFFFFFFFFu);

    // A quarter of the way: half way between the min colour and the middle one.
    h.Run("draw_clear(0); draw_healthbar(0, 20, 40, 30, 25, 0, 255, 65280, 0, false, false);", true);
    // The bar is 40 wide, so 25 percent ends at x = 10: pixel 5 is inside, and pixel 15 stays
    // black because no background is drawn. Red is on its way to the middle colour, about (128,
    // 128, 0), and half way there gives about (192, 64, 0), which is C04000.
    EXPECT_EQ(Pixel(5, 25), 0xFFC04000u);
    EXPECT_EQ(Pixel(15, 25), 0xFF000000u);
    // An amount of 150 is drawn as a full bar in the pure max colour, so the pixel next to the
    // right end is plain green.
    h.Run("draw_healthbar(0, 40, 40, 50, 150, 0, 255, 65280, 7, false, false);", true);
    EXPECT_EQ(Pixel(39, 45), 0xFF00FF00u);

    EXPECT_EQ(Eval("draw_set_circle_precision(30)"), 0.0);
    // 30 comes down to 28, in line with rounding down to a multiple of four. The default is put
    // back afterwards because the precision is shared state.
    EXPECT_EQ(GR_Get_Circle_Precision(), 28);
    GR_Set_Circle_Precision_Default();

    // Kind 7 is not drawn, so the pixel under its first vertex stays black. The line after it lies
    // at y = 51, on the border between rows 50 and 51, and is expected in row 50.
    h.Run("draw_clear(0); draw_primitive_begin(7); draw_vertex(5, 5); draw_vertex(6, 6); draw_primitive_end();"
          "draw_primitive_begin(2); draw_vertex_colour(50, 51, 255, 1); draw_vertex_colour(60, 51, 255, 1);"
          "draw_primitive_end();",
          true);
    EXPECT_EQ(Pixel(5, 5), 0xFF000000u);
    EXPECT_EQ(Pixel(54, 50), 0xFFFF0000u);
}

TEST_F(GraphicsFunctionsPixelTest, PathsRoundRectsAndTheVertexLimit) {
    Path_Init();
    const int path = Path_Add();
    CPath* p = Path_Get(path);
    ASSERT_NE(p, nullptr);
    // Left open, so no segment runs back from the last point to the first.
    p->SetClosed(false);
    p->AddPoint(0, 0.5f, 100);  // half-pixel rows: a line on a pixel's centre
    p->AddPoint(40, 0.5f, 100);
    const std::string index = std::to_string(path);
    // Relative: the first point lands on (10, 30.5); absolute: where the points are.
    h.Run("draw_clear(0); draw_set_colour(16777215); draw_path(" + index + ", 10, 30.5, false);", true);
    EXPECT_EQ(Pixel(45, 30), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(5, 30), 0xFF000000u);
    EXPECT_EQ(Pixel(30, 0), 0xFF000000u);
    h.Run("draw_clear(0); draw_path(" + index + ", 10, 30.5, true);", true);
    EXPECT_EQ(Pixel(30, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(45, 30), 0xFF000000u);
    ErrorQuitting = 0;
    h.Run("draw_path(" + std::to_string(path + 1) + ", 0, 0, false);", true);
    // The text is compared whole, spelling included, so it has to match the routine's message
    // letter for letter.
    EXPECT_EQ(h.error, "Trying to drawn non-existing path.");
    Path_Init();

    // Radii 10 round the corner pixel off; radii 0 fill it.
    h.Run("draw_clear(0); draw_roundrect(0, 0, 30, 30, false); draw_roundrect_ext(34, 0, 63, 30, 0, 0, false);", true);
    EXPECT_EQ(Pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(Pixel(15, 15), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(34, 0), 0xFFFFFFFFu);

    // The builder holds 1001 vertices: the 1002nd point is not drawn.
    std::string points = "draw_clear(0); draw_primitive_begin(1);";
    // All 1001 points fall on the same pixel, so the one at x = 20.5 alone shows whether a further
    // vertex was taken. The half coordinates put each point on a pixel's centre.
    for (int i = 0; i < 1001; ++i) points += "draw_vertex(2.5, 40.5);";
    points += "draw_vertex(20.5, 40.5); draw_primitive_end();";
    h.Run(points, true);
    EXPECT_EQ(Pixel(2, 40), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(20, 40), 0xFF000000u);
}

TEST_F(GraphicsFunctionsPixelTest, PrimitiveTexturesAreIdsOrPageEntryHandles) {
    std::vector<uint32_t> page(16 * 16, 0xFF0000FFu);
    const int id = GR_Texture_Create_From_Pixels(16, 16, page.data(), page.size() * 4);
    ASSERT_GE(id, 0);
    // The entry covers the whole 16 by 16 texture, and its last field ties it to the texture id.
    // Corner coordinates 0 to 1 therefore span the full page.
    TPageEntry entry{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(id)};
    // Texels are tinted by the draw colour: white leaves them as they are.
    const std::string begin = "draw_set_colour(16777215); draw_set_alpha(1); draw_primitive_begin_texture(5, " + std::to_string(GR_TPage_Handle(&entry)) + ");";
    ASSERT_TRUE(h.Run(begin +
                          "draw_vertex_texture(0, 0, 0, 0); draw_vertex_texture(8, 0, 1, 0);"
                          "draw_vertex_texture(0, 8, 0, 1); draw_vertex_texture(8, 8, 1, 1); draw_primitive_end();",
                      true))
        << h.error;
    EXPECT_EQ(Pixel(4, 4), 0xFF0000FFu);
    ErrorQuitting = 0;
    // 5000 is neither a texture made here nor the handle of an entry, so the call is refused with
    // an error.
    h.Run("draw_primitive_begin_texture(4, 5000);", true);
    EXPECT_NE(h.error.find("Illegal texture supplied."), std::string::npos) << h.error;
    ErrorQuitting = 0;
    GR_Texture_Free_All();
}

}  // namespace
