// Breaking text into lines, measuring it and the text form of numbers, with
// the default font's own metrics.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Files/Code/Value.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Function/Function_Text.h"
#include "Files/Graphics/Graphics_Text.h"
#include "Files/Platform/EmbeddedFont.h"

namespace {

int Advance(char c) { return EmbeddedFont_Metrics()[(c - EMBEDDED_FONT_FIRST) * 4 + 2]; }
int Width(const char* s) {
    int w = 0;
    for (; *s; ++s) w += Advance(*s);
    return w;
}
constexpr int kLine = 14;  // the default font's line height

class TextLayout : public ::testing::Test {
protected:
    void SetUp() override { GR_Set_Font(-1); }
    void TearDown() override { GR_Font_Release(); }
    static std::vector<std::string> Lines(const char* text, int wrap) {
        std::string copy(text);
        TextLines lines;
        GR_Text_Split(copy.data(), wrap, &lines);
        std::vector<std::string> out;
        for (int i = 0; i < lines.Count(); ++i) {
            std::string s;
            for (const uint16_t* p = lines.Line(i); *p; ++p) s.push_back(char(*p));
            out.push_back(s);
        }
        return out;
    }
};

TEST_F(TextLayout, HashSignsAndLineBreaks) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Lines("ab#cd", -1), (V{"ab", "cd"}));
    EXPECT_EQ(Lines("ab\\#cd", -1), (V{"ab#cd"}));
    // Without wrapping a line feed breaks, and CR LF leaves an empty line between.
    EXPECT_EQ(Lines("ab\ncd", -1), (V{"ab", "cd"}));
    EXPECT_EQ(Lines("ab\r\ncd", -1), (V{"ab", "", "cd"}));
    // With wrapping only the carriage return (a hash sign) breaks.
    EXPECT_EQ(Lines("ab\ncd", 1000), (V{"ab\ncd"}));
    EXPECT_EQ(Lines("ab#cd", 1000), (V{"ab", "cd"}));
    EXPECT_TRUE(Lines("", -1).empty());
}

// A line break at the start of a line makes an empty line, which takes its
// line step, with a wrap width as without; only a line of nothing but
// spaces is left out when wrapping.
TEST_F(TextLayout, ALineBreakAtALineStartMakesAnEmptyLine) {
    using V = std::vector<std::string>;
    const struct {
        const char* text;
        V lines;
    } rows[] = {
        {"a##b", {"a", "", "b"}},
        {"#a", {"", "a"}},
        {"##", {"", ""}},
        {"a#", {"a"}},
        {"  #a", {"  ", "a"}},
    };
    for (const auto& r : rows) {
        for (int wrap : {-1, 1000}) {
            SCOPED_TRACE(std::string(r.text) + " wrapped at " + std::to_string(wrap));
            EXPECT_EQ(Lines(r.text, wrap), r.lines);
            EXPECT_EQ(GR_String_Height(r.text, -1, wrap), kLine * int(r.lines.size()));
        }
    }
    EXPECT_EQ(Lines("AA      ", Width("AA ")), (V{"AA"})) << "a wrapped line of only spaces";
}

// A wrap that falls on the spaces before a line break ends the line there:
// the break makes no second, empty line, so the text has as many lines as
// it has unwrapped. A break after that break still makes its empty line.
TEST_F(TextLayout, AWrapOnTheSpaceBeforeALineBreakMakesNoEmptyLine) {
    using V = std::vector<std::string>;
    const int hw = Width("hello world");
    const struct {
        const char* text;
        int wrap;
        V lines;
        int unwrapped;  // line count without wrapping
    } rows[] = {
        {"hello world #next", hw, {"hello world", "next"}, 2},
        {"hello world ##next", hw, {"hello world", "", "next"}, 3},
        {"hello world   #next", hw, {"hello world", "next"}, 2},
        {"hello world   ##next", hw, {"hello world", "", "next"}, 3},
        // A word too long for the line ends at its space just the same.
        {"AAAAAAAA #B", 30, {"AAAAAAAA", "B"}, 2},
        {"AAAAAAAA ##B", 30, {"AAAAAAAA", "", "B"}, 3},
        // A wrap before a word, and a break with no wrap before it, as they were.
        {"hello world next", hw, {"hello world", "next"}, 1},
        {"hello #next", hw, {"hello ", "next"}, 2},
        {"hello ##next", hw, {"hello ", "", "next"}, 3},
        {"hello world \\#next", hw, {"hello world", "#next"}, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(Lines(r.text, r.wrap), r.lines);
        EXPECT_EQ(GR_String_Height(r.text, -1, r.wrap), kLine * int(r.lines.size()));
        EXPECT_EQ(GR_String_Height(r.text, 20, r.wrap), kLine + 20 * (int(r.lines.size()) - 1));
        EXPECT_EQ(int(Lines(r.text, -1).size()), r.unwrapped);
    }
    EXPECT_EQ(GR_String_Width("hello world #next", hw), hw);
}

TEST_F(TextLayout, WrappingByWholeWords) {
    using V = std::vector<std::string>;
    const int two = Width("AA AA");
    EXPECT_EQ(Lines("AA AA AA", two), (V{"AA AA", "AA"}));
    // A line that fills the width exactly keeps its last character.
    EXPECT_EQ(Lines("AA A", Width("AA A")), (V{"AA A"}));
    EXPECT_EQ(Lines("AA A", Width("AA A") - 1), (V{"AA", "A"}));
    // A word longer than the line stands alone and overflows.
    EXPECT_EQ(Lines("A AAAAAA A", Width("AA")), (V{"A", "AAAAAA", "A"}));
    // It runs on to the next space or the end, through a line break in its way.
    EXPECT_EQ(Lines("AAAAAAAA#BB", 30), (V{"AAAAAAAA\rBB"}));
    EXPECT_EQ(Lines("A AAAAAAAA#BB C", 30), (V{"A", "AAAAAAAA\rBB", "C"}));
    EXPECT_EQ(GR_String_Height("AAAAAAAA#BB", -1, 30), kLine);
    EXPECT_EQ(GR_String_Width("AAAAAAAA#BB", 30), Width("AAAAAAAABB")) << "the break itself measures nothing";
    // A break before the line overflows still ends it.
    EXPECT_EQ(Lines("AA#AAAAAAAA", 30), (V{"AA", "AAAAAAAA"}));
    // Trailing spaces before a break go; leading spaces of the next line stay.
    EXPECT_EQ(Lines("AA   AA", Width("AA ")), (V{"AA", "  AA"}));
    // The text ends at a line whose first character alone is wider than the width.
    EXPECT_EQ(Lines("i W i", Advance('W') - 2), (V{"i"}));
}

TEST_F(TextLayout, MeasuresByTheWidestLineAndTheLineHeight) {
    EXPECT_EQ(GR_String_Width("AB#ABC", -1), Width("ABC"));
    EXPECT_EQ(GR_String_Width("", -1), 0);
    EXPECT_EQ(GR_String_Height("", -1, -1), 0);
    EXPECT_EQ(GR_String_Height("A", -1, -1), kLine);
    EXPECT_EQ(GR_String_Height("A#B", -1, -1), 2 * kLine);
    EXPECT_EQ(GR_String_Height("A#B#C", 20, -1), kLine + 40);
    // Wrapped at 100: no line is wider unless a single word is.
    const char* words = "to be or not to be that is the question";
    EXPECT_LE(GR_String_Width(words, 100), 100);
    EXPECT_GT(GR_String_Height(words, -1, 100), kLine);
    // Characters the font lacks measure nothing.
    EXPECT_EQ(GR_String_Width("A\xE2\x82\xAC", -1), Width("A"));
}

TEST_F(TextLayout, FontAndAlignmentSetters) {
    GR_Set_Font(-5);
    EXPECT_EQ(GR_Get_Font(), -1);
    GR_Set_HAlign(3);
    EXPECT_EQ(GR_Get_HAlign(), 0);
    GR_Set_VAlign(2);
    EXPECT_EQ(GR_Get_VAlign(), 2);
    GR_Set_VAlign(0);
    EXPECT_STREQ(GR_Text_Select_Font()->GetFontName(), "debug");
    EXPECT_EQ(GR_Text_Select_Font()->GetSize(), 10);
}

TEST(FormatValueForText, NumbersAsTheDrawingRoutinesShowThem) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{3, "3"},       {2.5, "2.50"},    {0.1, "0.10"}, {1.00000001, "1"},
                 {3.999, "4.00"}, {1e10, "10000000000.00"}, {-7, "-7"}, {-0.5, "-0.50"}};
    for (const auto& c : cases) {
        VMValue v{};
        Value_SetReal(&v, c.value);
        char buffer[1024];
        FormatValueForText(&v, sizeof buffer, buffer);
        EXPECT_STREQ(buffer, c.text) << c.value;
    }
}

}  // namespace
