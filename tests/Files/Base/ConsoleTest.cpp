#include "Files/Base/Console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Shim/Win32/Win32Shim.h"
#include "support/TestSupport.h"

namespace {

std::vector<std::string> g_formLines;
std::vector<std::string> g_debuggerLines;

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_formLines.clear();
        g_debuggerLines.clear();
        g_ConsoleSinks = ConsoleSinks{};
    }
    void TearDown() override { g_ConsoleSinks = ConsoleSinks{}; }

    void LogDebugTo(const std::string& path) {
        g_ConsoleSinks.debugOutputFile = true;
        std::snprintf(g_ConsoleSinks.debugOutputName, sizeof g_ConsoleSinks.debugOutputName, "%s", path.c_str());
    }
    void LogOutputTo(const std::string& path) {
        g_ConsoleSinks.outputFile = true;
        std::snprintf(g_ConsoleSinks.outputName, sizeof g_ConsoleSinks.outputName, "%s", path.c_str());
    }
    void ListenOnFormAndDebugger() {
        g_ConsoleSinks.debugFormAddMessage = [](const char* t) { g_formLines.emplace_back(t); };
        g_ConsoleSinks.debuggerAppendOutput = [](const char* t) { g_debuggerLines.emplace_back(t); };
    }

    testsupport::TempDir dir;
};

TEST_F(ConsoleTest, LongLinesReachEverySinkCutTo4095Bytes) {
    LogDebugTo(dir.file("debug.log"));
    ListenOnFormAndDebugger();
    std::string longLine(5000, 'x');
    DebugConsole->Output("%s", longLine.c_str());
    std::string cut(4095, 'x');
    EXPECT_EQ(testsupport::ReadFile(dir.file("debug.log")), cut);
    ASSERT_EQ(g_formLines.size(), 1u);
    EXPECT_EQ(g_formLines[0], cut);
    ASSERT_EQ(g_debuggerLines.size(), 1u);
    EXPECT_EQ(g_debuggerLines[0], cut);
}

TEST_F(ConsoleTest, GameTextWithPercentSignsIsWrittenAsFormatted) {
    LogOutputTo(dir.file("out.log"));
    const char* gameText = "100% done %s %d %n\n";
    OutputConsole->Output("%s", gameText);
    Console_DebugOutput("%s", gameText);  // the debug console has no file here
    EXPECT_EQ(testsupport::ReadFile(dir.file("out.log")), gameText);
}

TEST_F(ConsoleTest, EachConsoleAppendsToItsOwnFile) {
    LogDebugTo(dir.file("debug.log"));
    LogOutputTo(dir.file("out.log"));
    testsupport::WriteFile(dir.file("debug.log"), "earlier run\n");
    DebugConsole->Output("step %d\n", 1);
    OutputConsole->Output("game %s\n", "text");
    Console_DebugOutput("step %d\n", 2);
    EXPECT_EQ(testsupport::ReadFile(dir.file("debug.log")), "earlier run\nstep 1\nstep 2\n");
    EXPECT_EQ(testsupport::ReadFile(dir.file("out.log")), "game text\n");
}

TEST_F(ConsoleTest, NullFormatWritesNothing) {
    LogDebugTo(dir.file("debug.log"));
    ListenOnFormAndDebugger();
    const char* none = nullptr;
    static_cast<TConsole*>(DebugConsole)->Output(none);
    EXPECT_FALSE(std::filesystem::exists(dir.file("debug.log")));
    EXPECT_TRUE(g_formLines.empty());
    EXPECT_TRUE(g_debuggerLines.empty());
}

TEST_F(ConsoleTest, AnUnopenableLogFileIsSkippedAndOtherSinksStillReceive) {
    LogDebugTo(dir.file("no/such/folder/debug.log"));
    ListenOnFormAndDebugger();
    DebugConsole->Output("still here\n");
    ASSERT_EQ(g_formLines.size(), 1u);
    EXPECT_EQ(g_formLines[0], "still here\n");
    EXPECT_EQ(g_debuggerLines.size(), 1u);
}

// A console that is not a TConsole, as the error collector is.
struct CollectingConsole : tagIConsole {
    std::string text;
    void Output(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        char buf[256];
        std::vsnprintf(buf, sizeof buf, format, args);
        va_end(args);
        text += buf;
    }
};

TEST_F(ConsoleTest, DebugOutputFollowsAReplacedDebugConsole) {
    CollectingConsole collector;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &collector;
    Console_DebugOutput("value %d%%\n", 5);
    DebugConsole = saved;
    EXPECT_EQ(collector.text, "value 5%\n");
}

TEST_F(ConsoleTest, ShowMessageUsesTheWindowCaptionAndTopmostStyle) {
    std::string text, caption;
    unsigned style = 0;
    Shim_SetMessageBoxHook([&](const std::string& t, const std::string& c, unsigned s) {
        text = t, caption = c, style = s;
        return SHIM_IDOK;
    });
    Shim_SetWindowCaption("My Game");
    EXPECT_EQ(ShowMessage("caf\xC3\xA9 100%"), SHIM_IDOK);
    Shim_SetMessageBoxHook(nullptr);
    Shim_SetWindowCaption("");
    EXPECT_EQ(text, "caf\xC3\xA9 100%");
    EXPECT_EQ(caption, "My Game");
    EXPECT_TRUE(style & SHIM_MB_TOPMOST);
}

}  // namespace
