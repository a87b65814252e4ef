// The decoded form of code: the pass that checks it (faulty code keeps running
// word by word and fails with that loop's errors), words planted after the
// code was decoded, and the in-place text append.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CompilerTestSupport.h"
#include "VMAssembler.h"
#include "Files/Code/VM.h"
#include "Files/Code/VMDecode.h"
#include "Files/Variable/Variable_Main.h"
#include "support/VMHarness.h"

namespace {

using testsupport::VMHarness;

// Sums 0..99999 in a loop: a push.i operand, a backward branch, locals.
const char* kLoop = "var i, s; s = 0; for (i = 0; i < 100000; i += 1) s += i; return s;";

std::vector<uint32_t> CompiledWords(const char* text) {
    auto compiled = compilertest::Compile(text);
    EXPECT_TRUE(compiled->ok) << compiled->error;
    std::vector<uint32_t> words;
    const VMBuffer* code = compiled->code->m_pVMCode;
    if (code == nullptr) return words;
    words.resize(size_t(code->m_size / 4));
    std::memcpy(words.data(), code->m_pBuffer, words.size() * 4);
    return words;
}

std::unique_ptr<VMWriteBuffer> Buffer(const std::vector<uint32_t>& words) {
    auto buffer = std::make_unique<VMWriteBuffer>(16);
    for (uint32_t w : words) buffer->AddWord(w);
    buffer->Finish();
    return buffer;
}

// The byte offset of the first (or last) instruction with that opcode byte
// (and operand type), walking whole instructions.
int32_t FindOpcode(const std::vector<uint32_t>& words, uint8_t opcode, bool last = false, int t1 = -1) {
    int32_t found = -1;
    for (size_t i = 0; i < words.size();) {
        uint32_t w = words[i];
        if (VM_Opcode(w) == opcode && (t1 < 0 || VM_T1(w) == t1)) {
            found = int32_t(i * 4);
            if (!last) return found;
        }
        i += 1 + (VM_HasOperand(w) ? size_t(VMOperandSize[VM_T1(w)] / 4) : 0);
    }
    return found;
}

struct RunResult {
    std::string value;
    std::string error;
};

RunResult RunCode(VMBuffer* code) {
    VMValue result{};
    VMRunCode("test", nullptr, nullptr, code, &result, nullptr, nullptr);
    RunResult r{testsupport::ValueText(result), testsupport::LastErrorMessage()};
    Value_Free(&result);
    return r;
}

TEST(VMDecode, SoundCodeIsDecodedAndRunsToTheSameResult) {
    VMHarness vm;
    auto code = Buffer(CompiledWords(kLoop));
    EXPECT_EQ(RunCode(code.get()).value, "4999950000");
    ASSERT_NE(code->m_decoded, nullptr);
    EXPECT_TRUE(code->m_decoded->usable);
}

struct Damage {
    const char* name;
    std::function<void(std::vector<uint32_t>&)> apply;
    const char* error;  // what the word-by-word loop reports
};

TEST(VMDecode, DamagedCodeIsLeftToTheWordByWordLoopWhichReportsIt) {
    auto pushI = [](const std::vector<uint32_t>& w) { return FindOpcode(w, OP_PUSH, false, VT_INT32); };
    const Damage cases[] = {
        {"an operand past the end",
         [](std::vector<uint32_t>& w) { w.back() = VM_Word(OP_PUSH, VT_DOUBLE); },  // the closing ret
         "operand past the end of the code"},
        {"a push without its operand bit",
         [&](std::vector<uint32_t>& w) { w[size_t(pushI(w) / 4)] &= ~(uint32_t(VM_OPCODE_HAS_OPERAND) << 24); },
         "instruction without its operand"},
        {"a branch outside the code",
         [](std::vector<uint32_t>& w) {
             int32_t at = FindOpcode(w, OP_B, true);
             w[size_t(at / 4)] = VM_BranchWord(OP_B, 4096);
         },
         "branch target outside the code"},
        {"a branch into an operand",
         [&](std::vector<uint32_t>& w) {
             // The push.i operand read as a word: a push.f without its operand.
             int32_t at = FindOpcode(w, OP_B, true);
             int32_t operand = pushI(w) + 4;
             w[size_t(at / 4)] = VM_BranchWord(OP_B, (operand - at) / 4);
         },
         "instruction without its operand"},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        VMHarness vm;
        std::vector<uint32_t> words = CompiledWords(kLoop);
        ASSERT_GE(pushI(words), 0);
        d.apply(words);
        auto code = Buffer(words);
        RunResult r = RunCode(code.get());
        EXPECT_NE(r.error.find(std::string("malformed bytecode in test at offset ")), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(d.error), std::string::npos) << r.error;
        ASSERT_NE(code->m_decoded, nullptr);
        EXPECT_FALSE(code->m_decoded->usable);
    }
}

TEST(VMDecode, AnOddLengthIsNoFault) {
    VMHarness vm;
    std::vector<uint32_t> words = CompiledWords(kLoop);
    auto code = Buffer(words);
    code->m_size += 2;  // a torn last word is ignored, as the word-by-word loop ignores it
    EXPECT_EQ(RunCode(code.get()).value, "4999950000");
    EXPECT_TRUE(code->m_decoded->usable);
}

// A breakpoint planted while the decoded loop runs (from the message pump,
// every 4096 branches) stops the code at its instruction, which then runs.
struct PlantState {
    uint32_t* address = nullptr;
    int32_t offset = 0;
    std::vector<int32_t> stops;
};
PlantState* g_plant = nullptr;

TEST(VMDecode, ABreakpointPlantedAfterDecodingStopsTheCode) {
    VMHarness vm;
    std::vector<uint32_t> words = CompiledWords(kLoop);
    auto code = Buffer(words);
    EXPECT_EQ(RunCode(code.get()).value, "4999950000");  // decoded and run once
    ASSERT_TRUE(code->m_decoded->usable);

    PlantState state;
    state.offset = FindOpcode(words, OP_B, true);
    state.address = reinterpret_cast<uint32_t*>(code->m_pBuffer + state.offset);
    g_plant = &state;
    VM_ClearAllBreakpoints();
    g_VMServices.processMessages = [] {
        if (g_plant->stops.empty()) {
            VM_AddBreakpoint(g_plant->address);
            VM_ApplyBreakpoints();
        }
    };
    g_VMServices.profilerPause = [] {
        g_plant->stops.push_back(CurrentContext->instruction);
        VM_ClearBreakpoint(g_plant->address);  // one stop is enough
    };
    BranchCounter = 0;
    EXPECT_EQ(RunCode(code.get()).value, "4999950000");
    ASSERT_EQ(state.stops.size(), 1u);
    EXPECT_EQ(state.stops[0], state.offset) << "stops are named by byte offsets of the code";
    EXPECT_EQ(*state.address, words[size_t(state.offset / 4)]);
    VM_ClearAllBreakpoints();
    g_plant = nullptr;
}

// A loop's jump back and its condition taken as one step still count both
// branches and pump the messages at exactly every 4096th, wherever the
// count stands when the loop starts.
std::vector<uint32_t>* g_pumpCounts = nullptr;

TEST(VMDecode, LoopBranchesTakenTogetherPumpAtEvery4096thBranch) {
    const uint32_t savedCounter = BranchCounter;
    for (uint32_t start : {0u, 4094u, 4095u, 8190u}) {
        SCOPED_TRACE(start);
        VMHarness vm;
        std::vector<uint32_t> pumps;
        g_pumpCounts = &pumps;
        g_VMServices.processMessages = [] { g_pumpCounts->push_back(BranchCounter); };
        auto compiled = compilertest::Compile("var i, n; n = 0; for (i = 0; i < 10000; i += 1) n += 2; return n;");
        ASSERT_TRUE(compiled->ok) << compiled->error;
        BranchCounter = start;
        EXPECT_EQ(RunCode(compiled->code->m_pVMCode).value, "20000");
        // Per pass a bf not taken and the b back; then the bf that leaves.
        EXPECT_EQ(BranchCounter, start + 20001);
        std::vector<uint32_t> expected;
        for (uint32_t k = (start / 4096 + 1) * 4096; k <= start + 20001; k += 4096) expected.push_back(k);
        EXPECT_EQ(pumps, expected);
        g_pumpCounts = nullptr;
    }
    BranchCounter = savedCounter;
}

// Where a loop's fused step gives way to its branches run one by one (a
// pump is due), the jump back takes nothing from the stack: a repeat's count
// or a switch's value below the loop stays.
TEST(VMDecode, LoopBranchesRunApartLeaveTheStackBelowTheLoop) {
    const uint32_t savedCounter = BranchCounter;
    struct Case {
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        {"var i, n; n = 0; repeat (3) { for (i = 0; i < 3000; i += 1) n += 1; } return n;", "9000"},
        {"var i, n; n = 0; switch (2) { case 2: for (i = 0; i < 5000; i += 1) n += 1; break; } return n;", "5000"},
    };
    for (const Case& c : cases) {
        for (uint32_t start : {0u, 4000u}) {
            SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(start));
            VMHarness vm;
            g_VMServices.processMessages = [] {};
            auto compiled = compilertest::Compile(c.text);
            ASSERT_TRUE(compiled->ok) << compiled->error;
            BranchCounter = start;
            RunResult r = RunCode(compiled->code->m_pVMCode);
            EXPECT_EQ(r.value, c.value);
            EXPECT_EQ(r.error, "");
        }
    }
    BranchCounter = savedCounter;
}

// The table below checks the one-step runs against the general rules; these
// programs must actually take them, or it would check nothing.
TEST(VMDecode, CommonLocalStatementsAreTakenAsOneStep) {
    struct Case {
        const char* text;
        VMDecodedKind kind;
    };
    const Case cases[] = {
        {"var s, i; s = 0; i = 2; s += (i * i) mod 7; return s;", DK_LOCAL_LOCAL_CONST_ARITH},
        {"var s, a, b; s = 0; a = 1; b = 2; s += a * 2 + b * 3; return s;", DK_ARITH_VV_STORE},
        {"var a, b; a = 1; b = a * 2 + 1; return b;", DK_LOCAL_CONST_ARITH},
        {"var a, i; a[0] = 1; i = 0; return a[i] + 1;", DK_LOCAL_ELEMENT},
        {"var a, i, b; b = 'x'; i = 0; a[i] = b; return a[0];", DK_STORE_LOCAL_ELEMENT},
        {"var a, i, t; a[0] = 1; i = 0; t = 0; t += a[i]; return t;", DK_LOCAL_ELEMENT_STORE},
        {"var a, i; i = 0; a[i] = i * 2; return a[0];", DK_STORE_ELEMENT_LOCAL_CONST},
        {"var i, n; n = 0; for (i = 0; i < 3; i += 1) n += 1; return n;", DK_B_LOCAL_COMPARE},
        {"var s, i; s = 0; i = 2; s += (i * i) mod 7; return s;", DK_LOCAL_UPDATE_LLC_MOD},
        {"var s, a, b; s = 0; a = 1; b = 2; s += (a + b) * 3; return s;", DK_LOCAL_UPDATE_LLC_MUL},
        {"var s, a, b; s = 0; a = 1; b = 2; s += (a + b) / 3; return s;", DK_LOCAL_UPDATE_LLC_DIV},
        {"var s, a, b; s = 0; a = 1; b = 2; s += a * b + 3; return s;", DK_LOCAL_UPDATE_LLC_ADD},
        {"var s, a, b; s = 0; a = 1; b = 2; s += a * b - 3; return s;", DK_LOCAL_UPDATE_LLC_SUB},
        {"var s, a, b; s = 0; a = 1; b = 2; s -= a * b; return s;", DK_LOCAL_UPDATE_LL},
        {"var s, a; s = 0; a = 1; s += a * 3; return s;", DK_LOCAL_UPDATE_LC},
        {"var i, n; n = 0; for (i = 1; i < 30; i *= 2) n += 1; return n;", DK_LOCAL_STEP_LOOP},
        {"var i, n; n = 0; for (i = 0; i < 3; i += 1) n += 1; return n;", DK_LOCAL_INC_LOOP},
        {"var i, n; n = 0; for (i = 3; i > 0; i -= 1) n += 1; return n;", DK_LOCAL_INC_LOOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VMHarness vm;
        auto compiled = compilertest::Compile(c.text);
        ASSERT_TRUE(compiled->ok) << compiled->error;
        const VMDecodedCode* d = VM_Decode(compiled->code->m_pVMCode);
        ASSERT_TRUE(d->usable);
        bool found = false;
        for (int32_t i = 0; i < d->count; ++i) found = found || d->ops[i].kind == c.kind;
        EXPECT_TRUE(found);
    }
}

// Runs that start from an argument or end in a return; their results and
// errors are checked against the general rules with the calls' tests.
TEST(VMDecode, RunsFromArgumentsAndIntoReturnsAreTakenAsOneStep) {
    int32_t argument0 = Variable_BuiltIn_Find("argument0");
    if (argument0 < 0) {
        Variable_BuiltIn_Add(
            "argument0", [](CInstance*, int32_t, VMValue* out) {
                Value_Copy(out, &ScriptArguments[0]);
                return true;
            },
            nullptr);
        argument0 = Variable_BuiltIn_Find("argument0");
    }
    struct Case {
        const char* assembly;  // %d: argument0's id
        VMDecodedKind kind;
    };
    const Case cases[] = {
        {"push.v -1 %d\npush.e 2\nslt.i.v\nbf out\npush.e 1\npopz.i\nout:", DK_ARG_COMPARE_BRANCH},
        {"push.v -1 %d\npush.e 2\nslt.i.v\nbf out\npush.v -1 %d\nret.v\nout:", DK_ARG_COMPARE_RETURN},
        {"push.v -1 %d\npush.e 1\nsub.i.v\nret.v", DK_ARG_CONST_ARITH},
        {"push.v -1 %d\npush.e 1\nsub.i.v\ncall.i 100000 1\nret.v", DK_ARG_CONST_CALL},
        {"push.v -1 %d\nret.v", DK_RETURN_ARG},
        {"push.v -1 %d\npush.v -1 %d\nadd.v.v\nret.v", DK_ARITH_VV_RETURN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assembly);
        char text[256];
        std::snprintf(text, sizeof text, c.assembly, argument0, argument0);
        std::string error;
        std::unique_ptr<VMBuffer> code = vmasm::Assemble(text, &error);
        ASSERT_NE(code, nullptr) << error;
        const VMDecodedCode* d = VM_Decode(code.get());
        ASSERT_TRUE(d->usable);
        bool found = false;
        for (int32_t i = 0; i < d->count; ++i) found = found || d->ops[i].kind == c.kind;
        EXPECT_TRUE(found);
    }
}

// and, or, xor of two booleans with the branch on the answer: one step that
// branches as the two instructions would, and leaves nothing on the stack.
TEST(VMDecode, ALogicOperationAndItsBranchTakenAsOneBranchAsApart) {
    struct Op {
        const char* name;
        bool (*apply)(bool, bool);
    };
    const Op ops[] = {
        {"and", [](bool a, bool b) { return a && b; }},
        {"or", [](bool a, bool b) { return a || b; }},
        {"xor", [](bool a, bool b) { return a != b; }},
    };
    for (const Op& op : ops)
        for (const char* branch : {"bt", "bf"})
            for (int a = 0; a < 2; ++a)
                for (int b = 0; b < 2; ++b) {
                    char text[256];
                    // 5 under the operands shows the stack the branch leaves.
                    std::snprintf(text, sizeof text,
                                  "push.e 5\npush.b %d\npush.b %d\n%s.b.b\n%s yes\npush.e 10\nb out\n"
                                  "yes:\npush.e 20\nout:\nadd.i.i\nconv.i.v",
                                  a, b, op.name, branch);
                    SCOPED_TRACE(text);
                    VMHarness vm;
                    std::string error;
                    std::unique_ptr<VMBuffer> code = vmasm::Assemble(text, &error);
                    ASSERT_NE(code, nullptr) << error;
                    const VMDecodedCode* d = VM_Decode(code.get());
                    ASSERT_TRUE(d->usable);
                    bool fused = false;
                    for (int32_t i = 0; i < d->count; ++i) fused = fused || d->ops[i].kind == DK_LOGIC_BB_BRANCH;
                    EXPECT_TRUE(fused);
                    const bool taken = op.apply(a != 0, b != 0) == (branch[1] == 't');
                    RunResult r = RunCode(code.get());
                    EXPECT_EQ(r.error, "");
                    EXPECT_EQ(r.value, taken ? "25" : "15");
                }
}

// Text appends in place and the runs of instructions taken as one: where
// their operands are not plain reals the instructions run one by one.
TEST(VMDecode, FastPathsOnLocalsGiveTheResultsAndErrorsOfTheGeneralRules) {
    struct Case {
        const char* text;
        const char* value;
        const char* error;
    };
    const Case cases[] = {
        {"var s, i; s = 'a'; for (i = 0; i < 3; i += 1) s += 'b'; return s;", "\"abbb\"", ""},
        {"var s, i; s = ''; for (i = 0; i < 2; i += 1) s += 'xy'; return s;", "\"xyxy\"", ""},
        {"var s; s = 1; s += 'b'; return s;", "", "DoAdd :: Execution Error"},
        {"var a, b; a = 5; b = 'x'; b = a * 2; return b;", "10", ""},
        {"var s; s = 1.5; s += 1; return s;", "2.5", ""},
        {"var a, b; a = 'x'; b = a + 1; return b;", "", "DoAdd :: Execution Error"},
        {"var a; a = 7; return a mod 0;", "", "DoMod :: Divide by zero"},
        {"var a; a = 7; return (a + 0.5) div 2;", "3", ""},
        {"var i, n; n = 0; i = 2.5; if (i < 3) n = 1; return n;", "1", ""},
        {"var i, n; n = 0; i = 'a'; if (i < 3) n = 1; return n;", "", "DoSet :: Invalid comparison type"},
        {"var a, b; a = 3; b = 4; return a * b;", "12", ""},
        {"var a, b; a = 3; b = 'q'; return a * b;", "\"qqq\"", ""},
        {"var a, b; a[0] = 2; b = a + 1; return b;", "", "illegal array use"},
        {"var a, i, t; for (i = 0; i < 4; i += 1) a[i] = i * 2; t = 0; for (i = 0; i < 4; i += 1) t += a[i]; return t;",
         "12", ""},
        {"var a; a[1] = 1; return a[5];", "", "Variable Index [0,5] out of range [1,2]"},
        // Stores over cells that exist: in place only for the array's owner
        // and plain cells; a sharer copies first, texts are released.
        {"var a, i; for (i = 0; i < 3; i += 1) a[i] = 1; for (i = 0; i < 3; i += 1) a[i] = i * 10; return a[2];", "20",
         ""},
        {"var a, b; a[0] = 1; a[1] = 2; b = a; b[0] = 7; a[1] = 9; return a[0] + a[1] * 10 + b[0] * 100 + b[1] * 1000;",
         "2791", ""},
        {"var a, b; a[0] = 1; b = a; a[0] = 5; return b[0];", "5", ""},
        {"var a; a[0] = 'x'; a[0] = 3; return a[0];", "3", ""},
        {"var a; a[0] = 1; a[0] = 'y'; return a[0];", "\"y\"", ""},
        // Indexes read from a local: reals cut toward zero, other kinds by the general rules.
        {"var a, i; a[0] = 1; a[1] = 5; i = 1.7; return a[i];", "5", ""},
        {"var a, i; a[0] = 1; a[1] = 5; i = '1'; return a[i];", "5", ""},
        // Comparisons whose answer goes straight to the branch.
        {"var i, n; i = 0; n = 0; do { i += 1; n += 2; } until (i >= 3); return n;", "6", ""},
        {"var i, n; i = 0; n = 0; while (i < 2.5) { i += 1; n += i; } return n;", "6", ""},
        {"var i; i = 'a'; do { } until (i >= 3); return 0;", "", "DoSet :: Invalid comparison type"},
        // An operation's result stored straight into a local: over a text, over
        // an array (both released), and where the general path must answer.
        {"var s, i; s = 0; for (i = 0; i < 5; i += 1) s += (i * i) mod 3; return s;", "3", ""},
        {"var a, b; a = 1; b = 'str'; b = a * 2 + a * 3; return b;", "5", ""},
        {"var a, b; a = 1; b[2] = 7; b = a * 2 + a * 3; return b;", "5", ""},
        {"var a, b; a = 1; b = 0; b = a * 2 / (b * 1); return b;", "", "DoDiv :: Divide by zero"},
        {"var s, a; s[0] = 1; a = 2; s += a * 3; return s;", "", "illegal array use"},
        {"var a; a = 'x'; return a * 2 + 1;", "", "DoMul :: Execution Error"},
        // A local updated by an expression of locals: every operand checked
        // before anything is written.
        {"var s, a, b; s = 7; a = 2; b = 3; s -= (a + b) mod 4; return s;", "6", ""},
        {"var s, a, b, u; s = 1; a = 2; b = 3; u = 'str'; u = s - a * b; return u;", "-5", ""},
        {"var s, a, b; s = 'x'; a = 2; b = 3; s += a * b; return s;", "", "DoAdd :: Execution Error"},
        {"var s, a, b; s = 1; a = 2; b = 'q'; s += a * b; return s;", "", "DoAdd :: Execution Error"},
        {"var s, a, b; s = 1; a = 2; b = 0; s += (a * b) mod 0; return s;", "", "DoMod :: Divide by zero"},
        {"var s, a; s = 1; a = 0; s /= a * 2; return s;", "", "DoDiv :: Divide by zero"},
        {"var s, a, b; s = 1; a = 3; b = 4; s += (a + b) * 3; return s;", "22", ""},
        {"var s, a, b; s = 1; a = 3; b = 4; s += (a + b) / 2; return s;", "4.5", ""},
        {"var s, a, b; s = 1; a = 3; b = 4; s += a * b + 3; return s;", "16", ""},
        {"var s, a, b; s = 2; a = 3; b = 4; s *= a * b - 3; return s;", "18", ""},
        {"var s, a, b; s = 1; a = -3; b = 3; s *= (a * b) mod 3; return s;", "-0", ""},
        {"var s, a, b; s = 1; a = 3; b = 4; s += (a + b) / 0; return s;", "", "DoDiv :: Divide by zero"},
        // Locals read by a run before anything was stored in them: the general rules answer.
        {"var s, a; a = 1; s += a * 3; return s;", "3", ""},
        {"var s, a; s = 1; s += a * 3; return s;", "1", ""},
        {"var a, i; a[0] = 1; return a[i];", "1", ""},
        {"var i, n; n = 0; for (i = i; i < 3; i += 1) n += 1; return n;", "3", ""},
        // A loop's step with its jump back and condition.
        {"var i, n; n = 0; for (i = 0; i <= 6; i += 2) n += i; return n * 100 + i;", "1208", ""},
        {"var i, n; n = 0; for (i = 10; i >= 1; i -= 3) n += i; return n * 100 + i;", "2198", ""},
        {"var i, n; n = 0; for (i = 0; i != 9; i += 3) n += i; return n * 100 + i;", "909", ""},
        {"var i, n; n = 0; for (i = 0; i == 0; i += 1) n += 1; return n * 100 + i;", "101", ""},
        {"var i, n; n = 0; for (i = 0.5; i < 3; i += 1) n += i; return n * 100 + i;", "453.5", ""},
        {"var i, n; n = 0; for (i = 0; i > -5; i -= 2) n += i; return n * 100 + i;", "-606", ""},
        {"var i, n; n = 0; for (i = 10; i > 0; i -= 3) n += i; return n;", "22", ""},
        {"var i, k, n; n = 0; k = 0; for (i = 0; i < 6; i = k + 1) { k = i + 1; n += 1; } return n * 10 + i;", "36", ""},
        {"var i, n; n = 0; for (i = 0; i < 3; i += 1) { n += 1; if (i == 1) i = 'a'; } return n;", "",
         "DoAdd :: Execution Error"},
        {"var a, i; a[0] = 1; for (i = 0; i < 3; i += 1) { if (i == 1) i = a; } return 0;", "", "illegal array use"},
        // Cells of a local array at an index held by a local.
        {"var a, i; a[1] = 1; i = 5; return a[i];", "", "Variable Index [0,5] out of range [1,2]"},
        // Index -1 names the whole value, read and written.
        {"var a, i; a[0] = 1; i = -1; return a[i];", "array", ""},
        {"var a, i; a[0] = 'p'; i = 0; return a[i] + 'q';", "\"pq\"", ""},
        {"var a, i; a = 3; i = 0; return a[i];", "", "trying to index variable that is not an array"},
        {"var a, i; i = '2'; a[i] = 5; return a[2];", "5", ""},
        {"var a, i; i = 3; a[i] = 4; return a[3] * 10 + a[0];", "40", ""},
        // Past the first row: an index of 32000 and more names a later row.
        {"var a, i, t; i = 32005; a[i] = 3; a[i] = i * 2; t = 1; t += a[i]; return t + a[i] + a[32005];", "192031", ""},
        {"var a, i; a[32001] = 1; i = 32002; return a[i];", "", "out of range"},
        {"var a, i; i = -1; a[i] = 1; return a;", "1", ""},
        {"var a, i, b; a[0] = 'x'; i = 0; b = a; a[i] = 'y'; return b[0] + a[i];", "\"yy\"", ""},
        // Two locals, then a constant.
        {"var a, b; a = 3; b = 4; return (a * b) mod 5;", "2", ""},
        {"var a, b; a = 3; b = 'q'; return (a * b) + 1;", "", "DoAdd :: Execution Error"},
        {"var a, b; a = 3; b = 4; return (a + b) mod 0;", "", "DoMod :: Divide by zero"},
        {"var a, b; a = 3; b = 0; return (a / b) + 1;", "", "DoDiv :: Divide by zero"},
        // A local with a cell of a local array, stored into a local.
        {"var a, i, t; a[0] = 2; a[1] = 5; t = 1; for (i = 0; i < 2; i += 1) t *= a[i]; return t;", "10", ""},
        {"var a, i, t; a[0] = 'x'; i = 0; t = 'y'; t += a[i]; return t;", "\"yx\"", ""},
        {"var a, i, t; a[0] = 1; i = 3; t = 0; t += a[i]; return t;", "", "Variable Index [0,3] out of range [1,1]"},
        {"var a, i, t, u; a[0] = 1; i = 0; t = 2; u[0] = 9; u = t + a[i]; return u;", "3", ""},
        {"var a, i, t; a[0] = 1; i = -1; t = 0; t += a[i]; return t;", "", "illegal array use"},
        {"var a, i, t; a[0] = 4; i = 0; t = 1; t /= a[i] - 4; return t;", "", "DoDiv :: Divide by zero"},
        // A local with a constant, stored into a cell of a local array.
        {"var a, i, b; b = 'x'; i = 0; a[i] = b * 2; return a[0];", "", "DoMul :: Execution Error"},
        {"var a, i, b; b = 1; i = 0; a[i] = b / 0; return a[0];", "", "DoDiv :: Divide by zero"},
        {"var a, i, b; b = 2; i = -1; a[i] = b * 3; return a;", "6", ""},
        {"var a, b, i, k; a[0] = 1; b = a; i = 0; k = 5; a[i] = k * 2; return b[0] * 100 + a[0];", "1010", ""},
        {"var a, i, b; b = 2; i = '1'; a[i] = b * 3; return a[1];", "6", ""},
        {"var a, i, b; a[0] = 'str'; b = 2; i = 0; a[i] = b * 3; return a[0];", "6", ""},
        // Any value from the stack into a cell at an index held by a local.
        {"var a, i, b, c; a[0] = 1; c = a; b = 'x'; i = 0; a[i] = b; return c[0] + a[0];", "\"xx\"", ""},
        {"var a, i, b; a[0] = 'p'; b = 'q'; i = 0; a[i] = b; return a[0];", "\"q\"", ""},
        {"var a, i, b; b = 'q'; i = -1; a[i] = b; return a;", "\"q\"", ""},
        // Arrays built by writing past their end: a sharer's growth stays in its
        // copy, the owner's reaches every sharer, gaps read as 0, rows grow too.
        {"var a, b, i; for (i = 0; i < 5; i += 1) a[i] = i; b = a; for (i = 5; i < 40; i += 1) b[i] = i * 2; "
         "return b[39] * 100 + b[4];", "7804", ""},
        {"var a, b, i; for (i = 0; i < 5; i += 1) a[i] = i; b = a; for (i = 5; i < 40; i += 1) b[i] = i * 2; "
         "return a[5];", "", "Variable Index [0,5] out of range [1,5]"},
        {"var a, b, i; a[0] = 1; b = a; for (i = 1; i < 20; i += 1) a[i] = i * 3; return b[19];", "57", ""},
        {"var a, i; for (i = 0; i < 10; i += 3) a[i] = i * 2 + 1; return a[1] * 100 + a[9];", "19", ""},
        {"var a, r, i, t; t = 0; for (r = 0; r < 3; r += 1) { a = 0; for (i = 0; i < 100; i += 1) a[i] = i * 2; "
         "for (i = 0; i < 100; i += 1) t += a[i]; } return t;", "29700", ""},
        {"var a, i, j, t; for (i = 0; i < 3; i += 1) for (j = 0; j < 40; j += 1) a[i, j] = i * 100 + j; t = 0; "
         "for (i = 0; i < 3; i += 1) for (j = 0; j < 40; j += 1) t += a[i, j]; return t;", "14340", ""},
        {"var a, b, i; b = 2; i = -5; a[i] = b * 3; return 0;", "", "Pop :: Execution Error - Variable index out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VMHarness vm;
        SuppressErrorOutput = 0;
        auto compiled = compilertest::Compile(c.text);
        ASSERT_TRUE(compiled->ok) << compiled->error;
        RunResult r = RunCode(compiled->code->m_pVMCode);
        if (*c.error == 0) {
            EXPECT_EQ(r.value, c.value);
            EXPECT_EQ(r.error, "");
        } else {
            EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        }
    }
}

}  // namespace
