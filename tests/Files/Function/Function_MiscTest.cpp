// Events run directly, variables reached by name and the debug output, as
// game code calls them through the function table and from script text.
#include "Files/Function/Function_Misc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files/Code/Code_Function.h"
#include "Files/Option/CommandLine.h"
#include "Files/Variable/Variable_Main.h"
#include "support/ConsoleCapture.h"
#include "support/ModelFixture.h"
#include "support/ScriptHarness.h"

using testsupport::HeldValue;
using testsupport::ScriptHarness;

namespace {

// Calls a registered routine as the bytecode interpreter does.
void Call(const char* name, CInstance* self, CInstance* other, std::vector<double> reals, VMValue* result = nullptr) {
    // The assertion leaves this helper and not the test, because gtest's ASSERT macros return from
    // the function they stand in. A misspelt name is still recorded as a failure, but the calling
    // test goes on.
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find(name, &id)) << name;
    std::vector<VMValue> args(reals.size());
    // Arguments are passed as reals, so a routine's handling of text arguments has to be tested
    // through a script instead.
    for (size_t i = 0; i < reals.size(); ++i) Value_SetReal(&args[i], reals[i]);
    VMValue scratch{};
    // A caller that passes a result receives the value there and has to free it. Otherwise the
    // value lands in scratch, which is freed below in both cases; it starts zeroed, so freeing it
    // unused has nothing to release.
    Code_Function_Get(id)->routine(result ? result : &scratch, self, other, int32_t(args.size()), args.data());
    Value_Free(&scratch);
}

// Registers the misc routines afresh around each test. The table is freed before registration, so
// names left by another suite do not mix in, and freed again before the model fixture goes down.
// Handlers attached with Code() leave their trace in runs, which the tests read to see what ran,
// on whom and for which object.
class MiscEvents : public testsupport::ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        Code_Function_Free();
        InitMiscFunctions();
    }
    void TearDown() override {
        Code_Function_Free();
        ModelFixture::TearDown();
    }
};

TEST_F(MiscEvents, UserEventThreeRunsOtherEventThirteen) {
    int32_t obj = Object("obj");
    // The subtype is the user event's number plus ten: event_user(3) has to find type 7, subtype
    // 13.
    Code(obj, 7, 13, "user3");
    CInstance* self = Instance(obj);
    CInstance* other = Instance(obj);
    Call("event_user", self, other, {3});
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].code, "user3");
    EXPECT_EQ(runs[0].other, other);
}

TEST_F(MiscEvents, PerformObjectRunsAnotherObjectsHandlerOnSelf) {
    int32_t a = Object("a");
    int32_t b = Object("b");
    Code(b, 3, 0, "b step");
    CInstance* self = Instance(a);
    Call("event_perform", self, nullptr, {3, 0});
    EXPECT_TRUE(runs.empty()) << "a has no step handler";
    // The same event is now looked up on b, while the instance stays the one that called. The
    // record must therefore show self unchanged but b as the object whose handler ran.
    Call("event_perform_object", self, nullptr, {double(b), 3, 0});
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].self, self);
    EXPECT_EQ(runs[0].object, b);
}

// The chain is child, parent, grand, and parent has no step handler. The child's handler calls
// event_inherited while its own event is still running, so the search has to start above child,
// pass over parent and reach grand.
TEST_F(MiscEvents, InheritedSkipsAParentWithoutAHandlerAndClimbsOneLevelEachTime) {
    int32_t grand = Object("grand");
    int32_t parent = Object("parent", grand);
    int32_t child = Object("child", parent);
    Code(grand, 3, 0, "grand step");
    Code(child, 3, 0, "child step", [](CInstance* self, CInstance* other) { Call("event_inherited", self, other, {}); });
    CInstance* self = Instance(child);
    Call("event_perform", self, nullptr, {3, 0});
    // Two runs are expected: the child's own handler comes first, then the inherited one it calls.
    // A third would mean that some level ran twice.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].code, "grand step");
    EXPECT_EQ(runs[1].object, grand);

    // The earlier runs are dropped so that the count below covers the orphan alone. Its own
    // handler accounts for the single run.
    runs.clear();
    int32_t orphan = Object("orphan");
    Code(orphan, 3, 0, "orphan step", [](CInstance* self, CInstance* other) { Call("event_inherited", self, other, {}); });
    Call("event_perform", Instance(orphan), nullptr, {3, 0});
    EXPECT_EQ(runs.size(), 1u) << "no parent: nothing more runs";
}

// Runs script text with the console output captured. OutputConsole, the uninitialised-variable
// switch and the overlay flags are globals that outlive a test, so TearDown puts them back;
// otherwise a strict test would change how later scripts read unknown names.
class MiscScripts : public ::testing::Test {
protected:
    void SetUp() override {
        Variable_Global_Init();
        saved = OutputConsole;
        OutputConsole = &out;
    }
    void TearDown() override {
        OutputConsole = saved;
        Variable_UninitialisedIsError = false;
        g_OverlayFlags = 0;
    }
    testsupport::CaptureConsole out;
    tagIConsole* saved = nullptr;
};

TEST_F(MiscScripts, DebugMessagesWriteTextsAndNumbersOnALine) {
    // Both ways of running a script must print the same. The capture is cleared on each pass, as
    // the text of the first would otherwise stand in front of the second.
    for (bool bytecode : {false, true}) {
        ScriptHarness h({InitMiscFunctions});
        out.out.clear();
        ASSERT_TRUE(h.Run("show_debug_message(3); show_debug_message(2.5); show_debug_message(\"a b\");"
                          "show_debug_message(-0.125);",
                          bytecode))
            << h.compileError << h.error;
        // A whole number prints without decimals, other reals with two. -0.125 lies exactly
        // between -0.12 and -0.13 and is expected as -0.12.
        EXPECT_EQ(out.out, "3\n2.50\na b\n-0.12\n");
    }
}

TEST_F(MiscScripts, OverlayFollowsOnlyASingleRealArgument) {
    ScriptHarness h({InitMiscFunctions});
    ASSERT_TRUE(h.Run("show_debug_overlay(1);", true));
    EXPECT_EQ(g_OverlayFlags & 2, 2);
    // The bit has to be set by the call before, or a text that wrongly switched the overlay off
    // would go unnoticed.
    ASSERT_TRUE(h.Run("show_debug_overlay(\"0\");", true));
    EXPECT_EQ(g_OverlayFlags & 2, 2) << "a text changes nothing";
    ASSERT_TRUE(h.Run("show_debug_overlay(0.5);", true));
    // 0.5 counts as off, so it clears the bit that 1 had set.
    EXPECT_EQ(g_OverlayFlags & 2, 0);
}

TEST_F(MiscScripts, GlobalsByNameStayPlainValuesAndSharePlainAccess) {
    for (bool bytecode : {false, true}) {
        // Globals are set up again on each pass, so the second cannot succeed on values the first
        // one stored.
        Variable_Global_Init();
        ScriptHarness h({InitMiscFunctions});
        // Each value is written one way and read the other: score_x and grid are set by name and
        // read with global., while list is filled with plain access and read by name. This shows
        // that both reach the same storage, array cells included.
        ASSERT_TRUE(h.Run("variable_global_set(\"score_x\", 5);"
                          "a = variable_global_get(\"score_x\");"
                          "b = global.score_x;"
                          "global.list[2] = 7;"
                          "c = variable_global_array_get(\"list\", 2);"
                          "variable_global_array2_set(\"grid\", 1, 3, 9);"
                          "d = global.grid[1, 3];"
                          "e = variable_global_exists(\"never_used\");",
                          bytecode))
            << h.compileError << h.error;
        EXPECT_EQ(h.Var("a").real(), 5);
        EXPECT_EQ(h.Var("a").kind(), VALUE_REAL) << "a plain set is not an array";
        EXPECT_EQ(h.Var("b").real(), 5);
        EXPECT_EQ(h.Var("c").real(), 7);
        EXPECT_EQ(h.Var("d").real(), 9);
        EXPECT_EQ(h.Var("e").real(), 1) << "a name used nowhere reads 0";
    }
}

TEST_F(MiscScripts, AnIndexOf32000IsReportedAndReadsZero) {
    ScriptHarness h({InitMiscFunctions});
    // Run's answer is not asserted, since this script is meant to raise an error. 32000 is the
    // lowest index refused for being too large, so a check written with > instead of >= would let
    // it through.
    h.Run("global.g = 1; r = variable_global_array_get(\"g\", 32000);", true);
    EXPECT_EQ(h.error, "Array index >= 32000");
    EXPECT_EQ(h.Var("r").real(), 0);
}

TEST_F(MiscScripts, HugeNegativeIndicesAreRefusedWithoutWrappingRound) {
    ScriptHarness h({InitMiscFunctions});
    // -70000 * 32000 is below the 32-bit range; wrapped round it would name
    // a real element.
    ASSERT_TRUE(h.Run("global.g[0, 1] = 4; r = 0;"
                      "variable_global_array2_set(\"g\", -70000, 0, 9);"
                      "r = variable_global_array2_get(\"g\", -3000000000, 1);",
                      true))
        << h.error;
    // The run must also succeed, so these indices are refused without raising an error.
    // -3000000000 does not fit in 32 bits even before it is multiplied by a row length, and the 4
    // stored at g[0, 1] must not come back.
    EXPECT_EQ(h.Var("r").real(), 0);
}

// The exists routines give the read's success: a name never used reads 0
// and exists, unless the game treats uninitialised variables as errors.
TEST_F(MiscScripts, ExistsGivesTheReadsSuccess) {
    // The first two rows differ only in the strict switch, which turns the answer for an unused
    // name from 1 to 0. Names the script has assigned give 1 under strict too, and a name that is
    // not text gives 0 even without it.
    const struct {
        bool strict;
        const char* call;
        double expected;
    } cases[] = {
        {false, "variable_global_exists(\"never_used\")", 1},
        {true, "variable_global_exists(\"never_used\")", 0},
        {true, "variable_global_exists(\"seen\")", 1},
        {false, "variable_local_exists(\"unseen_local\")", 1},
        {true, "variable_local_exists(\"unseen_local\")", 0},
        {true, "variable_local_exists(\"hp\")", 1},
        {false, "variable_global_exists(4)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + (c.strict ? " (strict)" : ""));
        // The switch is set before the harness is built and the script run, so the whole row works
        // under one setting.
        Variable_UninitialisedIsError = c.strict;
        ScriptHarness h({InitMiscFunctions});
        ASSERT_TRUE(h.Run(std::string("global.seen = 1; hp = 3; r = ") + c.call + ";", true)) << h.error;
        EXPECT_EQ(h.Var("r").real(), c.expected);
    }
    Variable_UninitialisedIsError = false;
    // The family registers its own names and nothing else.
    ScriptHarness h({InitMiscFunctions});
    // This name belongs to no routine registered here, so the script cannot run at all.
    EXPECT_FALSE(h.Run("r = variable_instance_exists(-1, \"hp\");", true));
}

TEST_F(MiscScripts, LocalsByNameReachSelf) {
    ScriptHarness h({InitMiscFunctions});
    // The values set by name are read back as plain variables, which shows they landed on the
    // instance running the script. The last read, with a number for a name, gives 0 and does not
    // stop the run.
    ASSERT_TRUE(h.Run("variable_local_set(\"hp\", \"full\");"
                      "variable_local_array_set(\"inv\", 4, 2);"
                      "a = hp; b = inv[4]; c = variable_local_get(\"hp\");"
                      "d = variable_local_get(4);",
                      true))
        << h.error;
    EXPECT_EQ(h.Var("a").text(), "full");
    EXPECT_EQ(h.Var("b").real(), 2);
    EXPECT_EQ(h.Var("c").text(), "full");
    EXPECT_EQ(h.Var("d").real(), 0) << "a name that is not text names nothing";
}

}  // namespace
