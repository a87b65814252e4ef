/*
 * Follows an error from the call that raises it to the places it ends up: the error text, the
 * console streams, the dialog or a debugger, and the flags that end the game. Code_Error_Compile
 * keeps the first message of a compilation, while Code_Error_Report builds a head from the
 * services in g_CodeErrorServices, adds line and call stack when code is running, and then asks
 * for an answer through the dialog hook. These parts talk through globals, so the fixture resets
 * flags, hook and services around each test. Once ErrorQuitting is set, later reports stay silent.
 */
#include "Files/Code/Code_Error.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Code/Code_Class.h"
#include "Files/Code/VM.h"
#include "Files/Option/CommandLine.h"
#include "Files/Variable/Variable_Class.h"
#include "Files/Variable/Variable_Main.h"
#include "Shim/Win32/Shim_ErrorDialog.h"
#include "Shim/Win32/Win32Shim.h"
#include "support/ConsoleCapture.h"
#include "support/TestSupport.h"
#include "support/VMHarness.h"
#include "Win32/LarkspireM.h"

namespace {

// Points a standard stream's descriptor at a file while it lives.
class StreamToFile {
public:
    // Text still buffered is flushed first, or it would end up in the file. The descriptor is
    // replaced underneath the FILE, so writers need no change, and f can be closed at once because
    // dup2 made a second descriptor for the same file.
    StreamToFile(FILE* stream, std::string path) : m_stream(stream), m_path(std::move(path)) {
        std::fflush(m_stream);
        m_saved = dup(fileno(m_stream));
        FILE* f = std::fopen(m_path.c_str(), "w");
        dup2(fileno(f), fileno(m_stream));
        std::fclose(f);
    }
    // The flush has to come before the descriptor is put back, or buffered text meant for the file
    // would go to the real stream.
    ~StreamToFile() {
        std::fflush(m_stream);
        dup2(m_saved, fileno(m_stream));
        close(m_saved);
    }
    // A copy would restore and close the same saved descriptor a second time.
    StreamToFile(const StreamToFile&) = delete;
    StreamToFile& operator=(const StreamToFile&) = delete;
    // Can be called while the redirection is active; the flush brings the file up to date before
    // it is read.
    std::string Text() const {
        std::fflush(m_stream);
        return testsupport::ReadFile(m_path);
    }

private:
    FILE* m_stream;
    std::string m_path;
    // A duplicate of the original descriptor, owned by this object and closed after it is
    // restored.
    int m_saved;
};

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class CodeErrorTest : public ::testing::Test {
protected:
    // A CodeErrorFlag left set would make the next compile error look like a second one and be
    // dropped, and a left ErrorQuitting would silence reports.
    void SetUp() override {
        CodeErrorFlag = 0;
        ErrorQuitting = 0;
        ErrorOccurred = 0;
        g_ErrorDialogs = true;
        Shim_SetErrorDialogHook([this](const std::string& text, bool allowIgnore) {
            dialogs.push_back(text);
            ignoreOffered.push_back(allowIgnore);
            return answer;
        });
    }
    void TearDown() override {
        // The hook captures this fixture, so it has to be gone before the fixture is destroyed.
        Shim_SetErrorDialogHook(nullptr);
        g_CodeErrorServices = CodeErrorServices{};
        CodeErrorFlag = 0;
        ErrorQuitting = 0;
    }
    std::vector<std::string> dialogs;
    std::vector<bool> ignoreOffered;
    // What the hook returns as the user's choice: 1 aborts the game, 0 ignores the error. It has
    // an effect where ignoring is offered.
    int answer = 1;
};

TEST_F(CodeErrorTest, CompileErrorsNameTheLineAndColumnAndKeepTheFirst) {
    CCode program("x = 1;\r\n  y = ;\nz = 2;", false);
    // Offset 14 is the semicolon in the second line, which starts at 8, so the column is 14 - 8 +
    // 1 = 7. The "\r\n" before it counts as one line end.
    Code_Error_Compile(&program, 14, "Expression expected");
    ASSERT_NE(CodeErrorText, nullptr);
    EXPECT_STREQ(CodeErrorText, "Error in code at line 2:\n     y = ;\n\nat position 7: Expression expected");
    Code_Error_Compile(&program, 0, "second");
    EXPECT_NE(std::strstr(CodeErrorText, "Expression expected"), nullptr) << "the first error stays";

    // Clearing the flag is what allows a new message to replace the stored one.
    CodeErrorFlag = 0;
    CCode expression("1 +", true);
    Code_Error_Compile(&expression, 99, "Value expected");
    EXPECT_STREQ(CodeErrorText, "Error in expression: 1 +\n position 4: Value expected");
    CodeErrorFlag = 0;
    Code_Error_Compile(&program, -5, "m");
    EXPECT_STREQ(CodeErrorText, "Error in code at line 1:\n   x = 1;\r\n\nat position 1: m");
}

TEST_F(CodeErrorTest, ReportWithoutRunningCodeHasOnlyTheHead) {
    g_CodeErrorServices.eventName = [](int32_t, int32_t) -> const char* { return "Step Event"; };
    g_CodeErrorServices.objectName = [](int32_t) -> const char* { return "obj_player"; };
    // The action is counted from 0 here and from 1 in the report, so 1 is shown as action number
    // 2.
    g_CodeErrorServices.currentEvent = [](int32_t* type, int32_t* number, int32_t* object, int32_t* action) {
        *type = 3;
        *number = 0;
        *object = 4;
        *action = 1;
    };
    answer = 0;
    Code_Error_Report("something broke", 0);
    std::string rule(92, '#');
    EXPECT_EQ(std::string(LastErrorText),
              rule + "\nERROR in\naction number 2\nof Step Event\nfor object obj_player:\n\n\nsomething broke\n" + rule +
                  "\n");
    EXPECT_EQ(ErrorOccurred, 1);
    EXPECT_EQ(ErrorQuitting, 0) << "Ignore lets the game go on";
}

TEST_F(CodeErrorTest, TimeLinesAndShadersHaveTheirOwnHeads) {
    g_CodeErrorServices.timeLineName = [](int32_t) -> const char* { return "tl_intro"; };
    // Type 100000 selects the time line head, where the event number is the time step. No object
    // is set because that head doesn't name one.
    g_CodeErrorServices.currentEvent = [](int32_t* type, int32_t* number, int32_t*, int32_t* action) {
        *type = 100000;
        *number = 30;
        *action = 0;
    };
    answer = 0;
    Code_Error_Report("oops", 0);
    EXPECT_NE(std::string(LastErrorText).find("ERROR in\naction number 1\nat time step30\nof time line tl_intro:\n\n\noops"),
              std::string::npos);
    // Type -1 selects the shader head. It says FATAL ERROR even though the report is made with 0
    // as its fatal argument.
    g_CodeErrorServices.currentEvent = [](int32_t* type, int32_t*, int32_t*, int32_t*) { *type = -1; };
    g_CodeErrorServices.shaderInfo = [](const char** name, bool* fragment) {
        *name = "sh_glow";
        *fragment = true;
    };
    Code_Error_Report("bad token", 0);
    EXPECT_NE(std::string(LastErrorText)
                  .find("FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_glow\n\n\nbad token\n"),
              std::string::npos);
}

// The first fatal report sets ErrorQuitting, and the second finds it set: it neither opens a
// dialog nor writes the error to the console.
TEST_F(CodeErrorTest, FatalErrorsOfferOnlyAbortAndEndTheGameOnce) {
    testsupport::ConsoleCapture console;
    Code_Error_Report("first", 1);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_FALSE(ignoreOffered[0]);
    EXPECT_EQ(ErrorQuitting, 1);
    EXPECT_NE(console.text().find("ERROR!!! :: "), std::string::npos);
    console.clear();
    Code_Error_Report("second", 1);
    EXPECT_EQ(dialogs.size(), 1u) << "no dialog after the game was ended";
    EXPECT_EQ(console.text().find("ERROR!!!"), std::string::npos);
}

TEST_F(CodeErrorTest, AbortOnAllErrorsMakesEveryErrorFatal) {
    AbortOnAllErrors = 1;
    answer = 0;
    Code_Error_Report("minor", 0);
    // Put back before the first ASSERT, which leaves the function on failure and would carry the
    // setting into later tests.
    AbortOnAllErrors = 0;
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_FALSE(ignoreOffered[0]);
    EXPECT_EQ(ErrorQuitting, 1);
}

TEST_F(CodeErrorTest, WithoutDialogsErrorsAreOnlyLogged) {
    g_ErrorDialogs = false;
    Code_Error_Report("quiet", 0);
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(ErrorOccurred, 1);
    EXPECT_EQ(ErrorQuitting, 0);
}

// Without a display nobody can answer the dialog: errors are only logged, as
// with dialogs off, and only a fatal one ends the game.
TEST_F(CodeErrorTest, WithoutADisplayErrorsAreOnlyLoggedAndFatalOnesStillEnd) {
    // With the hook in place its answer would be used. Removing it lets the report reach the check
    // for a display.
    Shim_SetErrorDialogHook(nullptr);
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // A copy is kept because setenv may invalidate the pointer that getenv returned.
    const std::string savedDriver = driver ? driver : "";
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Runner_ResetExitCode();
    Code_Error_Report("minor", 0);
    EXPECT_EQ(ErrorOccurred, 1);
    EXPECT_EQ(ErrorQuitting, 0) << "a non-fatal error lets the game go on";
    // The ignored error leaves the exit code of a normal end, and just the fatal one changes it to
    // the error code.
    EXPECT_EQ(Runner_ExitCode(), kExitGameEnded);
    Code_Error_Report("major", 1);
    EXPECT_EQ(ErrorQuitting, 1);
    EXPECT_EQ(Runner_ExitCode(), kExitGameError);
    Runner_ResetExitCode();
    if (driver != nullptr) setenv("SDL_VIDEODRIVER", savedDriver.c_str(), 1);
    else unsetenv("SDL_VIDEODRIVER");
}

// As the executable runs: the report is on stderr while the dialog is open
// (and so survives a process ended meanwhile), once, never on stdout; the
// variables follow once per shown report, and not for errors after the end.
TEST_F(CodeErrorTest, TheTerminalGetsEachReportOnceBeforeTheDialog) {
    testsupport::TempDir dir;
    // One global variable is enough for the list to have content, so its heading can be counted on
    // stdout.
    GlobalVariables = new CVariableList();
    VMValue five{};
    Value_SetReal(&five, 5);
    GlobalVariables->Set(100000, -1, &five);
    g_ConsoleSinks.echoToStdout = g_ConsoleSinks.errorsToStderr = true;
    // Filled inside the hook, so it holds what stderr had at the moment the dialog was open.
    // Checking afterwards couldn't show that the report came first.
    std::vector<std::string> stderrAtDialog;
    {
        // The redirections end with this block. The hook refers to err, so no report may be made
        // between here and TearDown.
        StreamToFile out(stdout, dir.file("out.txt")), err(stderr, dir.file("err.txt"));
        // Ignores the error where that is allowed and aborts otherwise, so the first report goes
        // on and the second ends the game.
        Shim_SetErrorDialogHook([&](const std::string&, bool allowIgnore) {
            stderrAtDialog.push_back(err.Text());
            return allowIgnore ? 0 : 1;
        });
        Code_Error_Report("first failure", 0);
        Code_Error_Report("second failure", 1);
        Code_Error_Report("after the end", 0);
        // Echoing stops before the files are read, which keeps later console output out of the
        // texts compared below.
        g_ConsoleSinks.echoToStdout = g_ConsoleSinks.errorsToStderr = false;
        const std::string outText = out.Text(), errText = err.Text();
        ASSERT_EQ(stderrAtDialog.size(), 2u);
        EXPECT_NE(stderrAtDialog[0].find("first failure"), std::string::npos) << stderrAtDialog[0];
        EXPECT_NE(stderrAtDialog[1].find("second failure"), std::string::npos) << stderrAtDialog[1];
        EXPECT_EQ(Count(errText, "first failure"), 1u) << errText;
        EXPECT_EQ(Count(errText, "second failure"), 1u) << errText;
        EXPECT_EQ(errText.find("after the end"), std::string::npos) << errText;
        EXPECT_EQ(outText.find("failure"), std::string::npos) << "no second copy on stdout\n" << outText;
        // Two reports were shown, so the list appears twice; the report after the end adds no
        // third.
        EXPECT_EQ(Count(outText, "Global Variables : \n"), 2u) << outText;
    }
    delete GlobalVariables;
    GlobalVariables = nullptr;
    Runner_ResetExitCode();
}

// The dialog opens only after two pauses, each followed by a message pump.
TEST_F(CodeErrorTest, TheDialogWaitsAndPumpsTwiceBeforeOpening) {
    // The callbacks capture nothing and reach the local list through this static pointer.
    static std::vector<std::string>* steps;
    std::vector<std::string> seen;
    steps = &seen;
    // Messages left by earlier tests would otherwise be delivered by the first pump and add steps
    // of their own.
    Shim_FlushMessages();
    // Each pause posts one message, and the handler notes "pump" when it is delivered. The
    // recorded order therefore shows that a pump ran after each pause and not just at the end.
    ErrorForm_SetSleep([](uint32_t ms) {
        steps->push_back("sleep " + std::to_string(ms));
        Shim_PostMessage(0x400);  // seen only when the pump runs
    });
    Shim_SetMessageHandler([](const ShimMessage&) { steps->push_back("pump"); });
    Shim_SetErrorDialogHook([](const std::string&, bool) {
        steps->push_back("dialog");
        return 0;
    });
    Code_Error_Show("Something failed", 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"sleep 100", "pump", "sleep 100", "pump", "dialog"}));
    // Both callbacks write into seen, which is about to go out of scope, so they are removed
    // first.
    ErrorForm_SetSleep(nullptr);
    Shim_SetMessageHandler(nullptr);
}

TEST_F(CodeErrorTest, TheDialogTextBreaksLinesWithCrLfAndExpandsTabs) {
    // The text starts with a line of 43 underscores, three line feeds in a row shrink to two line
    // ends, and an existing "\r\n" isn't doubled. The result belongs to the caller.
    char* text = Code_Error_FormatForDialog("a\n\n\nb\r\nc\td");
    EXPECT_STREQ(text, ("\r\n" + std::string(43, '_') + "\r\na\r\n\r\nb\r\nc       d").c_str());
    MemoryManager::Free(text);
}

TEST_F(CodeErrorTest, AConnectedDebuggerTakesTheErrorInsteadOfTheDialog) {
    static std::vector<std::string> pending;
    pending.clear();
    g_CodeErrorServices.debuggerConnected = [] { return true; };
    g_CodeErrorServices.debuggerSetPendingError = [](const char* t) { pending.push_back(t ? "set" : "cleared"); };
    // The answer would abort if the dialog were asked, so an unset ErrorQuitting shows that the
    // debugger alone took the error. The pending error is set and then cleared again within the
    // report.
    answer = 1;
    Code_Error_Report("handled", 0);
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(pending, (std::vector<std::string>{"set", "cleared"}));
    EXPECT_EQ(ErrorQuitting, 0) << "a non-fatal error never aborts with a debugger";
}

// A run-time error inside code with debug pairs names its position and its callers.
TEST_F(CodeErrorTest, ReportsOfRunningCodeNameLinesAndTheCallStack) {
    testsupport::VMHarness vm;
    Shim_SetErrorDialogHook([this](const std::string& text, bool) {
        dialogs.push_back(text);
        return 1;
    });
    // The script fails at its second instruction (offset 4), on source line 2.
    static const char* scriptSource = "var a;\nb = a - \"s\";";
    static int32_t scriptPairs[] = {0, 0, 4, 8};
    static VMBuffer scriptDebug(reinterpret_cast<const uint8_t*>(scriptPairs), sizeof scriptPairs);
    vm.AddScript(0, "push.s \"s\"\nsub.s.s", "scr_fail");
    g_CodeErrorServices.currentEvent = [](int32_t* type, int32_t* number, int32_t* object, int32_t* action) {
        *type = 0;
        *number = 0;
        *object = 0;
        *action = 0;
    };
    CCode* script = nullptr;
    g_VMServices.scriptCode(0, &script);
    script->m_pDebugInfo = new VMBuffer(reinterpret_cast<const uint8_t*>(scriptPairs), sizeof scriptPairs);
    script->m_pSourceCopy = scriptSource;

    // The event code calls the script from its line 3, under a "#line" name that carries the action.
    const char* eventSource = "x\n#line zqk_Object_Create_7 1\nfoo();\nscr_fail();";
    // A single pair puts the whole event bytecode on the scr_fail line. The offset is computed
    // from the text, so it stays right when the source is edited.
    int32_t eventPairs[] = {0, int32_t(std::strstr(eventSource, "scr_fail") - eventSource)};
    VMBuffer eventDebug(reinterpret_cast<const uint8_t*>(eventPairs), sizeof eventPairs);
    testsupport::VMRun run = vm.Run("call.i 100000 0", nullptr, nullptr, &eventDebug, eventSource);
    std::string report = LastErrorText ? LastErrorText : "";
    EXPECT_NE(report.find("action number 7\n"), std::string::npos) << report;
    EXPECT_NE(report.find(" at scr_fail (line 2) - b = a - \"s\";\n"), std::string::npos) << report;
    EXPECT_NE(report.find("stack frame is\nscr_fail (line 2)\ncalled from - zqk_Object_Create_7 (line 2) - scr_fail();\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(run.exitCode, -1);
    (void)scriptDebug;
}

// The failing instruction and a caller's call can each end their line: the
// report names their own lines, not the line of the instruction after them.
TEST_F(CodeErrorTest, AnInstructionEndingItsLineIsReportedOnThatLine) {
    testsupport::VMHarness vm;
    Shim_SetErrorDialogHook([](const std::string&, bool) { return 1; });
    g_CodeErrorServices.currentEvent = [](int32_t* type, int32_t* number, int32_t* object, int32_t* action) {
        *type = *number = *object = *action = 0;
    };
    // The division (offset 8) ends line 1; line 2 starts at offset 12.
    static const char* scriptSource = "x = 1 / 0;\ny = 2;";
    static int32_t scriptPairs[] = {0, 0, 12, 11};
    vm.AddScript(0, "push.e 1\npush.e 0\ndiv.i.i\npopz.i\npush.e 2\npopz.i", "scr_div");
    CCode* script = nullptr;
    g_VMServices.scriptCode(0, &script);
    script->m_pDebugInfo = new VMBuffer(reinterpret_cast<const uint8_t*>(scriptPairs), sizeof scriptPairs);
    script->m_pSourceCopy = scriptSource;
    // The call (8 bytes) ends line 1 of the event; line 2 starts where it returns.
    const char* eventSource = "scr_div();\nz = 3;";
    // The caller's return offset is 8, exactly where the second pair begins. Looking that up
    // directly would name "z = 3;" and not the call.
    int32_t eventPairs[] = {0, 0, 8, 11};
    VMBuffer eventDebug(reinterpret_cast<const uint8_t*>(eventPairs), sizeof eventPairs);
    vm.Run("call.i 100000 0\npush.e 3\npopz.i", nullptr, nullptr, &eventDebug, eventSource);
    std::string report = LastErrorText ? LastErrorText : "";
    EXPECT_NE(report.find(" at scr_div (line 1) - x = 1 / 0;\n"), std::string::npos) << report;
    EXPECT_NE(report.find("called from - test (line 1) - scr_div();\n"), std::string::npos) << report;
}

TEST_F(CodeErrorTest, GeneratedCodeWithEmptyPairsHasNoLine) {
    testsupport::VMHarness vm;
    Shim_SetErrorDialogHook([](const std::string&, bool) { return 1; });
    // There is a debug buffer but no pair in it, so the source given to the run can't be matched
    // to an instruction. The report then shows line -1 and a placeholder for the source line.
    VMBuffer empty(nullptr, 0);
    vm.Run("push.e 1\npush.e 0\ndiv.i.i", nullptr, nullptr, &empty, "x = 1 / 0;");
    std::string report = LastErrorText ? LastErrorText : "";
    EXPECT_NE(report.find(" at test (line -1) - <unknown source line>\n"), std::string::npos) << report;
}

}  // namespace
