// The highscore table and the highscore and splash settings as game code
// reaches them.
#include "Files/Function/Function_Highscore.h"

#include <gtest/gtest.h>

#include <string>

#include "Files/IO/IO_Main.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Score.h"
#include "support/ConsoleCapture.h"
#include "support/ScriptHarness.h"

using testsupport::ScriptHarness;

namespace {

// Runs the highscore and splash script functions through a script harness and checks the results
// through the C++ side: the score table, the two settings structs, the held keys and the console
// text. SetUp brings up input and scores, then points DebugConsole at m_capture. TearDown hands
// the old console back before the fixture and its capture object go away, and sets the empty name
// to "<nobody>" again because one test changes it and another expects that default.
class HighscoreFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        IO_Init();
        IO_StartStep();
        Score_Init();
        m_console = DebugConsole;
        DebugConsole = &m_capture;
    }
    void TearDown() override {
        DebugConsole = m_console;
        Score_SetEmptyName("<nobody>");
        Score_Free();
        IO_Shutdown();
    }
    double Eval(const std::string& expression) { return h.Eval(expression, true).real(); }
    std::string Text(const std::string& expression) { return h.Eval(expression, true).text(); }
    // The table as "name score" lines, best first.
    std::string Table() {
        std::string out;
        // Places count from 1, so the loop runs up to and including SCORE_ENTRIES. Both columns
        // are read through script calls rather than Score_GetName, which puts the script functions
        // under test as well.
        for (int i = 1; i <= SCORE_ENTRIES; ++i)
            out += Text("highscore_name(" + std::to_string(i) + ")") + " " +
                   std::to_string(int(Eval("highscore_value(" + std::to_string(i) + ")"))) + "\n";
        return out;
    }
    ScriptHarness h{{InitHighscoreFunctions}};
    testsupport::CaptureConsole m_capture;
    tagIConsole* m_console = nullptr;
};

// Scores become whole numbers before they are ranked: 90.4 is stored as 90 and ties with b and x,
// while 95.5 is stored as 96. Ties keep the order of adding, hence b, c, x.
TEST_F(HighscoreFunctions, AddingPutsEqualScoresBelowAndAZeroScoreNowhere) {
    ASSERT_TRUE(h.Run("highscore_add(\"y\", 0);", true));
    EXPECT_EQ(Text("highscore_name(1)"), "<nobody>");
    ASSERT_TRUE(h.Run("highscore_add(\"a\", 100); highscore_add(\"b\", 90); highscore_add(\"c\", 90.4);"
                      "highscore_add(\"x\", 90); highscore_add(\"d\", 95.5);",
                      true));
    EXPECT_EQ(Table(),
              "a 100\nd 96\nb 90\nc 90\nx 90\n<nobody> 0\n<nobody> 0\n<nobody> 0\n<nobody> 0\n<nobody> 0\n");
    // Places outside the table read as an empty place.
    EXPECT_EQ(Eval("highscore_value(0)"), 0);
    EXPECT_EQ(Text("highscore_name(11)"), "");
    // The kind is checked besides the text, so a place past the end must give a real string value
    // that is empty.
    EXPECT_EQ(h.Eval("highscore_name(11)", true).kind(), uint32_t(VALUE_STRING));
    EXPECT_TRUE(Score_Changed());
}

TEST_F(HighscoreFunctions, TheEmptyNameComesFromTheStrings) {
    // The new strings are set before highscore_clear, which fills the places with the empty name
    // current at that moment. The entry "a" disappears with the rest.
    ASSERT_TRUE(h.Run("highscore_add(\"a\", 10); highscore_set_strings(\"Best\", \"---\", \"Esc\"); highscore_clear();",
                      true));
    for (int i = 1; i <= SCORE_ENTRIES; ++i) EXPECT_STREQ(Score_GetName(i), "---") << i;
    EXPECT_EQ(Highscore_Settings().caption, "Best");
    EXPECT_EQ(Highscore_Settings().closingHint, "Esc");
    // A text that is not a string leaves the setting empty.
    ASSERT_TRUE(h.Run("highscore_set_strings(1, 2, \"x\"); highscore_clear();", true));
    EXPECT_EQ(Highscore_Settings().caption, "");
    EXPECT_STREQ(Score_GetName(1), "");
}

TEST_F(HighscoreFunctions, AddCurrentUsesTheScoreVariableAndClearsInput) {
    // g_Run_Score is a global that outlives the test, so its value is put back once the script has
    // run.
    const int32_t saved = g_Run_Score;
    g_Run_Score = 250;
    IO_OnKeyDown(65, false);
    IO_StartStep();
    // The key must be held here, or the final check that it is up would pass without the call
    // having cleared anything.
    ASSERT_TRUE(IO_KeyDown(65));
    ASSERT_TRUE(h.Run("highscore_add_current();", true));
    g_Run_Score = saved;
    EXPECT_STREQ(Score_GetName(1), "DEFAULT");
    EXPECT_EQ(Score_GetValue(1), 250);
    EXPECT_FALSE(IO_KeyDown(65));
}

TEST_F(HighscoreFunctions, WindowSettingsAreKept) {
    // A reference to the live settings: the checks below see each script call's effect without
    // fetching the struct again.
    const HighscoreSettings& s = Highscore_Settings();
    EXPECT_EQ(s.background, -1);
    EXPECT_EQ(s.backgroundColour, 0xF0FBFF);
    EXPECT_EQ(s.newColour, 0x0000FF);
    EXPECT_EQ(s.fontName, "Times New Roman");
    EXPECT_TRUE(s.border);
    ASSERT_TRUE(h.Run("highscore_set_colors(c_black, c_white, c_red); highscore_set_background(3);"
                      "highscore_set_border(0.4); highscore_set_font(\"Serif\", 14.5, 1);",
                      true));
    // Colours hold red in the lowest byte, so c_red is 0x0000FF and c_blue further down is
    // 0xFF0000.
    EXPECT_EQ(s.backgroundColour, 0);
    EXPECT_EQ(s.newColour, 0xFFFFFF);
    EXPECT_EQ(s.otherColour, 0x0000FF);
    EXPECT_EQ(s.background, 3);
    EXPECT_FALSE(s.border);
    EXPECT_EQ(s.fontName, "Serif");
    EXPECT_EQ(s.fontSize, 14);
    // An exact match: highscore_set_font keeps its values and still logs this notice, and the
    // other three setters log nothing.
    EXPECT_EQ(m_capture.out, "Function F_HighscoreSetFont has no implementation.\n\n");

    IO_OnKeyDown(65, false);
    IO_StartStep();
    // The highscore_add after the show call proves that the script goes on without waiting for a
    // window. The arguments from the second on replace the background, border, colours and font
    // set above.
    ASSERT_TRUE(h.Run("highscore_show_ext(500, 2, 1, c_green, c_blue, \"Mono\", 9); highscore_add(\"z\", 1);", true));
    EXPECT_EQ(s.background, 2);
    EXPECT_TRUE(s.border);
    EXPECT_EQ(s.newColour, 0x008000);
    EXPECT_EQ(s.otherColour, 0xFF0000);
    EXPECT_EQ(s.fontName, "Mono");
    EXPECT_EQ(s.fontSize, 9);
    EXPECT_FALSE(IO_KeyDown(65));
    EXPECT_EQ(h.reports, 0);
}

TEST_F(HighscoreFunctions, SplashSettingsAndScreensThatShowNothing) {
    const SplashSettings& s = Splash_Settings();
    EXPECT_FALSE(s.fullscreen);
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.scale, -1.0);
    // Each row pairs a script call with the member it must change, so one loop can check flags of
    // different names through a pointer to member.
    struct Case {
        const char* call;
        bool SplashSettings::*flag;
        bool expected;
    } flags[] = {
        {"splash_set_fullscreen(0.5)", &SplashSettings::fullscreen, false},
        {"splash_set_fullscreen(0.6)", &SplashSettings::fullscreen, true},
        {"splash_set_adapt(0)", &SplashSettings::adapt, false},
        {"splash_set_border(0.5)", &SplashSettings::border, false},
        {"splash_set_top(-2)", &SplashSettings::top, false},
        {"splash_set_main(1.5)", &SplashSettings::mainWindow, true},
        {"splash_set_cursor(0.2)", &SplashSettings::cursor, false},
        {"splash_set_interrupt(0)", &SplashSettings::interrupt, false},
        {"splash_set_stop_key(0)", &SplashSettings::stopKey, false},
        {"splash_set_stop_mouse(2)", &SplashSettings::stopMouse, true},
    };
    // A number counts as true only above 0.5: 0.5 and -2 give false, 0.6 and 1.5 give true.
    for (const Case& c : flags) {
        ASSERT_TRUE(h.Run(std::string(c.call) + ";", true)) << c.call;
        EXPECT_EQ(s.*c.flag, c.expected) << c.call;
    }
    ASSERT_TRUE(h.Run("splash_set_size(800.5, 600); splash_set_scale(0.25); splash_set_color(c_red);"
                      "splash_set_caption(\"Intro\");",
                      true));
    EXPECT_EQ(s.width, 800);
    EXPECT_EQ(s.height, 600);
    EXPECT_EQ(s.scale, 0.25);
    EXPECT_EQ(s.colour, 0x0000FF);
    EXPECT_EQ(s.caption, "Intro");

    // Nothing is shown, nothing blocks and nothing is reported; the console says why.
    m_capture.out.clear();
    ASSERT_TRUE(h.Run("show_image(\"title.png\", 1, 3000); splash_show_video(\"intro.mpg\", 1);"
                      "show_text(\"readme.txt\", 0, c_blue, 100);",
                      true));
    EXPECT_EQ(h.reports, 0);
    // The rows above left fullscreen true, so false here shows that the show calls write their own
    // arguments into the shared settings.
    EXPECT_FALSE(s.fullscreen);
    EXPECT_TRUE(s.mainWindow);
    EXPECT_EQ(s.colour, 0xFF0000);
    EXPECT_NE(m_capture.out.find("title.png"), std::string::npos) << m_capture.out;
    EXPECT_NE(m_capture.out.find("intro.mpg"), std::string::npos) << m_capture.out;
    // The arguments 1 and 0 flip both flags from the values just checked, fullscreen to true and
    // mainWindow to false.
    ASSERT_TRUE(h.Run("show_video(\"v.mpg\", 1, 0);", true));
    EXPECT_TRUE(s.fullscreen);
    EXPECT_FALSE(s.mainWindow);
}

}  // namespace
