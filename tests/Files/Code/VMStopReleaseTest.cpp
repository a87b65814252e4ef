// Every way a run can stop leaves nothing behind: the texts on the value
// stack (string entries and full values, the empty text among them), in the
// stopped code and in the caller whose frame the stop abandons, are released,
// whether the stop is reported or only flagged as for a debugger watch, in
// the decoded loop and word by word.
#include <gtest/gtest.h>

#include <string>

#include "Files/Code/Code_Error.h"
#include "Files/Code/VM.h"
#include "Platform/MemoryManager.h"
#include "support/VMHarness.h"

using testsupport::VMHarness;
using testsupport::VMRun;

namespace {

// Texts on the stack before each case's body: a string entry and two full values.
const char* const kTexts = "push.s \"\"\npush.s \"ab\"\nconv.s.v\npush.s \"\"\nconv.s.v\n";

struct StopCase {
    const char* name;
    const char* body;
    const char* error;  // part of the reported message; null when the run ends without one
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

// Doubles a block of int32 entries up to 65536 of them, then copies it until
// the stack may grow no more.
std::string Overflow() {
    std::string s = "push.e 1\n";
    for (int n = 1; n <= 32768; n *= 2) s += "dup.i " + std::to_string(n - 1) + "\n";
    for (int i = 0; i < 80; ++i) s += "dup.i 65535\n";
    return s;
}

const std::string kOverflow = Overflow();

const StopCase kStops[] = {
    {"UnknownFunction", "push.s \"x\"\nconv.s.v\ncall.i 99999 1", "unknown function"},
    {"MissingScriptWithTextArguments", "push.s \"\"\nconv.s.v\npush.s \"x\"\nconv.s.v\ncall.i 100077 2",
     "call to non-existent script"},
    {"BranchOutsideTheCode", "word 0xB7000010", "branch target outside the code"},
    {"OperandPastTheEnd", "word 0xC0020000", "operand past the end of the code"},
    {"InstructionWithoutItsOperand", "word 0x00020000\nword 0", "instruction without its operand"},
    {"StackUnderflow", "dup.i 20", "stack underflow"},
    {"NumberEntryExpected", "neg.i", "number entry expected"},
    {"FullValueExpected", "push.e 1\nconv.v.i", "full value expected"},
    {"StringIndexOutOfRange", "push.s #999", "string index out of range"},
    {"PopenvWithoutPushenv", "push.e 0\npush.e 0\npopenv end\nend:", "with record expected"},
    {"WithOfGlobal", "push.e -5\npushenv end\nend:\npopenv end", "Cannot use global in with statement"},
    {"ErrorWithTextsOnTheStack", "push.s \"ab\"\npush.e 1\nadd.i.s", "DoAdd :: Execution Error"},
    {"BudgetSpent", "top:\npush.s \"x\"\nconv.s.v\npopz.v\nb top", "ran past the branches it may take"},
    {"StackOverflow", kOverflow.c_str(), nullptr},
    {"ExitInsideAWithBlock", "push.e -1\npushenv end\npush.s \"in\"\nconv.s.v\nexit.i\nend:\npopenv end", nullptr},
    {"StringPopOfAFullValue", "popz.s", "string entry expected"},
    {"EndWithoutReturn", "push.s \"left\"\nconv.s.v\npush.s \"\"", nullptr},
};

enum class Depth { Run, Script };
enum class Loop { Decoded, WordByWord };
enum class Report { Reported, Watch };

class VMStops : public ::testing::TestWithParam<StopCase> {};

// Runs the case once to warm what runs keep (decoded forms, the last error
// text), then again, and answers the tracked blocks the second run kept.
int64_t BlocksKept(VMHarness& vm, const StopCase& c, Depth depth, Loop loop, Report report) {
    const std::string body = std::string(kTexts) + c.body + "\n";
    std::string main = body;
    if (depth == Depth::Script) {
        vm.AddScript(0, body.c_str());
        // The caller's own texts lie under the call, one more goes in as its argument.
        main = std::string(kTexts) + "push.s \"arg\"\nconv.s.v\ncall.i 100000 1\npopz.v\n";
    }
    VMDebuggerConnected = loop == Loop::WordByWord ? 1 : 0;
    SuppressErrorOutput = report == Report::Watch ? 1 : 0;
    // Watches run under a budget; the loop case spends it at the first check.
    VMBranchBudgetScope budget(1);
    int64_t before = 0;
    for (int pass = 0; pass < 2; ++pass) {
        before = MemoryManager::BlocksInUse();
        CodeErrorFlag = 0;
        VMRun run = vm.Run(main);
        if (c.error != nullptr && report == Report::Reported) {
            EXPECT_NE(run.error.find(c.error), std::string::npos) << run.error;
        }
        if (report == Report::Watch) {
            EXPECT_EQ(CodeErrorFlag != 0, c.error != nullptr);
            EXPECT_FALSE(run.exited) << "a watch's error only stops the watch";
        }
        EXPECT_EQ(CurrentContext, nullptr);
    }
    const int64_t kept = MemoryManager::BlocksInUse() - before;
    VMDebuggerConnected = 0;
    SuppressErrorOutput = 0;
    CodeErrorFlag = 0;
    return kept;
}

TEST_P(VMStops, ReleaseEveryTextOnTheStack) {
    const StopCase& c = GetParam();
    for (Depth depth : {Depth::Run, Depth::Script})
        for (Loop loop : {Loop::Decoded, Loop::WordByWord})
            for (Report report : {Report::Reported, Report::Watch}) {
                SCOPED_TRACE(::testing::Message() << "depth " << int(depth) << " loop " << int(loop) << " report "
                                                  << int(report));
                VMHarness vm;
                EXPECT_EQ(BlocksKept(vm, c, depth, loop, report), 0);
                EXPECT_EQ(VM_LiveStringSlots(), 0);
            }
}

INSTANTIATE_TEST_SUITE_P(Kinds, VMStops, ::testing::ValuesIn(kStops),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// A run nested in a built-in stops with texts on its own stack and its
// caller's: the stop ends the nested run alone, and both stacks are released.
TEST(VMStops, ANestedRunThatStopsKeepsNothing) {
    for (Report report : {Report::Reported, Report::Watch}) {
        SCOPED_TRACE(int(report));
        VMHarness vm;
        VMHarness::NestedProgram() = std::string(kTexts) + "word 0xB7000010";
        const std::string main = std::string(kTexts) + "push.s \"x\"\nconv.s.v\ncall.i " +
                                 std::to_string(VMHarness::Builtin("nested")) + " 1\npopz.v";
        SuppressErrorOutput = report == Report::Watch ? 1 : 0;
        vm.Run(main);
        const int64_t before = MemoryManager::BlocksInUse();
        VMRun run = vm.Run(main);
        EXPECT_EQ(MemoryManager::BlocksInUse(), before);
        EXPECT_EQ(VM_LiveStringSlots(), 0);
        EXPECT_TRUE(VMHarness::NestedRestoredContext());
        SuppressErrorOutput = 0;
        CodeErrorFlag = 0;
    }
}

// The exchange form moves raw units: what it overwrites or drops (a positive
// b) is released, and what it copies keeps one owner.
TEST(VMExchange, ReleasesWhatItOverwritesOrDrops) {
    const char* const programs[] = {
        // Eighteen texts, then a move of nine units by one: the unit it lands on is lost.
        "push.s \"\"\ndup.s 17\npop.e.b 9 0",
        // Full values under a string entry, moved by units that split them.
        "push.s \"ab\"\nconv.s.v\npush.s \"\"\nconv.s.v\npush.s \"\"\npop.e.b 4 0\npop.e.v 2 0",
        // A positive b drops the texts it passes.
        "push.s \"ab\"\nconv.s.v\npush.s \"\"\npush.s \"\"\nconv.s.v\npop.e.b 0 9",
        // Every text kept: the top two values change places.
        "push.s \"ab\"\nconv.s.v\npush.s \"\"\nconv.s.v\npop.e.v 4 0\nadd.v.v",
    };
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        VMHarness vm;
        vm.Run(program);
        const int64_t before = MemoryManager::BlocksInUse();
        VMRun run = vm.Run(program);
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(MemoryManager::BlocksInUse(), before);
        EXPECT_EQ(VM_LiveStringSlots(), 0);
    }
    VMHarness vm;
    EXPECT_EQ(vm.Run("push.s \"ab\"\nconv.s.v\npush.s \"cd\"\nconv.s.v\npop.e.v 4 0\nadd.v.v").value, "\"cdab\"");
}

}  // namespace
