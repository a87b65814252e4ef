// The external function table over the tests' game library: definitions by
// name and kinds, calls of every argument mix, the library's place beside
// the game, freeing, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Files/Code/Value.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Option/CommandLine.h"
#include "Files/Support/Support_DLL.h"
#include "support/ExtTestLib.h"
#include "support/TestSupport.h"

namespace {

// A game folder holding the library under "exttest.so"; the game folder
// and the table are put back afterwards.
class DLLTest : public ::testing::Test {
protected:
    // The old folder is read before it is replaced, so that TearDown can put it back. The library
    // is copied in as "exttest.so", while Define asks for "exttest.dll" unless told otherwise, so
    // most tests also go through the match between the two names.
    void SetUp() override {
        m_oldGame = LoadSave_GetGameDirectory();
        testsupport::WriteFile(m_dir.file("exttest.so"), testsupport::ReadFile(LARKSPIRE_EXTTEST_LIB));
        LoadSave_SetGameDirectory((m_dir.path() + "/").c_str());
    }
    // The table is emptied as well as the libraries freed, because the tests count on their first
    // definition getting index 0. The switch is reset here too, for a test that ends early while
    // it is on.
    void TearDown() override {
        DLL_FreeAll();
        DLLFunctionArray_SetLength(0);
        LoadSave_SetGameDirectory(m_oldGame.c_str());
        g_ExternalCallsOff = false;
    }

    // Defines from a kind string ("rs": a real, then a string).
    static int Define(const char* function, const char* kinds, bool textResult, const char* dll = "exttest.dll") {
        // Kinds become 1 for a string and 0 for a real. The extra 0 at the end gives k.data() an
        // element to point at when there are no arguments, and the count passed leaves it out:
        // "rs" gives {0, 1, 0} with a count of 2.
        std::vector<int> k;
        for (const char* c = kinds; *c; ++c) k.push_back(*c == 's' ? 1 : 0);
        k.push_back(0);
        return DLL_Define(dll, function, 0, int(std::strlen(kinds)), k.data(), textResult);
    }
    // Calls with arguments given as texts: "'x" a string, anything else a number.
    static std::string Call(int index, const std::vector<std::string>& args) {
        // One value more than needed, so that values.data() points at a real element when the list
        // is empty.
        std::vector<VMValue> values(args.size() + 1);
        for (size_t i = 0; i < args.size(); ++i) {
            // The leading quote only marks the kind and is skipped: "'four" passes the text
            // "four". Everything else goes to std::stod, which throws on text that is no number,
            // the empty text included.
            if (!args[i].empty() && args[i][0] == '\'') Value_SetString(&values[i], args[i].c_str() + 1);
            else Value_SetReal(&values[i], std::stod(args[i]));
        }
        VMValue result{};
        DLL_Call(index, int(args.size()), values.data(), &result);
        std::string out;
        // A text result comes back with a leading quote, so the text "'8" and the number "8"
        // cannot be mistaken for each other. A string value whose pointer is null gets a mark of
        // its own.
        if (Value_Kind(&result) == VALUE_STRING) {
            out = result.str != nullptr ? std::string("'") + result.str : "<null text>";
        } else {
            char buffer[40];
            std::snprintf(buffer, sizeof buffer, "%g", result.real);
            out = buffer;
        }
        // By now the text has been copied into out, so the result can be freed.
        Value_Free(&result);
        for (VMValue& v : values) Value_Free(&v);
        return out;
    }

    testsupport::TempDir m_dir;
    std::string m_oldGame;
};

TEST_F(DLLTest, CallsEveryArgumentMixWithBothResultKinds) {
    struct Case {
        const char* function;
        const char* kinds;
        bool textResult;
        std::vector<std::string> args;
        const char* expected;
    };
    // Distinct numbers and text lengths show that no argument is dropped or swapped. r_rs with 1
    // and "ab" gives 1 + 2 * 100 = 201, and r_sr with "abc" and 5 gives 3 * 100 + 5 = 305. The
    // sums weigh each real by its place: r_sum8 gives 1 * 1 + 2 * 8 = 17, and r_sum16 gives 15 +
    // 16 = 31.
    const Case cases[] = {
        {"r_none", "", false, {}, "42"},
        {"r_r", "r", false, {"1.5"}, "3"},
        {"r_s", "s", false, {"'four"}, "4"},
        {"r_rr", "rr", false, {"10", "3"}, "7"},
        {"r_rs", "rs", false, {"1", "'ab"}, "201"},
        {"r_sr", "sr", false, {"'abc", "5"}, "305"},
        {"r_rsrs", "rsrs", false, {"1", "'ab", "3", "'abcd"}, "4321"},
        {"r_ssss", "ssss", false, {"'a", "'bb", "'ccc", "'dddd"}, "4321"},
        {"s_none", "", true, {}, "'none"},
        {"s_r", "r", true, {"2.5"}, "'r:2.5"},
        {"s_s", "s", true, {"'hi"}, "'s:hi"},
        {"s_rs", "rs", true, {"7", "'x"}, "'7|x"},
        {"s_sr", "sr", true, {"'y", "8"}, "'y|8"},
        {"s_srsr", "srsr", true, {"'a", "1", "'b", "2"}, "'a|1|b|2"},
        {"r_sum5", "rrrrr", false, {"1", "1", "1", "1", "1"}, "15"},
        {"r_sum8", "rrrrrrrr", false, {"1", "0", "0", "0", "0", "0", "0", "2"}, "17"},
        {"s_sum8", "rrrrrrrr", true, {"0", "0", "0", "0", "0", "0", "0", "1"}, "'8"},
        {"r_sum16", "rrrrrrrrrrrrrrrr", false,
         {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "1", "1"}, "31"},
    };
    for (const Case& c : cases) {
        const int index = Define(c.function, c.kinds, c.textResult);
        ASSERT_GE(index, 0) << c.function;
        EXPECT_EQ(Call(index, c.args), c.expected) << c.function;
    }
}

TEST_F(DLLTest, RefusesArgumentListsItCannotPass) {
    // A string among five arguments is refused, though four may be mixed and five reals pass in
    // the table above. Reals stop at 16, so the list of 17 is refused as well.
    EXPECT_EQ(Define("r_sum5", "rrrrs", false), -1);
    EXPECT_EQ(Define("r_sum16", "rrrrrrrrrrrrrrrrr", false), -1);
    EXPECT_EQ(DLL_FunctionCount(), 0);
}

TEST_F(DLLTest, LoadsLibrariesOnlyFromTheGameFolder) {
    testsupport::TempDir elsewhere;
    testsupport::WriteFile(elsewhere.file("exttest.so"), testsupport::ReadFile(LARKSPIRE_EXTTEST_LIB));
    // A real copy of the library lies at this path, so its refusal is due to the place and not to
    // a missing file. The string is named because the loop keeps only a pointer into it.
    const std::string outside = elsewhere.file("exttest.so");
    for (const char* name : {"", "nothere.dll", "../exttest.so", "sub/exttest.so", "sub\\exttest.dll", "..exttest.so",
                             outside.c_str(), "libc.so.6"})
        EXPECT_EQ(Define("r_none", "", false, name), -1) << name;
    // Both names of the library beside the game work; case differences too.
    EXPECT_EQ(Define("r_none", "", false, "exttest.so"), 0);
    // The same function defined again gets a slot of its own. The index 0 just before shows that
    // the refused names used up none.
    EXPECT_EQ(Define("r_none", "", false, "EXTTEST.DLL"), 1);
}

TEST_F(DLLTest, AMissingFunctionIsNotCountedAndItsIndexIsTakenByTheNext) {
    EXPECT_EQ(Define("no_such_function", "r", false), -1);
    EXPECT_EQ(DLL_FunctionCount(), 0);
    EXPECT_EQ(Define("r_r", "r", false), 0);
    EXPECT_EQ(Call(0, {"4"}), "8");
}

TEST_F(DLLTest, CallsThatDoNotMatchTheirDefinitionGiveRealZero) {
    const int index = Define("r_rr", "rr", false);
    // These calls come before the second definition below, because index + 1 must still be one
    // past the end of the table. An index of -1 is what a refused definition returns, so calling
    // with it must do no harm.
    EXPECT_EQ(Call(index, {"1"}), "0");
    EXPECT_EQ(Call(index, {"1", "2", "3"}), "0");
    EXPECT_EQ(Call(index + 1, {"1", "2"}), "0");
    EXPECT_EQ(Call(-1, {}), "0");
    // A value of the other kind passes as the empty text or as 0.
    const int text = Define("r_s", "s", false);
    EXPECT_EQ(Call(text, {"12345"}), "0");
    // r_rr takes the second from the first, and the text counts as 0: 0 - 1 = -1.
    EXPECT_EQ(Call(index, {"'abc", "1"}), "-1");
}

TEST_F(DLLTest, TextResultsAreCopiesAndANullTextIsAStringWithoutText) {
    const int index = Define("s_r", "r", true);
    VMValue arg{}, first{}, second{};
    Value_SetReal(&arg, 1);
    DLL_Call(index, 1, &arg, &first);
    Value_SetReal(&arg, 2);
    // The second call is made before the first result is looked at. If results pointed into a
    // buffer of the library, first would now read "r:2" too.
    DLL_Call(index, 1, &arg, &second);
    EXPECT_STREQ(first.str, "r:1");
    EXPECT_STREQ(second.str, "r:2");
    Value_Free(&first);
    Value_Free(&second);
    EXPECT_EQ(Call(Define("s_null", "", true), {}), "<null text>");
}

TEST_F(DLLTest, FreeingALibraryStopsItsFunctionsUntilItIsDefinedAgain) {
    const int tick = Define("r_tick", "", false);
    const int twice = Define("r_r", "r", false);
    ASSERT_EQ(Call(tick, {}), "1");
    // One load serves both definitions: the counter lives on.
    EXPECT_EQ(DLL_GetFunction(tick)->m_Module, DLL_GetFunction(twice)->m_Module);
    EXPECT_EQ(Call(tick, {}), "2");
    // The library is freed by the path stored with one function, and this stops both functions
    // defined from it.
    DLL_Free(DLL_GetFunction(tick)->m_pPath);
    EXPECT_EQ(Call(tick, {}), "0");
    EXPECT_EQ(Call(twice, {"3"}), "0");
    // A new definition loads the library anew, with fresh state.
    const int again = Define("r_tick", "", false);
    // The stopped definitions keep slots 0 and 1, so an old index never comes to mean another
    // function. It also stays dead after the library is loaded again, as the last check shows.
    EXPECT_EQ(again, 2);
    EXPECT_EQ(Call(again, {}), "1");
    EXPECT_EQ(Call(tick, {}), "0");
}

TEST_F(DLLTest, TheExtSwitchTurnsEveryCallIntoRealZero) {
    const int index = Define("s_none", "", true);
    // The switch is looked at when a call is made, not at definition: the same index works again
    // once it is off. While it is on, even a function with a text result gives the real 0.
    g_ExternalCallsOff = true;
    EXPECT_EQ(Call(index, {}), "0");
    g_ExternalCallsOff = false;
    EXPECT_EQ(Call(index, {}), "'none");
}

}  // namespace
