/*
 * Checks two start-up steps: the debug server decision, run through a table of inputs, and the
 * registration of the built-in families, whose console output is captured in a temporary log and
 * compared whole.
 */
#include "Larkspire.h"

#include <gtest/gtest.h>

#include <string>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Function.h"
#include "Files/IO/Gamepad.h"
#include "Files/Run/Win32/Run_WindowM.h"
#include "support/TestSupport.h"

namespace {

TEST(DebugServer, StartsOnlyForDebugPackagesAndDefersToTheDebugWindows) {
    struct Case {
        int debugByte;
        bool debugMode;
        bool wantedBefore;
        bool starts;
        bool wantedAfter;
    };
    // With byte 0 the server starts unless debugMode is set while wanted is false; 1 and 255 never
    // start it. A start also leaves wanted true, as {0, false, false} shows.
    const Case cases[] = {
        {1, false, false, false, false}, {1, false, true, false, true},  {1, true, true, false, true},
        {0, false, false, true, true},   {0, false, true, true, true},   {0, true, false, false, false},
        {0, true, true, true, true},     {255, false, false, false, false},
    };
    for (const Case& c : cases) {
        // The call writes through this pointer, so each row gets its own copy.
        bool wanted = c.wantedBefore;
        EXPECT_EQ(Runner_WantsDebugServer(c.debugByte, c.debugMode, &wanted), c.starts)
            << c.debugByte << " " << c.debugMode << " " << c.wantedBefore;
        EXPECT_EQ(wanted, c.wantedAfter) << c.debugByte << " " << c.debugMode << " " << c.wantedBefore;
    }
}

TEST(BuiltinFamilies, LabelsFormOneLineInRegistrationOrder) {
    testsupport::TempDir dir;
    std::string log = dir.file("debug.log");
    std::snprintf(g_ConsoleSinks.debugOutputName, sizeof g_ConsoleSinks.debugOutputName, "%s", log.c_str());
    g_ConsoleSinks.debugOutputFile = true;
    RegisterBuiltinFamilies();
    // Switched off before the teardown, so the log holds registration output only.
    g_ConsoleSinks.debugOutputFile = false;
    Gamepad_Shutdown();
    Code_Function_Free();
    Window_Destroy();  // the dialog family names the window
    // The gamepad family makes its four pads, each saying so on its own line.
    std::string text = testsupport::ReadFile(log);
    int pads = 0;
    // Erases through the newline: a match at 10 with its newline at 50 drops 41 characters,
    // rejoining the label line around it.
    for (size_t at; (at = text.find("GAMEPAD: 4 axis values (last) at 0x")) != std::string::npos; ++pads)
        text.erase(at, text.find('\n', at) + 1 - at);
    EXPECT_EQ(pads, 4);
    // The push family announces itself in the same run of labels.
    EXPECT_EQ(text,
              "HighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle..Misc..DS..Sound.."
              "Physics..Gamepad..Buffers..Networking..Shaders..InitPushFunctions...Ulox..Fini\n");
}

}  // namespace
