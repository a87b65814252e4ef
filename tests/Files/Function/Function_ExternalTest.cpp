// The external-call routines from game code: define forms with their
// checks and messages, calls with every argument mix, freeing, and the
// family's absence when Steam is wanted.
#include <gtest/gtest.h>

#include <string>

#include "Files/Function/Function_External.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Support/Support_DLL.h"
#include "support/ScriptFixture.h"
#include "support/ExtTestLib.h"
#include "support/TestSupport.h"

namespace {

// Script programs define and call functions of a small test library that is copied into a
// temporary game directory for each test. R runs a program and gives the text form of its variable
// r, with strings in quotes; Reported does the same and also hands back the error message. Loaded
// libraries, the function table, the game directory and the Steam flag are global, so TearDown
// resets them for the next test.
class ExternalTest : public testsupport::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        InitExternalFunctions();
        // Copied into a string before the directory is changed, so TearDown can restore it.
        m_oldGame = LoadSave_GetGameDirectory();
        // The file on disk ends in .so while most programs ask for exttest.dll, so these tests
        // also depend on the library name being translated.
        testsupport::WriteFile(m_dir.file("exttest.so"), testsupport::ReadFile(LARKSPIRE_EXTTEST_LIB));
        LoadSave_SetGameDirectory((m_dir.path() + "/").c_str());
    }
    void TearDown() override {
        DLL_FreeAll();
        // The table is emptied so that indices start again: the first define of a test is expected
        // to return 0.
        DLLFunctionArray_SetLength(0);
        LoadSave_SetGameDirectory(m_oldGame.c_str());
        // If the flag stayed set, the next SetUp would register no external functions and its
        // programs could not run.
        g_SteamWanted = false;
        ScriptFixture::TearDown();
    }
    // r after the program, and the message it reported ("" for none).
    std::string Reported(const std::string& text, std::string* message) {
        // The message is global and outlives a program. Clearing it first keeps an earlier error
        // from being credited to this one.
        std::free(LastErrorText);
        LastErrorText = nullptr;
        const std::string r = R(text);
        *message = LastErrorText != nullptr ? LastErrorText : "";
        return r;
    }

    testsupport::TempDir m_dir;
    std::string m_oldGame;
};

TEST_F(ExternalTest, DefineChecksItsArgumentsAndReportsEachFault) {
    struct Case {
        const char* program;
        const char* r;
        const char* message;
    };
    // The count is the fifth argument and one kind for each argument must follow it. A count of 1
    // with no kind after it is refused, and so is a call that leaves the count out.
    const Case cases[] = {
        {"r = external_define(\"exttest.dll\", \"r_none\", 0, 0, 0);", "0", ""},
        // Refusals give -1, never the index of a real function (0 here).
        {"r = external_define(\"exttest.dll\", \"r_r\", 0, 0, 1);", "-1",
         "Wrong number of arguments to external_define()"},
        {"r = external_define(\"exttest.dll\", \"r_none\", 0, 0);", "-1",
         "Wrong number of arguments to external_define()"},
        {"r = external_define(\"exttest.dll\", \"r_sum5\", 0, 0, 5, 0, 0, 1, 0, 0);", "-1",
         "DLL functions with more than 4 arguments cannot have string arguments"},
        // Past four arguments any kind but 0 counts as a string.
        {"r = external_define(\"exttest.dll\", \"r_sum5\", 0, 0, 5, 0, 2, 0, 0, 0);", "-1",
         "DLL functions with more than 4 arguments cannot have string arguments"},
        {"r = external_define(\"exttest.dll\", \"nope\", 0, 0, 0);", "-1", "Error defining an external function."},
        {"r = external_define(\"../exttest.dll\", \"r_none\", 0, 0, 0);", "-1", "Error defining an external function."},
        {"r = external_define0(\"missing.dll\", \"r_none\", 0);", "-1", "Error defining an external function."},
        {"r = external_define(1, 2, 0, 0, 0);", "-1", "Error defining an external function."},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(Reported(c.program, &message), c.r) << c.program;
        // An empty expectation demands that nothing was reported; the others look for their text
        // inside a longer message.
        if (c.message[0] == '\0') EXPECT_EQ(message, "") << c.program;
        else EXPECT_NE(message.find(c.message), std::string::npos) << c.program << "\n" << message;
    }
}

// Every kind code but 1 (string) stands for a real, for the arguments and
// the result alike.
TEST_F(ExternalTest, AnyKindButStringIsAReal) {
    // The results show that the numbers arrived intact: r_r doubles 4 to 8, and r_sum5 weights
    // each argument by its position, so a 2 in fifth place gives 10.
    const struct {
        const char* program;
        const char* r;
    } cases[] = {
        {"r = external_call(external_define(\"exttest.dll\", \"r_r\", 0, 0, 1, 2), 4);", "8"},
        {"r = external_call(external_define(\"exttest.dll\", \"r_r\", 0, 7, 1, 7), 4);", "8"},
        {"r = external_call(external_define(\"exttest.dll\", \"r_r\", 0, -1, 1, -1), 4);", "8"},
        {"r = external_call(external_define(\"exttest.dll\", \"r_rs\", 0, 2, 2, 7, 1), 1, \"ab\");", "201"},
        {"r = external_call(external_define(\"exttest.dll\", \"r_none\", 0, 3, 0));", "42"},
        {"r = external_call1(external_define1(\"exttest.dll\", \"r_r\", 5, 2), 4);", "8"},
        {"r = external_call5(external_define5(\"exttest.dll\", \"r_sum5\", 2), 0, 0, 0, 0, 2);", "10"},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_EQ(Reported(c.program, &message), c.r) << c.program;
        EXPECT_EQ(message, "") << c.program;
    }
}

// Code cannot pass 22 arguments to one call; compiled packages can.
TEST_F(ExternalTest, DefineRefusesMoreThanSixteenArguments) {
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("external_define", &id));
    // Five leading arguments and 17 kinds make 22, so the count matches what is passed and the
    // refusal comes from the limit of 16. The zeroed entries stand for reals.
    VMValue args[22] = {};
    Value_SetString(&args[0], "exttest.dll");
    Value_SetString(&args[1], "r_sum16");
    Value_SetReal(&args[4], 17);
    VMValue result{};
    // The routine is called directly and not through Reported, so the old message has to be
    // cleared by hand.
    std::free(LastErrorText);
    LastErrorText = nullptr;
    Code_Function_Get(id)->routine(&result, self, self, 22, args);
    EXPECT_EQ(result.real, -1);
    ASSERT_NE(LastErrorText, nullptr);
    EXPECT_NE(std::string(LastErrorText).find("DLL functions can have at most 16 arguments"), std::string::npos);
    for (VMValue& v : args) Value_Free(&v);
    // A refused define must not leave an entry in the function table.
    EXPECT_EQ(DLL_FunctionCount(), 0);
}

TEST_F(ExternalTest, CallsEveryFormWithEveryArgumentMix) {
    struct Case {
        const char* program;
        const char* r;
    };
    // The sums reveal argument order: five ones give 1+2+3+4+5 = 15, and a single 1 in eighth
    // place gives 8. Index 99 was not defined here, so calling it gives 0.
    const Case cases[] = {
        {"r = external_call(external_define(\"exttest.dll\", \"r_none\", 0, 0, 0));", "42"},
        {"r = external_call(external_define(\"exttest.dll\", \"r_rs\", 0, 0, 2, 0, 1), 1, \"ab\");", "201"},
        {"r = external_call(external_define(\"exttest.dll\", \"s_sr\", 1, 1, 2, 1, 0), \"q\", 2);", "'q|2'"},
        {"r = external_call(external_define(\"exttest.dll\", \"r_sum5\", 0, 0, 5, 0,0,0,0,0), 1,1,1,1,1);", "15"},
        {"r = external_call0(external_define0(\"exttest.dll\", \"s_none\", 1));", "'none'"},
        {"r = external_call1(external_define1(\"exttest.dll\", \"s_s\", 1, 1), \"x\");", "'s:x'"},
        {"r = external_call2(external_define2(\"exttest.dll\", \"s_sr\", 1, 0, 1), \"a\", 3);", "'a|3'"},
        {"r = external_call2(external_define2(\"exttest.dll\", \"r_rr\", 0, 0, 0), 9, 3);", "6"},
        {"r = external_call4(external_define4(\"exttest.dll\", \"r_rsrs\", 0, 1, 0, 1, 0), 1, \"a\", 1, \"a\");",
         "1111"},
        {"r = external_call4(external_define4(\"exttest.dll\", \"s_srsr\", 1, 0, 1, 0, 1), \"a\", 1, \"b\", 2);",
         "'a|1|b|2'"},
        {"r = external_call5(external_define5(\"exttest.dll\", \"r_sum5\", 0), 0, 0, 0, 0, 2);", "10"},
        {"r = external_call8(external_define8(\"exttest.dll\", \"r_sum8\", 0), 0,0,0,0,0,0,0,1);", "8"},
        {"r = external_call8(external_define8(\"exttest.dll\", \"s_sum8\", 1), 1,0,0,0,0,0,0,0);", "'1'"},
        // A call with one argument less than defined does not reach the library.
        {"r = external_call1(external_define2(\"exttest.dll\", \"r_rr\", 0, 0, 0), 9);", "0"},
        {"r = external_call(99, 1);", "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(R(c.program), c.r) << c.program;
}

TEST_F(ExternalTest, FreeingTheLibraryEndsItsFunctionsUntilDefinedAgain) {
    // r_tick counts its calls inside the library, so two calls give 1 + 2 = 3.
    EXPECT_EQ(R("s = external_define0(\"exttest.dll\", \"r_tick\", 0); r = external_call0(s) + external_call0(s);"),
              "3");
    EXPECT_EQ(R("r = external_free(\"exttest.dll\");"), "0");
    // The variable s still holds the old index from the earlier program; calling it after the free
    // gives 0.
    EXPECT_EQ(R("r = external_call0(s);"), "0");
    // The count starts again at 1, which shows that the library was really unloaded and loaded
    // anew. This define uses the .so name, which works as well as the .dll one.
    EXPECT_EQ(R("s = external_define0(\"exttest.so\", \"r_tick\", 0); r = external_call0(s);"), "1");
}

TEST_F(ExternalTest, NothingIsRegisteredWhenSteamIsWanted) {
    // SetUp has already registered the family once, so the count is taken here and must not move
    // when registration is tried again with the flag set.
    const int32_t before = BuiltinFunctionCount;
    g_SteamWanted = true;
    InitExternalFunctions();
    EXPECT_EQ(BuiltinFunctionCount, before);
}

}  // namespace
