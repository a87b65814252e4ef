// The interpreter's side of the debugger: breakpoint words, the stop that
// runs in place of an instruction, and the step requests by line and depth.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Files/Code/Code_Class.h"
#include "Files/Code/VM.h"
#include "support/HeldScriptFixture.h"

namespace {

// One pause as the tests compare it: the name of the running code, the byte offset of the
// instruction about to run, and the call depth, 0 for the outermost code.
struct Stop {
    std::string name;
    int32_t pc;
    int32_t depth;
};

class VMDebugger : public testsupport::HeldScriptTest {
protected:
    // Debug pairs (code offset, source position).
    static std::unique_ptr<VMWriteBuffer> Pairs(std::initializer_list<int32_t> words) {
        auto pairs = std::make_unique<VMWriteBuffer>(16);
        for (int32_t w : words) pairs->AddInt32(w);
        pairs->Finish();
        return pairs;
    }
    // The stop is logged before the base class handles the pause, so a hook that looks at the
    // stops already finds the current one among them.
    void Paused() override {
        stops.push_back({CurrentContext->name, CurrentContext->pc, CurrentContext->callDepth});
        HeldScriptTest::Paused();
    }
    double Run(VMWriteBuffer* code, VMBuffer* pairs, const char* source) {
        VMValue result{};
        VMRunCode("main", nullptr, nullptr, code, &result, pairs, source);
        // Any result that is not a real reads as -1, which no test here expects; the number is
        // taken out before the value is freed.
        double value = result.kind == VALUE_REAL ? result.real : -1;
        Value_Free(&result);
        return value;
    }

    std::vector<Stop> stops;
};

TEST_F(VMDebugger, ABreakpointStopsBeforeItsInstructionWhichThenRunsOnce) {
    auto code = Code("push.d 5\npush.d 2\nadd.d.d\nconv.d.v\n");
    // push.d is a 4-byte word with an 8-byte operand, so the second push starts at byte 12.
    uint32_t* target = reinterpret_cast<uint32_t*>(code->m_pBuffer + 12);
    const uint32_t original = *target;
    VMBreakpoints[0] = {original, target};
    VM_ApplyBreakpoints();
    ASSERT_EQ(*target, VM_WORD_BREAKPOINT);
    onPause = [&] { EXPECT_EQ(*target, original) << "the program's own word is back while paused"; };

    // 7 shows the second push ran exactly once: run twice, the add would take 2 and 2 and give 4.
    EXPECT_EQ(Run(code.get(), nullptr, nullptr), 7);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].pc, 12);
    EXPECT_EQ(*target, VM_WORD_BREAKPOINT) << "planted again once the program moved on";

    VM_RemoveBreakpoints();
    EXPECT_EQ(*target, original);
}

TEST_F(VMDebugger, StepRequestsStopByLineAndCallDepth) {
    // main: a call on line 1, line 2 discards its value, line 3 leaves 1.
    static const char* kMain = "s();\nz;\nr\n";
    static const char* kScript = "return 9;\n";
    auto main = Code("call.i 100000 0\npopz.v\npush.d 1\nconv.d.v\n");
    auto mainPairs = Pairs({0, 0, 8, 5, 12, 8});
    m_script = std::make_unique<CCode>(kScript, false);
    auto body = Code("push.d 9\nconv.d.v\nret.v\n");
    auto scriptPairs = Pairs({0, 0});
    m_script->m_Compiled = 1;
    // release() hands the buffers over to the script's raw pointers, so the local unique_ptrs no
    // longer free them.
    m_script->m_pVMCode = body.release();
    m_script->m_pDebugInfo = scriptPairs.release();
    m_script->m_pSourceCopy = kScript;
    m_script->m_pName = VMStringDup("script");

    struct Case {
        const char* what;
        int32_t mode;
        std::vector<Stop> expected;
    };
    for (const Case& c : {Case{"into", 0, {{"script", 0, 1}}}, Case{"over", 1, {{"main", 8, 0}}},
                          Case{"out stays in the caller's text", 2, {}}}) {
        SCOPED_TRACE(c.what);
        stops.clear();
        onPause = nullptr;
        StepRequest = {c.mode, kMain, 1, 0};
        EXPECT_EQ(Run(main.get(), mainPairs.get(), kMain), 1);
        ASSERT_EQ(stops.size(), c.expected.size());
        for (size_t i = 0; i < stops.size(); ++i) {
            EXPECT_EQ(stops[i].name, c.expected[i].name);
            EXPECT_EQ(stops[i].pc, c.expected[i].pc);
            EXPECT_EQ(stops[i].depth, c.expected[i].depth);
        }
        EXPECT_EQ(StepRequest.mode, c.expected.empty() ? c.mode : -1) << "a stop ends the request";
        StepRequest = VMStepRequest{};
    }

    // Into the script, then out of it: the next stop is back in the caller.
    stops.clear();
    // The first stop has ended its request, so a new one is set during the pause, from depth 1;
    // the count keeps the second stop from setting another.
    onPause = [&] {
        if (stops.size() == 1) StepRequest = {2, kScript, 1, 1};
    };
    StepRequest = {0, kMain, 1, 0};
    EXPECT_EQ(Run(main.get(), mainPairs.get(), kMain), 1);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].name, "script");
    EXPECT_EQ(stops[1].name, "main");
    EXPECT_EQ(stops[1].pc, 8);
}

}  // namespace
