// The text and font built-ins as game code calls them: their reports and
// failure values, and the text form of numbers in measuring.
#include <gtest/gtest.h>

#include <string>

#include "Files/Font/Font_Main.h"
#include "Files/Function/Function_Text.h"
#include "Files/Graphics/Graphics_Text.h"
#include "Files/Platform/EmbeddedFont.h"
#include "Files/Sprite/Sprite_Main.h"
#include "support/ScriptHarness.h"

namespace {

// Evaluates font and text built-ins as script expressions and compares the returned value, the
// error text and the global text state. Fonts, sprites, the current font and the alignments are
// all global, so the fixture starts with no font set and puts the state back afterwards. The one
// sprite has no frames, which is enough here because sprite fonts are checked by id, name and
// report. Measuring tests run without a font and so rest on the built-in glyph table.
class TextFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        Font_Init();
        Sprite_AddNew();  // sprite 0, without frames
        GR_Set_Font(-1);
    }
    void TearDown() override {
        Font_Init();
        Sprite_Clear();
        GR_Font_Release();
        // The alignments outlive a test, and the measuring test leaves the vertical one at 2.
        GR_Set_HAlign(0);
        GR_Set_VAlign(0);
    }
    testsupport::ScriptHarness h{{InitTextFunctions, InitFontResourceFunctions}};
};

TEST_F(TextFunctions, FontRoutinesReportMissingFontsAndSprites) {
    // Font 0 must exist for the cases below: with a valid font and sprite 999, only the sprite can
    // be at fault.
    ASSERT_EQ(h.Eval("font_add_sprite_ext(0, \"ab\", true, 1)", true).real(), 0);
    // Each replace case has one bad index, either the font or the sprite, so the report shows
    // which check refused the call.
    const struct {
        const char* call;
        const char* report;
    } cases[] = {
        {"font_replace_sprite(0, 999, 32, 1, 0)", "Trying to replace font from non-existing sprite."},
        {"font_replace_sprite_ext(0, 999, \"a\", 1, 0)", "Trying to replace font from non-existing sprite."},
        {"font_replace_sprite(5, 0, 32, 1, 0)", "Trying to replace non-existing font."},
        {"font_replace(5, \"a.ttf\", 10, 0, 0, 32, 127)", "Trying to replace non-existing font."},
        {"font_add_sprite(999, 32, 1, 0)", "Trying to create font from non-existing sprite."},
        {"font_add_sprite_ext(999, \"a\", 1, 0)", "Trying to create font from non-existing sprite."},
        {"font_delete(7)", "Trying to delete non-existing font."},
    };
    for (const auto& c : cases) {
        h.error.clear();
        const testsupport::HeldValue r = h.Eval(c.call, true);
        EXPECT_EQ(r.real(), 0) << c.call;
        EXPECT_EQ(h.error, c.report) << c.call;
        // These reports are not fatal; the call just returns 0.
        EXPECT_FALSE(h.fatal) << c.call;
    }
    EXPECT_EQ(Font_Count(), 1);  // nothing was added by the refused calls
}

TEST_F(TextFunctions, FontQueriesOfMissingFonts) {
    h.error.clear();
    // Queries about a missing font answer with a failure value of their own kind and report
    // nothing, unlike the routines that change fonts.
    EXPECT_EQ(h.Eval("font_get_fontname(42)", true).text(), "");
    EXPECT_EQ(h.Eval("font_get_size(42)", true).real(), -1);
    EXPECT_EQ(h.Eval("font_get_first(-1)", true).real(), -1);
    EXPECT_EQ(h.Eval("font_get_name(42)", true).text(), "<undefined>");
    EXPECT_EQ(h.Eval("font_exists(42)", true).real(), 0);
    EXPECT_TRUE(h.error.empty()) << h.error;
    const int f = int(h.Eval("font_add_sprite_ext(0, \"\", false, 0)", true).real());
    // The default name ends in the font's id, so font 0 is called "__newfont0".
    EXPECT_EQ(h.Eval("font_name(" + std::to_string(f) + ")", false).text(), "__newfont" + std::to_string(f));
    EXPECT_EQ(h.Eval("font_delete(" + std::to_string(f) + ")", true).real(), 1);
}

// With no font set, text measures by the built-in font's glyph widths and
// its tallest glyph.
TEST_F(TextFunctions, WithoutAFontTextMeasuresByTheBuiltInGlyphs) {
    ASSERT_EQ(GR_Get_Font(), -1);
    // Widths add up glyph by glyph: "A a" is 11 + 7 + 9 = 27. A # starts a new line, so "A#a" is
    // two lines of 14, 28 high.
    const struct {
        const char* call;
        double value;
    } rows[] = {
        {"string_width(\"A\")", 11},      {"string_width(\"a\")", 9},   {"string_width(\" \")", 7},
        {"string_width(\"0@\")", 11 + 13}, {"string_width(\"A a\")", 27}, {"string_height(\"A\")", 14},
        {"string_height(\"A#a\")", 28},
    };
    for (const auto& r : rows) EXPECT_EQ(h.Eval(r.call, true).real(), r.value) << r.call;
}

TEST_F(TextFunctions, MeasuringTakesNumbersInTheirTextForm) {
    // The table holds four numbers for each glyph and the third is the advance; the glyph three
    // places after the first is read at 3 * 4 + 2 = 14.
    auto advance = [](char c) { return double(EmbeddedFont_Metrics()[(c - EMBEDDED_FONT_FIRST) * 4 + 2]); };
    EXPECT_EQ(h.Eval("string_width(3)", true).real(), advance('3'));
    // A fraction is written with two decimals, so 2.5 measures as "2.50", while the whole number 3
    // measures as "3".
    EXPECT_EQ(h.Eval("string_width(2.5)", true).real(), advance('2') + advance('.') + advance('5') + advance('0'));
    EXPECT_EQ(h.Eval("string_height(\"\")", true).real(), 0);
    // Three lines have two gaps of 20 between them, plus the height of one line, 14, for the last.
    EXPECT_EQ(h.Eval("string_height_ext(\"a#b#c\", 20, -1)", false).real(), 14 + 40);
    // A wrap width of 1000 is far more than the text needs, so it stays on one line and measures
    // as plain string_width does.
    EXPECT_EQ(h.Eval("string_width_ext(\"ab ab\", -1, 1000)", true).real(), h.Eval("string_width(\"ab ab\")", true).real());
    EXPECT_EQ(h.Eval("draw_set_halign(3)", true).real(), 0);
    // The value 3 must not be stored as an alignment.
    EXPECT_EQ(GR_Get_HAlign(), 0);
    h.Eval("draw_set_valign(fa_bottom)", true);
    EXPECT_EQ(GR_Get_VAlign(), 2);
    h.Eval("draw_set_font(-5)", true);
    // The negative index -5 reads back as -1, no font.
    EXPECT_EQ(GR_Get_Font(), -1);
}

}  // namespace
