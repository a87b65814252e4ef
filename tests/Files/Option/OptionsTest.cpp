/*
 * Checks how options.ini is located, read and applied to the same globals that the command line
 * sets, such as g_DebugMode and g_Trace. Most tests apply text held in memory; the loading tests
 * go through real files beside a game path. Log output is checked by pointing the console's debug
 * sink at a temporary file or by capturing it. CommandLine_Reset puts the shared flags back
 * between tests, and the sink is switched on again after it so that logging is surely on.
 */
#include <gtest/gtest.h>

#include <string>

#include "Files/Base/Console.h"
#include "Files/Base/IniFile.h"
#include "Files/Option/CommandLine.h"
#include "Platform/MemoryManager.h"
#include "support/ConsoleCapture.h"
#include "support/FileAreas.h"
#include "support/TestSupport.h"

namespace {

class OptionsApply : public ::testing::Test {
protected:
    void SetUp() override { CommandLine_Reset(); }
    void TearDown() override {
        CommandLine_Reset();
        // A test may have pointed this sink into its own temporary folder, so it is switched off
        // before later tests can write there.
        g_ConsoleSinks.debugOutputFile = false;
    }
    // The ini object is gone when this returns, so whatever the tests read afterwards, such as the
    // debugger address, must not point into it.
    void Apply(const char* text) {
        CIniFile ini;
        ini.OpenFromString(text);
        Options_Apply(&ini);
    }
};

TEST_F(OptionsApply, OrientationsAreAllowedUnlessZero) {
    struct Case {
        const char* text;
        bool landscape, landscapeFlipped, portrait, portraitFlipped;
    };
    // A missing key means allowed, any nonzero number does too, and text that is no number counts
    // as zero. Nothing is reset between rows, so each call must set all four flags afresh:
    // portrait is off after the second row and has to be on again in the third. Keys in another
    // section have no effect.
    const Case cases[] = {
        {"[DEFAULT]\n", true, true, true, true},
        {"[DEFAULT]\nOrientPortrait=0\n", true, true, false, true},
        {"[DEFAULT]\nOrientLandscape=0\nOrientLandscapeFlipped=0\nOrientPortraitFlipped=x\n", false, false, true,
         false},
        {"[DEFAULT]\nOrientPortrait=2\n", true, true, true, true},
        {"[OTHER]\nOrientPortrait=0\n", true, true, true, true},
    };
    for (const Case& c : cases) {
        Apply(c.text);
        EXPECT_EQ(g_OrientLandscape, c.landscape) << c.text;
        EXPECT_EQ(g_OrientLandscapeFlipped, c.landscapeFlipped) << c.text;
        EXPECT_EQ(g_OrientPortrait, c.portrait) << c.text;
        EXPECT_EQ(g_OrientPortraitFlipped, c.portraitFlipped) << c.text;
    }
}

TEST_F(OptionsApply, DebugTraceAndDebuggerKeys) {
    Apply("[DEFAULT]\nDebug=1\nTrace=1\nNewDebugger=1\n");
    EXPECT_TRUE(g_DebugMode);
    EXPECT_EQ(g_OverlayFlags, 2);
    EXPECT_TRUE(g_PhysicsReportAsserts);
    EXPECT_TRUE(g_Trace);
    EXPECT_TRUE(g_RemoteDebuggerWanted);
    // Applied without a reset, so a 0 must actively clear flags that the first text set.
    Apply("[DEFAULT]\nDebug=0\nTrace=0\nNewDebugger=0\n");
    EXPECT_FALSE(g_DebugMode);
    EXPECT_FALSE(g_Trace);
    EXPECT_FALSE(g_RemoteDebuggerWanted);
}

// The value is split at the colon into address and port. With port 6510 the debugger is wanted;
// without a port the address is still stored, but the port is 0 and the debugger is not wanted.
TEST_F(OptionsApply, DebugIpWithPortWantsTheDebugger) {
    testsupport::TempDir dir;
    std::string log = dir.file("debug.log");
    std::snprintf(g_ConsoleSinks.debugOutputName, sizeof g_ConsoleSinks.debugOutputName, "%s", log.c_str());
    g_ConsoleSinks.debugOutputFile = true;

    Apply("[DEFAULT]\ndebugIP=192.168.1.20:6510\n");
    EXPECT_STREQ(g_DebuggerAddress, "192.168.1.20");
    EXPECT_EQ(g_DebuggerPort, 6510);
    EXPECT_TRUE(g_RemoteDebuggerWanted);
    // Drops the results of the first address so that the second half starts afresh.
    CommandLine_Reset();
    g_ConsoleSinks.debugOutputFile = true;

    Apply("[DEFAULT]\ndebugIP=10.0.0.5\n");
    EXPECT_STREQ(g_DebuggerAddress, "10.0.0.5");
    EXPECT_EQ(g_DebuggerPort, 0);
    EXPECT_FALSE(g_RemoteDebuggerWanted);

    // Both calls write to the same log, so the second must append to it and not replace the first
    // line.
    EXPECT_EQ(testsupport::ReadFile(log), "debugIP=192.168.1.20 Port=6510\ndebugIP=10.0.0.5 Port=0\n");
}

TEST(OptionsPath, ReplacesTheFileNameBesideTheGame) {
    struct Case {
        const char* game;
        const char* path;
    };
    // The text after the last slash or backslash is replaced. That last separator comes out as a
    // forward slash, while earlier backslashes stay as they are. A bare file name gives a bare
    // options.ini.
    const Case cases[] = {
        {"/games/run/data.win", "/games/run/options.ini"},
        {"C:\\games\\data.win", "C:\\games/options.ini"},
        {"/games\\sub/x.win", "/games\\sub/options.ini"},
        {"data.win", "options.ini"},
    };
    for (const Case& c : cases) {
        char* path = Options_MakePath(c.game);
        EXPECT_STREQ(path, c.path) << c.game;
        // The path is allocated for the caller, who has to free it through MemoryManager.
        MemoryManager::Free(path);
    }
}

TEST(OptionsLoad, ReadsTheFileBesideTheGameOrLogsItsAbsence) {
    testsupport::TempDir dir;
    std::string log = dir.file("debug.log");
    std::snprintf(g_ConsoleSinks.debugOutputName, sizeof g_ConsoleSinks.debugOutputName, "%s", log.c_str());
    g_ConsoleSinks.debugOutputFile = true;
    CommandLine_Reset();
    g_ConsoleSinks.debugOutputFile = true;

    // Only the folder of this path matters; data.win itself is not created.
    std::string game = dir.file("data.win");
    EXPECT_EQ(Options_Load(game.c_str()), nullptr);
    std::string expected = "Checking if INIFile " + dir.file("options.ini") + " Exists\n!!!!No INI File " +
                           dir.file("options.ini") + "\n";
    // The whole log is compared, so any additional message during a failed load would break this
    // test.
    EXPECT_EQ(testsupport::ReadFile(log), expected);
    // This test has no fixture to tidy up, so it switches the sink off itself while the temporary
    // folder still exists.
    g_ConsoleSinks.debugOutputFile = false;
    CommandLine_Reset();
}

// At start-up the save area is not known yet (it follows the game's name):
// reading the options file beside the game applies it and says nothing of
// saves, which a read is not.
TEST(OptionsLoad, ReadingTheFileAppliesItWithoutTalkOfSaves) {
    testsupport::FileAreas areas;
    // Recreates the start-up state, in which no save folder has been set.
    LoadSave_SetSaveDirectory(nullptr);
    areas.PutGame("options.ini", "[DEFAULT]\nTrace=1\nOrientPortrait=0\n");
    CommandLine_Reset();
    {
        // The capture has its own scope so that it begins just before the load and ends before the
        // final reset.
        testsupport::DebugConsoleCapture log;
        EXPECT_NE(Options_Load((areas.game + "data.win").c_str()), nullptr);
        EXPECT_TRUE(g_Trace);
        EXPECT_FALSE(g_OrientPortrait);
        EXPECT_NE(log.out.find("Checking if INIFile " + areas.game + "options.ini Exists\n"), std::string::npos)
            << log.out;
        EXPECT_EQ(log.out.find("not allowing save"), std::string::npos) << log.out;
    }
    CommandLine_Reset();
}

}  // namespace
