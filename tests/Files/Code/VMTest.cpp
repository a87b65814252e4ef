/*
 * Runs short programs, written as assembler text, through the virtual machine and checks the
 * result, the error message and the state left behind. Plain cases stand in tables that share one
 * parameterised test; cases needing scripts, instances, nested runs or changed services have tests
 * of their own. Most go through VMHarness::Run, while a few assemble the text and call VMRunCode
 * to handle the buffer or the raw result themselves. Programs call script n as 100000 + n and
 * built-ins by their registered number, which tests print into the text. Services, error flags and
 * the epsilon are global, so tests set them before the run that needs them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Shim/Win32/Win32Shim.h"
#include "Files/Code/VM.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Variable/Variable_Class.h"
#include "Files/Variable/Variable_Main.h"
#include "VMAssembler.h"
#include "support/VMHarness.h"

using testsupport::VMHarness;
using testsupport::VMRun;

namespace {

// A row is judged by error first: when it is set, value is not looked at. When it is null the run
// must end without a message and its result is compared with value, which therefore must not be
// null. An empty value, as in BranchToTheEnd, stands for a run that leaves no result.
struct Case {
    const char* name;
    const char* program;
    const char* value;  // expected result text, or null
    const char* error;  // expected message, or null
};

// GoogleTest finds this overload by argument type and prints the row's name for a failed
// parameter; without it the struct would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class VMCases : public ::testing::TestWithParam<Case> {};

TEST_P(VMCases, GivesItsResultOrError) {
    VMHarness vm;
    const Case& c = GetParam();
    VMRun run = vm.Run(c.program);
    // The message is compared whole, so a malformed row also fixes the offset at which the run
    // stops. A reported error must end the program as well, with exit code -1.
    if (c.error) {
        EXPECT_EQ(run.error, c.error);
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, -1);
    } else {
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.value, c.value);
    }
}

// GoogleTest builds the test's name from this, so a row's name may hold only letters, digits and
// underscores and must be unique within its table. The same name may return in another table, as
// StackUnderflow could, because the instantiation's prefix sets them apart.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// Arithmetic and bitwise instructions, by operand types. Two-type mnemonics
// name the top entry's (right operand's) type first.
const Case kArithmetic[] = {
    {"AddInt32", "push.e 2\npush.e 3\nadd.i.i\nconv.i.v", "5", nullptr},
    {"AddInt32Wraps", "push.i 2147483647\npush.e 1\nadd.i.i\nconv.i.v", "-2147483648", nullptr},
    {"AddDoubleInt32", "push.d 0.5\npush.e 2\nadd.i.d\nconv.d.v", "2.5", nullptr},
    {"AddInt64Int32", "push.l 10000000000\npush.e 1\nadd.i.l\nconv.l.v", "10000000001", nullptr},
    {"AddStrings", "push.s \"ab\"\npush.s \"cd\"\nadd.s.s\nconv.s.v", "\"abcd\"", nullptr},
    {"AddStringNumber", "push.s \"ab\"\npush.e 3\nadd.i.s", nullptr, "DoAdd :: Execution Error"},
    {"AddBoolean", "push.b 1\npush.e 3\nadd.i.b", nullptr, "DoAdd :: Execution Error"},
    {"SubString", "push.e 3\npush.s \"ab\"\nsub.s.i", nullptr, "DoSub :: Execution Engine - Cannot operate on string type"},
    {"SubBoolean", "push.b 1\npush.e 3\nsub.i.b", nullptr, "DoSub:: Execution Error"},
    {"MulRepeatsText", "push.e 3\npush.s \"ab\"\nmul.s.i\nconv.s.v", "\"ababab\"", nullptr},
    {"MulZeroTimesText", "push.e 0\npush.s \"ab\"\nmul.s.i\nconv.s.v", "\"\"", nullptr},
    {"MulDoubleTimesText", "push.d 2.9\npush.s \"ab\"\nmul.s.d\nconv.s.v", "\"abab\"", nullptr},
    {"MulTextTimesNumber", "push.s \"ab\"\npush.e 3\nmul.i.s", nullptr, "DoMul :: Execution Error"},
    {"DivInt32Truncates", "push.e 7\npush.e 2\ndiv.i.i\nconv.i.v", "3", nullptr},
    {"DivByDouble", "push.e 7\npush.d 2.0\ndiv.d.i\nconv.d.v", "3.5", nullptr},
    {"DivByHalf", "push.e 5\npush.d 0.5\ndiv.d.i\nconv.d.v", "10", nullptr},
    {"DivInt32ByZero", "push.e 5\npush.e 0\ndiv.i.i", nullptr, "DoDiv :: Divide by zero"},
    {"DivByTinyDouble", "push.e 5\npush.d 1e-11\ndiv.d.i", nullptr, "DoDiv :: Divide by zero"},
    {"DivSmallestByMinusOne", "push.i -2147483648\npush.e -1\ndiv.i.i\nconv.i.v", "-2147483648", nullptr},
    {"DivString", "push.s \"a\"\npush.e 1\ndiv.i.s", nullptr, "DoDiv :: Execution Engine - Cannot operate on string type"},
    {"RemPositive", "push.e 7\npush.e 2\nrem.i.i\nconv.i.v", "3", nullptr},
    {"RemNegative", "push.e -7\npush.e 2\nrem.i.i\nconv.i.v", "-3", nullptr},
    {"RemByHalfIsZero", "push.e 5\npush.d 0.5\nrem.d.i", nullptr, "DoRem :: Divide by zero"},
    {"RemDoubleGivesDouble", "push.d 7.9\npush.e 2\nrem.i.d\nconv.d.v", "3", nullptr},
    {"RemSmallestByMinusOne", "push.l -9223372036854775808\npush.e -1\nrem.i.l\nconv.l.s\nconv.s.v", "\"-9223372036854775808\"", nullptr},
    {"ModNegative", "push.e -7\npush.e 2\nmod.i.i\nconv.i.v", "-1", nullptr},
    {"ModDouble", "push.d 7.5\npush.e 2\nmod.i.d\nconv.d.v", "1.5", nullptr},
    {"ModInt32ByZero", "push.e 7\npush.e 0\nmod.i.i", nullptr, "DoMod :: Divide by zero"},
    {"ModInt64ByZero", "push.l 7\npush.e 0\nmod.i.l", nullptr, "DoMod :: Divide by zero"},
    {"AndBooleans", "push.b 1\npush.b 1\nand.b.b\nconv.b.v", "1", nullptr},
    {"OrBooleans", "push.b 1\npush.b 1\nor.b.b\nconv.b.v", "1", nullptr},
    {"XorBooleans", "push.b 1\npush.b 1\nxor.b.b\nconv.b.v", "0", nullptr},
    {"AndBooleansOneFalse", "push.b 1\npush.b 0\nand.b.b\nconv.b.v", "0", nullptr},
    {"OrBooleansBothFalse", "push.b 0\npush.b 0\nor.b.b\nconv.b.v", "0", nullptr},
    {"OrBooleansOneTrue", "push.b 0\npush.b 1\nor.b.b\nconv.b.v", "1", nullptr},
    {"XorBooleansDiffer", "push.b 0\npush.b 1\nxor.b.b\nconv.b.v", "1", nullptr},
    {"AndBooleansAnyNonZero", "push.b 2\npush.b 1\nand.b.b\nconv.b.v", "1", nullptr},
    {"AndBits", "push.e 12\npush.e 10\nand.i.i\nconv.i.v", "8", nullptr},
    {"OrDoubleTruncates", "push.d 12.7\npush.e 3\nor.i.d\nconv.d.v", "15", nullptr},
    {"AndBooleanInt", "push.b 1\npush.e 1\nand.i.b", nullptr, "DoAnd :: Execution Error"},
    {"XorString", "push.s \"a\"\npush.e 1\nxor.i.s", nullptr, "DoXor :: Execution Engine - Cannot operate on string type"},
    {"ShlInt32CountModulo32", "push.e 1\npush.e 33\nshl.i.i\nconv.i.v", "2", nullptr},
    {"ShlInt64By64", "push.l 1\npush.e 64\nshl.i.l\nconv.l.v", "0", nullptr},
    {"ShrInt64KeepsSign", "push.l -8\npush.e 70\nshr.i.l\nconv.l.v", "-1", nullptr},
    {"ShlInt32ByInt64Count", "push.e 1\npush.l 40\nshl.l.i\nconv.l.v", "1099511627776", nullptr},
    {"ShrString", "push.s \"a\"\npush.e 1\nshr.i.s", nullptr, "DoShr :: Execution Engine - Cannot operate on string type"},
    {"NegInt32", "push.e 5\nneg.i\nconv.i.v", "-5", nullptr},
    {"NegString", "push.s \"a\"\nneg.s", nullptr, "DoNeg :: Execution Engine - Cannot operate on string type"},
    {"NotBoolean", "push.b 1\nnot.b\nconv.b.v", "0", nullptr},
    {"NotInt32", "push.e 0\nnot.i\nconv.i.v", "-1", nullptr},
    {"NotDouble", "push.d 2.7\nnot.d\nconv.d.v", "-3", nullptr},
    {"NotString", "push.s \"a\"\nnot.s", nullptr, "DoNot :: Execution Engine - Cannot operate on string type"},
};
// In the rows above rem gives the whole quotient and mod the remainder: 7 rem 2 is 3, -7 mod 2 is
// -1. rem cuts its operands to whole numbers first, so 7.9 rem 2 is 3 and a divisor of 0.5 counts
// as zero. A 32-bit shift takes its count modulo 32 (1 shifted left by 33 gives 2), while a 64-bit
// shift by 64 gives 0 and a right shift by 70 leaves only the sign, -1.
INSTANTIATE_TEST_SUITE_P(Arithmetic, VMCases, ::testing::ValuesIn(kArithmetic), CaseName);

const Case kComparisons[] = {
    {"EpsilonMakesSumsEqual", "push.d 0.1\npush.d 0.2\nadd.d.d\npush.d 0.3\nseq.d.d\nconv.b.v", "1", nullptr},
    {"WithinEpsilonNotGreater", "push.e 1\npush.d 1.000001\nsgt.d.i\nconv.b.v", "0", nullptr},
    {"BeyondEpsilonGreater", "push.d 1.00002\npush.e 1\nsgt.i.d\nconv.b.v", "1", nullptr},
    {"LessEqualAtEpsilon", "push.d 1.000001\npush.e 1\nsle.i.d\nconv.b.v", "1", nullptr},
    {"StringsByBytes", "push.s \"abc\"\npush.s \"abd\"\nslt.s.s\nconv.b.v", "1", nullptr},
    {"HighBytesAreGreater", "push.s \"\xc3\xa9\"\npush.s \"z\"\nsgt.s.s\nconv.b.v", "1", nullptr},
    {"Int64AgainstInt64", "push.l 5\npush.l 7\nslt.l.l\nconv.b.v", "1", nullptr},
    {"Int64AgainstBoolean", "push.l 1\npush.b 1\nseq.b.l\nconv.b.v", "1", nullptr},
    {"Int32ExtremesDoNotWrap", "push.i 2147483647\npush.e -1\nsgt.i.i\nconv.b.v", "1", nullptr},
    {"DoubleAgainstBooleanTruncates", "push.d 0.5\npush.b 1\nseq.b.d\nconv.b.v", "1", nullptr},
    {"NaNNotEqual", "push.d nan\npush.d nan\nsne.d.d\nconv.b.v", "0", nullptr},
    {"NaNNotLess", "push.d nan\npush.e 1\nslt.i.d\nconv.b.v", "0", nullptr},
    {"StringAgainstNumber", "push.s \"1\"\npush.e 1\nseq.i.s", nullptr, "DoSet :: Invalid comparison type"},
};
INSTANTIATE_TEST_SUITE_P(Comparisons, VMCases, ::testing::ValuesIn(kComparisons), CaseName);

// A double becomes true only above 0.5, so 0.5 itself is false and 0.51 true. Text is true for the
// exact lower-case word, and a number is read from the leading digits, 12 from 12abc. An int64
// keeps its low 32 bits: 4294967297 is 2^32 + 1 and gives 1. Converting an entry to the type it
// already has is an error, not a step without effect.
const Case kConversions[] = {
    {"TextTrueToBoolean", "push.s \"true\"\nconv.s.b\nconv.b.v", "1", nullptr},
    {"CapitalTrueIsFalse", "push.s \"True\"\nconv.s.b\nconv.b.v", "0", nullptr},
    {"DoubleToText", "push.d 2.0\nconv.d.s\nconv.s.v", "\"2\"", nullptr},
    {"Int64ToText", "push.l 10000000000\nconv.l.s\nconv.s.v", "\"10000000000\"", nullptr},
    {"BooleanToText", "push.b 0\nconv.b.s\nconv.s.v", "\"false\"", nullptr},
    {"TextToInt32", "push.s \"12abc\"\nconv.s.i\nconv.i.v", "12", nullptr},
    {"TextToDouble", "push.s \"2.5\"\nconv.s.d\nconv.d.v", "2.5", nullptr},
    {"DoubleToInt32Truncates", "push.d -2.7\nconv.d.i\nconv.i.v", "-2", nullptr},
    // Out of range and NaN give the smallest value, on either side of the range.
    {"DoubleToInt32Largest", "push.d 2147483647\nconv.d.i\nconv.i.v", "2147483647", nullptr},
    {"DoubleToInt32JustBelowAboveRange", "push.d 2147483647.5\nconv.d.i\nconv.i.v", "2147483647", nullptr},
    {"DoubleToInt32AboveRange", "push.d 2147483648\nconv.d.i\nconv.i.v", "-2147483648", nullptr},
    {"DoubleToInt32Huge", "push.d 1e300\nconv.d.i\nconv.i.v", "-2147483648", nullptr},
    {"DoubleToInt32Infinity", "push.d inf\nconv.d.i\nconv.i.v", "-2147483648", nullptr},
    {"DoubleToInt32Smallest", "push.d -2147483648\nconv.d.i\nconv.i.v", "-2147483648", nullptr},
    {"DoubleToInt32JustAboveSmallest", "push.d -2147483647.5\nconv.d.i\nconv.i.v", "-2147483647", nullptr},
    {"DoubleToInt32BelowRangeCutsIntoIt", "push.d -2147483648.5\nconv.d.i\nconv.i.v", "-2147483648", nullptr},
    {"DoubleToInt32BelowRange", "push.d -2147483649\nconv.d.i\nconv.i.v", "-2147483648", nullptr},
    {"DoubleToInt32NaN", "push.d nan\nconv.d.i\nconv.i.v", "-2147483648", nullptr},
    // At 64 bits the same, but a NaN is -2147483648 there too.
    {"DoubleToInt64AboveRange", "push.d 1e19\nconv.d.l\nconv.l.v", "-9.2233720368547758e+18", nullptr},
    {"DoubleToInt64BelowRange", "push.d -1e19\nconv.d.l\nconv.l.v", "-9.2233720368547758e+18", nullptr},
    {"DoubleToInt64NaN", "push.d nan\nconv.d.l\nconv.l.v", "-2147483648", nullptr},
    {"NotOfNaN", "push.d nan\nnot.d\nconv.d.v", "2147483647", nullptr},
    {"RemainderOfNaNByOne", "push.d nan\npush.e 1\nrem.i.d\nconv.d.v", "-2147483648", nullptr},
    {"DoubleToBooleanThreshold", "push.d 0.5\nconv.d.b\nconv.b.v", "0", nullptr},
    {"DoubleAboveThreshold", "push.d 0.51\nconv.d.b\nconv.b.v", "1", nullptr},
    {"Int64ToInt32KeepsLowBits", "push.l 4294967297\nconv.l.i\nconv.i.v", "1", nullptr},
    {"IdentityInt32", "push.e 1\nconv.i.i", nullptr, "DoConv :: Execution Error"},
    {"IdentityDouble", "push.d 1\nconv.d.d", nullptr, "DoConv :: Execution Error"},
    {"IdentityString", "push.s \"a\"\nconv.s.s", nullptr, "DoConv :: Execution Error"},
    {"FromImmediateType", "push.e 1\nconv.e.i", nullptr, "DoConv :: Execution Error"},
};
INSTANTIATE_TEST_SUITE_P(Conversions, VMCases, ::testing::ValuesIn(kConversions), CaseName);

// Damaged bytecode ends with a clear error instead of touching memory it does not own.
const Case kMalformed[] = {
    {"BranchToTheEnd", "b far\npush.e 1\nconv.i.v\nfar:", "", nullptr},
    {"StackUnderflow", "add.i.i", nullptr, "Execution Error - malformed bytecode in test at offset 0: stack underflow"},
    {"ForgedFullValue", "push.l 1\npush.l 1\npopz.v", nullptr, "Execution Error - malformed bytecode in test at offset 24: full value expected"},
    {"ForgedString", "push.e 7\npopz.s\npush.e 7\nconv.s.v", nullptr, "Execution Error - malformed bytecode in test at offset 12: string entry expected"},
    // A string or full value read or changed as a number would lose what it
    // owns or forge a pointer.
    {"FullValueComparedAsDoubles", "push.e 3\npush.e -1\nconv.l.s\nconv.s.v\nsne.d.d", nullptr, "Execution Error - malformed bytecode in test at offset 16: number entry expected"},
    {"FullValueNegatedAsDouble", "push.s \"a\"\nconv.s.v\nneg.d\npopz.v", nullptr, "Execution Error - malformed bytecode in test at offset 12: number entry expected"},
    {"StringNegatedAsInt32", "push.s \"a\"\nneg.i", nullptr, "Execution Error - malformed bytecode in test at offset 8: number entry expected"},
    {"StringsComparedAsInt32", "push.s \"a\"\npush.s \"b\"\nslt.i.i", nullptr, "Execution Error - malformed bytecode in test at offset 16: number entry expected"},
    {"StringsAddedAsInt32", "push.s \"a\"\npush.s \"b\"\nadd.i.i", nullptr, "Execution Error - malformed bytecode in test at offset 16: number entry expected"},
    {"StringDroppedAsInt32", "push.s \"a\"\npopz.i", nullptr, "Execution Error - malformed bytecode in test at offset 8: number entry expected"},
    {"StringTestedAsBoolean", "push.s \"a\"\nbt x\nx:", nullptr, "Execution Error - malformed bytecode in test at offset 8: number entry expected"},
    {"StringAsWithInstance", "push.s \"a\"\npushenv x\nx:", nullptr, "Execution Error - malformed bytecode in test at offset 8: number entry expected"},
    {"StringIndexOutOfRange", "push.s #5", nullptr, "Execution Error - malformed bytecode in test at offset 0: string index out of range"},
    {"CallMoreArgumentsThanStack", "call.i 0 3", nullptr, "Execution Error - malformed bytecode in test at offset 0: stack underflow"},
    {"OperandPastEnd", "word 0xC0000000", nullptr, "Execution Error - malformed bytecode in test at offset 0: operand past the end of the code"},
    // Without the operand bit the next word is an instruction, never an operand.
    {"PushWithoutItsOperandAtTheEnd", "word 0x00000000", nullptr, "Execution Error - malformed bytecode in test at offset 0: instruction without its operand"},
    {"PushWithoutItsOperandMidCode", "push.e 1\nword 0x00020000\npush.e 2\npush.e 3", nullptr, "Execution Error - malformed bytecode in test at offset 4: instruction without its operand"},
    {"CallWithoutItsOperand", "word 0x1A020000", nullptr, "Execution Error - malformed bytecode in test at offset 0: instruction without its operand"},
    {"PopenvWithoutRecord", "push.e 1\npopenv x\nx:", nullptr, "Execution Error - malformed bytecode in test at offset 4: stack underflow"},
    {"UnknownFunction", "call.i 99999 0", nullptr, "DoCall :: Execution Error - unknown function 99999"},
    {"ExchangeBeyondStack", "push.e 1\npop.e.i 4 0", nullptr, "Execution Error - malformed bytecode in test at offset 4: exchange outside the stack"},
};
// Offsets in these messages count bytes from the start of the code. push.e and conv take 4 bytes,
// push.s 8 and push.l 12, so in ForgedFullValue the popz.v after two push.l stands at 24. In
// ForgedString the popz.s at offset 4 lets a number through; the run stops at the conv.s.v at 12,
// which would have taken the number for a text.
INSTANTIATE_TEST_SUITE_P(Malformed, VMCases, ::testing::ValuesIn(kMalformed), CaseName);

TEST(VMMalformed, CodeOfAnOddLengthRunsToItsLastWholeWordAgainAfterAScriptReturns) {
    VMHarness vm;
    vm.AddScript(0, "push.e 5\nconv.i.v\nret.v");
    // A package's code entry two bytes longer than its words, in a block of
    // exactly that size so a read past it is caught.
    auto words = vmasm::Assemble("call.i 100000 0\npopz.v\npush.e 7\nconv.i.v");
    ASSERT_NE(words, nullptr);
    // The four instructions take 8 + 4 + 4 + 4 = 20 bytes, so the code is 22 bytes long and its
    // last two bytes form no whole word. The run has to end at 20 both when it starts and after
    // script 0 has returned, when the end of the caller's code is needed again.
    const int32_t size = words->m_size + 2;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
    std::memcpy(bytes.get(), words->m_pBuffer, static_cast<size_t>(words->m_size));
    bytes[size - 2] = bytes[size - 1] = 0;
    VMBuffer code(bytes.get(), size);
    VMValue result{};
    // Starting as undefined keeps a run that stores nothing from passing for one that gave a
    // number.
    result.kind = VALUE_UNDEFINED;
    // This test calls VMRunCode itself, so it clears the error flag here before it asks for the
    // last message.
    ErrorOccurred = 0;
    VMRunCode("test", nullptr, nullptr, &code, &result, nullptr, nullptr);
    EXPECT_EQ(testsupport::LastErrorMessage(), "");
    EXPECT_EQ(testsupport::ValueText(result), "7");
    // The result belongs to the caller of VMRunCode, which frees it.
    Value_Free(&result);
}

TEST(VMMalformed, BranchOutsideTheCodeStops) {
    VMHarness vm;
    // The run stops on the first word, so the push after it is not reached.
    VMRun run = vm.Run("word 0xB7000010\npush.e 1");
    EXPECT_EQ(run.error, "Execution Error - malformed bytecode in test at offset 0: branch target outside the code");
}

TEST(VMMalformed, AStringSwappedIntoTwoPlacesIsOwnedOnce) {
    VMHarness vm;
    // An uneven exchange leaves stale units behind: each text keeps exactly one
    // owner, whether its moved copy survives or is overwritten.
    VMRun run = vm.Run("push.e 9\npush.s \"x\"\npush.e 1\npush.e 2\npop.e.i 2 0\npopz.i\npopz.s\npopz.i\npopz.i");
    // The pops tell where the text may lie. popz.i stops with an error on a text, while popz.s
    // takes a number too, so the single popz.s has to stand at the text's place: second from the
    // top here, after the exchange, and at the very bottom in the next program.
    EXPECT_EQ(run.error, "");
    run = vm.Run("push.s \"x\"\npush.e 9\npush.e 1\npush.e 2\npop.e.i 2 0\npopz.i\npopz.i\npopz.i\npopz.s");
    EXPECT_EQ(run.error, "");
}

// ---------------------------------------------------------------------------
// Full values: their kinds flow through arithmetic and their unusable kinds stop it.

TEST(VMFullValues, KeepTheKindOfTheResult) {
    VMHarness vm;
    int32_t i32 = VMHarness::Builtin("int32");
    int32_t i64 = VMHarness::Builtin("int64");
    char program[512];
    std::snprintf(program, sizeof program,
                  "push.e 4\nconv.i.v\ncall.i %d 1\npush.e 3\nconv.i.v\ncall.i %d 1\nadd.v.v", i32, i32);
    EXPECT_EQ(vm.Run(program).value, "i:7");
    std::snprintf(program, sizeof program, "push.e 4\nconv.i.v\ncall.i %d 1\npush.e 3\nadd.i.v", i64);
    EXPECT_EQ(vm.Run(program).value, "l:7");
    std::snprintf(program, sizeof program, "push.e 4\nconv.i.v\ncall.i %d 1\npush.d 0.5\nadd.d.v", i32);
    EXPECT_EQ(vm.Run(program).value, "4.5");
}

// conv checks the kind inside a full value, not only the type named on the stack. A value holding
// an int32 refuses conv.v.i just as conv.i.i is refused, yet converts to a boolean, a double or a
// plain full value. The first four rows each meet their own kind; the others must go through.
TEST(VMFullValues, ConvertingToTheKindTheyHoldStops) {
    VMHarness vm;
    char int32Value[64], int64Value[64];
    std::snprintf(int32Value, sizeof int32Value, "push.e 9\nconv.i.v\ncall.i %d 1", VMHarness::Builtin("int32"));
    std::snprintf(int64Value, sizeof int64Value, "push.e 9\nconv.i.v\ncall.i %d 1", VMHarness::Builtin("int64"));
    const char* realValue = "push.d 2.5\nconv.d.v";
    const char* textValue = "push.s \"t\"\nconv.s.v";
    struct Row {
        const char* make;  // leaves a full value
        const char* conv;
        const char* value;  // "" when the conversion stops
    } rows[] = {
        {int32Value, "conv.v.i", ""},
        {int64Value, "conv.v.l", ""},
        {realValue, "conv.v.d", ""},
        {textValue, "conv.v.s", ""},
        {int32Value, "conv.v.b\nconv.b.v", "1"},
        {int32Value, "conv.v.v", "9"},  // a real now
        {int32Value, "conv.v.d\nconv.d.v", "9"},
        {int64Value, "conv.v.i\nconv.i.v", "9"},
        {realValue, "conv.v.b\nconv.b.v", "1"},
        {realValue, "conv.v.v", "2.5"},
        {textValue, "conv.v.v", "\"t\""},
    };
    for (const Row& r : rows) {
        const std::string program = std::string(r.make) + "\n" + r.conv;
        VMRun run = vm.Run(program.c_str());
        // An empty expected value marks a row that must stop; the other rows must give both no
        // error and the value.
        if (*r.value == '\0') {
            EXPECT_EQ(run.error, "DoConv :: Execution Error") << program;
        } else {
            EXPECT_EQ(run.error, "") << program;
            EXPECT_EQ(run.value, r.value) << program;
        }
    }
}

// Constant folding has to refuse what conv refuses at run time. If it converted an int32 value to
// int32, the folded code would run on where the instruction stops with an error.
TEST(VMFullValues, TheFolderConvertsAsTheInstructionDoes) {
    struct Row {
        uint8_t type;
        uint32_t kind;
        uint8_t to;
        bool converts;
    } rows[] = {
        {VT_VARIABLE, VALUE_INT32, VT_INT32, false}, {VT_VARIABLE, VALUE_INT64, VT_INT64, false},
        {VT_VARIABLE, VALUE_REAL, VT_DOUBLE, false}, {VT_INT32, VALUE_INT32, VT_INT32, false},
        {VT_VARIABLE, VALUE_REAL, VT_INT32, true},   {VT_VARIABLE, VALUE_INT32, VT_INT64, true},
        {VT_DOUBLE, VALUE_REAL, VT_INT64, true},
    };
    for (const Row& r : rows) {
        VMFoldEntry e{r.type, VMValue{}};
        // The kind decides which member holds the number, so 7.5 goes into real and 7 into the
        // 64-bit member, whose low half serves the int32 rows.
        e.value.kind = r.kind;
        if (r.kind == VALUE_REAL) e.value.real = 7.5;
        else e.value.v64 = 7;
        EXPECT_EQ(VM_FoldConvert(&e, r.to), r.converts) << int(r.type) << " " << r.kind << " to " << int(r.to);
        // A refused conversion leaves the entry's type as it was, so the entry can still be used
        // as it stands.
        EXPECT_EQ(e.type, r.converts ? r.to : r.type);
        Value_Free(&e.value);
    }
}

// The message depends on the operation as well as on the kind: an array gives one text in add and
// another in mul, and an undefined value one in add and another in not. That is why the same
// built-in stands in more than one row.
TEST(VMFullValues, UnusableKindsNameTheirFault) {
    VMHarness vm;
    struct Row {
        const char* builtin;
        const char* op;
        const char* error;
    } rows[] = {
        {"array", "add.i.v", "illegal array use"},
        {"undefined", "add.i.v", "undefined value"},
        {"marked", "add.i.v", "Malformed variable"},
        {"array", "mul.i.v", "Variable is malformed"},
        {"undefined", "not.v", "Malformed variable"},
    };
    for (const Row& r : rows) {
        char program[256];
        // A unary operation must find the built-in's value on top, so the second push is left out
        // for not.v. For the others the pushed 1 is the right operand and the value under test the
        // left one.
        bool unary = std::strncmp(r.op, "not", 3) == 0;
        std::snprintf(program, sizeof program, "push.e 1\nconv.i.v\ncall.i %d 1\n%s%s", VMHarness::Builtin(r.builtin),
                      unary ? "" : "push.e 1\n", r.op);
        EXPECT_EQ(vm.Run(program).error, r.error) << r.builtin << " " << r.op;
    }
}

TEST(VMFullValues, TextComparisonsTreatNullAsEmpty) {
    VMHarness vm;
    // With this service a text looked up by index can be null. Two nulls are equal, and a null
    // equals the empty text. For order it is not like an empty text: the two sgt rows put the null
    // once on the left and once on the right of a one-letter text, and both answer true.
    g_VMServices.debugString = [](int32_t) -> const char* { return nullptr; };
    struct Row {
        const char* program;
        const char* value;
    } rows[] = {
        {"word 0xC0070000\nword 0\npush.s \"\"\nseq.s.s\nconv.b.v", "1"},
        {"word 0xC0070000\nword 0\npush.s \"a\"\nsgt.s.s\nconv.b.v", "1"},
        {"push.s \"a\"\nword 0xC0070000\nword 0\nsgt.s.s\nconv.b.v", "1"},
        {"word 0xC0070000\nword 0\nword 0xC0070000\nword 0\nseq.s.s\nconv.b.v", "1"},
    };
    for (const Row& r : rows) EXPECT_EQ(vm.Run(r.program).value, r.value) << r.program;
}

// ---------------------------------------------------------------------------
// Stack instructions.

TEST(VMStack, DupCopiesBlocksOfNumbersAndValuesOneByOne) {
    VMHarness vm;
    EXPECT_EQ(vm.Run("push.e 2\npush.e 3\ndup.i 1\nadd.i.i\nadd.i.i\nadd.i.i\nconv.i.v").value, "10");
    EXPECT_EQ(vm.Run("push.s \"ab\"\ndup.s 1\nadd.s.s\nadd.s.s\nconv.s.v").value, "\"ababab\"");
    EXPECT_EQ(vm.Run("push.d 1.5\nconv.d.v\ndup.v 0\nadd.v.v").value, "3");
}

// The first operand counts 4-byte units, not entries: a full value takes four, an int32 one. After
// the exchange of 10 and 2 the subtraction is 2 - 10 = -8 in both forms.
TEST(VMStack, ExchangeSwapsTheTopWithTheEntryBeneath) {
    VMHarness vm;
    // Two entries of the top entry's size exchange when a counts that size.
    EXPECT_EQ(vm.Run("push.e 10\nconv.i.v\npush.e 2\nconv.i.v\npop.e.v 4 0\nsub.v.v").value, "-8");
    EXPECT_EQ(vm.Run("push.e 10\npush.e 2\npop.e.i 1 0\nsub.i.i\nconv.i.v").value, "-8");
    // A positive b drops entries after the exchange.
    EXPECT_EQ(vm.Run("push.e 10\npush.e 2\npush.e 5\npop.e.i 1 1\nconv.i.v").value, "5");
}

// dup.v makes a second reference to one array and popz.v gives one back. The array must outlive
// that, since the entry beneath still refers to it and becomes the result.
TEST(VMStack, PopzOfAnArrayDropsItsReference) {
    VMHarness vm;
    char program[256];
    std::snprintf(program, sizeof program, "push.e 5\nconv.i.v\ncall.i %d 1\ndup.v 0\npopz.v",
                  VMHarness::Builtin("array"));
    VMRun run = vm.Run(program);
    EXPECT_EQ(run.value, "array");  // the result is the last reference; the harness frees it
}

// exit.i ends the run's own code without a result, even with a text, a full value and a number on
// the stack, and the push after it is not reached.
TEST(VMStack, ExitLeavesNothingBehind) {
    VMHarness vm;
    VMRun run = vm.Run("push.s \"kept\"\npush.d 1\nconv.d.v\npush.e 3\nexit.i\npush.e 1");
    EXPECT_EQ(run.value, "");
    EXPECT_EQ(run.error, "");
}

// The check looks at the top entry and leaves it there, which is why 31999 can be converted and
// returned afterwards. The accepted range is 0 to 31999; -1 and 32000 lie just outside it on
// either side.
TEST(VMStack, ArrayIndexCheck) {
    VMHarness vm;
    EXPECT_EQ(vm.Run("push.e -1\nbreak 0xFFFF").error, "Array index must be +'ve");
    EXPECT_EQ(vm.Run("push.i 32000\nbreak 0xFFFF").error, "Array index must be < 32000");
    EXPECT_EQ(vm.Run("push.i 31999\nbreak 0xFFFF\nconv.i.v").value, "31999");
}

// ---------------------------------------------------------------------------
// Branches.

TEST(VMBranches, LoopsCountAndPumpMessagesEvery4096Branches) {
    VMHarness vm;
    // The service is a plain function pointer, so the lambda can capture nothing and counts in a
    // static, which is set to zero here for a test run more than once.
    static int pumps;
    pumps = 0;
    g_VMServices.processMessages = [] { ++pumps; };
    // The count of branches runs on from one run to the next. From zero, a loop of about 10000
    // branches passes 4096 and 8192 and so pumps twice; a count left over from an earlier test
    // could bring it past 12288 for a third time.
    BranchCounter = 0;
    // counter = 10000; do counter -= 1 while counter > 0
    VMRun run = vm.Run(
        "push.i 10000\n"
        "top:\n"
        "push.e 1\nsub.i.i\ndup.i 0\npush.e 0\nsgt.i.i\nbt top\n"
        "conv.i.v");
    EXPECT_EQ(run.value, "0");
    EXPECT_EQ(pumps, 10000 / 4096);
}

// ---------------------------------------------------------------------------
// Calls.

TEST(VMCalls, BuiltinsGetArgumentZeroFirstAndTheirResultReplacesThem) {
    VMHarness vm;
    int32_t rec = VMHarness::Builtin("rec");
    char program[256];
    // Arguments are pushed last first; a lone int32 below keeps them at an odd unit.
    std::snprintf(program, sizeof program,
                  "push.e 7\npush.s \"c\"\nconv.s.v\npush.e 2\nconv.i.v\npush.d 1.5\nconv.d.v\ncall.i %d 3\n"
                  "pop.e.v 1 0\npopz.i",
                  rec);
    VMRun run = vm.Run(program);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.value, "3");
    ASSERT_EQ(VMHarness::Recorded().size(), 1u);
    EXPECT_EQ(VMHarness::Recorded()[0], (std::vector<std::string>{"1.5", "2", "\"c\""}));
}

// Reports the argument count and the first four slots, joined by commas. It reads the globals and
// not its own parameters, so when a script calls it with no arguments it shows the slots that
// script sees.
void ProbeArguments(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    std::string text = std::to_string(ScriptArgumentCount);
    for (int i = 0; i < 4; ++i) text += "," + testsupport::ValueText(ScriptArguments[i]);
    Value_SetString(result, text.c_str());
}

TEST(VMCalls, ArgumentSlotsAreFilledZeroedAndRestored) {
    VMHarness vm;
    // call.i takes the number one below what Code_Function_Register answers, here and in the other
    // tests that register a function.
    int32_t probe = Code_Function_Register("probe_args", ProbeArguments, 0) - 1;
    char script[128];
    std::snprintf(script, sizeof script, "call.i %d 0\nret.v", probe);
    vm.AddScript(0, script);
    char program[512];
    // The outer script (1) has its own two arguments; after calling script 0 with
    // three, it probes its own again.
    char outer[256];
    std::snprintf(outer, sizeof outer,
                  "push.e 30\nconv.i.v\npush.e 20\nconv.i.v\npush.e 10\nconv.i.v\ncall.i 100000 3\n"
                  "call.i %d 0\nadd.v.v\nret.v",
                  probe);
    vm.AddScript(1, outer);
    std::snprintf(program, sizeof program, "push.e 6\nconv.i.v\npush.e 5\nconv.i.v\ncall.i 100001 2");
    // Script 1 gets 5 and 6, then calls script 0 with 10, 20 and 30. The inner probe gives
    // 3,10,20,30,0, where the fourth slot is zero because only three were passed. Back in script 1
    // the second probe must give 2,5,6,0,0: its own count and values again, with the third slot
    // cleared of the 30. Added as texts, the two reports stand side by side without a break.
    VMRun run = vm.Run(program);
    EXPECT_EQ(run.value, "\"3,10,20,30,02,5,6,0,0\"");
}

// Slot 1 takes a text the way the argument setters store one.
void FillSlotOne(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Value_Free(&ScriptArguments[1]);
    Value_SetString(&ScriptArguments[1], "filled");
    VM_NoteArgumentWrite(1);
    Value_SetReal(result, 0);
}

// A one-argument call over callers holding none, one or two slots; the callee
// gets a real or a text and may fill a slot past its argument. The result is
// the callee's slots, then the caller's own after the call.
TEST(VMCalls, OneArgumentCallsGiveTheCallerItsSlotsBack) {
    struct Row {
        const char* argument;  // what the caller passes
        bool fill;             // the callee fills slot 1 first
        const char* program;   // calls the caller (script 1)
        const char* value;
    };
    const Row rows[] = {
        {"push.e 5\nconv.i.v", false, "call.i 100001 0", "\"1,5,0,0,00,0,0,0,0\""},
        {"push.e 5\nconv.i.v", false, "push.s \"a\"\nconv.s.v\ncall.i 100001 1", "\"1,5,0,0,01,\"a\",0,0,0\""},
        {"push.s \"t\"\nconv.s.v", true, "push.s \"a\"\nconv.s.v\ncall.i 100001 1",
         "\"1,\"t\",\"filled\",0,01,\"a\",0,0,0\""},
        {"push.e 5\nconv.i.v", true, "push.e 7\nconv.i.v\npush.s \"a\"\nconv.s.v\ncall.i 100001 2",
         "\"1,5,\"filled\",0,02,\"a\",7,0,0\""},
    };
    int32_t probe = Code_Function_Register("probe_args_one", ProbeArguments, 0) - 1;
    int32_t fill = Code_Function_Register("fill_slot_one", FillSlotOne, 0) - 1;
    for (const Row& row : rows) {
        VMHarness vm;
        char inner[128];
        if (row.fill)
            std::snprintf(inner, sizeof inner, "call.i %d 0\npopz.v\ncall.i %d 0\nret.v", fill, probe);
        else
            std::snprintf(inner, sizeof inner, "call.i %d 0\nret.v", probe);
        vm.AddScript(0, inner);
        char outer[256];
        // The caller adds its own probe to the callee's report, so the text shows both sides of
        // the return in one value.
        std::snprintf(outer, sizeof outer, "%s\ncall.i 100000 1\ncall.i %d 0\nadd.v.v\nret.v", row.argument, probe);
        vm.AddScript(1, outer);
        VMRun run = vm.Run(row.program);
        EXPECT_EQ(run.error, "") << row.program;
        EXPECT_EQ(run.value, row.value) << row.program;
    }
}

// The running script's first slots, then the callers as the error report and
// the debugger see them: each frame's code, where it resumes, its argument
// count and its own argument slots.
void ProbeFrames(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    VMFrameInfo frames[8];
    int32_t count = VM_GetCallerFrames(CurrentContext, frames, 8);
    std::string text = std::to_string(ScriptArgumentCount) + ":" + testsupport::ValueText(ScriptArguments[0]) + "," +
                       testsupport::ValueText(ScriptArguments[1]);
    for (int32_t i = 0; i < count; ++i) {
        const VMFrameInfo& f = frames[i];
        text += std::string("|") + (f.name ? f.name : "?") + ":" + std::to_string(f.returnPc) + ":" +
                std::to_string(f.argumentCount) + ":" + testsupport::ValueText(f.arguments[0]) + "," +
                testsupport::ValueText(f.arguments[1]);
    }
    Value_SetString(result, text.c_str());
}

TEST(VMCalls, CallerFramesNameEachCallerWhereItResumesAndItsArguments) {
    // The middle script, called with two arguments, calls the inner one with
    // fewer or more than it holds itself.
    struct Row {
        const char* middle;
        const char* frames;
    };
    // A caller resumes behind its call, so the offset is the length of the code up to and
    // including it. One argument takes 4 + 4 bytes and the call 8, which gives 16 for the middle
    // script; with three arguments it is 24 + 8 = 32. The run's own code pushes two arguments and
    // resumes at 24. The middle script's slots must read 1,2 in both rows, though the inner call
    // has put other values in the live slots.
    const Row rows[] = {
        {"push.e 9\nconv.i.v\ncall.i 100000 1\nret.v", "\"1:9,0|middle:16:2:1,2|test:24:0:0,0\""},
        {"push.e 9\nconv.i.v\npush.e 8\nconv.i.v\npush.e 7\nconv.i.v\ncall.i 100000 3\nret.v",
         "\"3:7,8|middle:32:2:1,2|test:24:0:0,0\""},
    };
    int32_t probe = Code_Function_Register("probe_frames", ProbeFrames, 0) - 1;
    for (const Row& row : rows) {
        VMHarness vm;
        char inner[64];
        std::snprintf(inner, sizeof inner, "call.i %d 0\nret.v", probe);
        vm.AddScript(0, inner, "inner");
        vm.AddScript(1, row.middle, "middle");
        VMRun run = vm.Run("push.e 2\nconv.i.v\npush.e 1\nconv.i.v\ncall.i 100001 2");
        EXPECT_EQ(run.error, "") << row.middle;
        EXPECT_EQ(run.value, row.frames) << row.middle;
    }
}

// The whole chain of callers, runs of frames alike in code, resume position
// and argument count written once with their first and last argument0.
void ProbeFrameChain(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    std::vector<VMFrameInfo> frames(4096);
    const int32_t count = VM_GetCallerFrames(CurrentContext, frames.data(), int32_t(frames.size()));
    std::string text = std::to_string(count);
    for (int32_t i = 0; i < count;) {
        const VMFrameInfo& f = frames[size_t(i)];
        int32_t end = i + 1;
        // Only name, offset and count make frames alike. Argument 0 differs from level to level,
        // so the first and the last of a group are shown to prove that the values were kept apart.
        while (end < count && frames[size_t(end)].name == f.name && frames[size_t(end)].returnPc == f.returnPc &&
               frames[size_t(end)].argumentCount == f.argumentCount)
            ++end;
        text += std::string("|") + (f.name ? f.name : "?") + ":" + std::to_string(f.returnPc) + ":" +
                std::to_string(f.argumentCount) + ":" + testsupport::ValueText(f.arguments[0]);
        if (end - i > 1)
            text += ".." + testsupport::ValueText(frames[size_t(end - 1)].arguments[0]) + "x" + std::to_string(end - i);
        i = end;
    }
    Value_SetString(result, text.c_str());
}

// Declared ahead of its definition further down, because the recursion test needs the id first.
int32_t ArgumentZero();

// A script calling itself, shallow and deep enough to grow the stack under its
// frames: every caller is found with its code, position and arguments.
TEST(VMCalls, CallerFramesOfARecursionNameEveryLevelAfterTheStackGrew) {
    struct Row {
        int32_t depth;
        const char* frames;
    };
    const Row rows[] = {
        {1, "\"3|rec:56:1:1|outer:16:1:1|test:20:0:0\""},
        {3, "\"5|rec:56:1:1..3x3|outer:16:1:3|test:20:0:0\""},
        {3000, "\"3002|rec:56:1:1..3000x3000|outer:16:1:3000|test:20:0:0\""},
    };
    int32_t probe = Code_Function_Register("probe_frame_chain", ProbeFrameChain, 0) - 1;
    int32_t argument0 = ArgumentZero();
    for (const Row& row : rows) {
        VMHarness vm;
        char rec[512];
        std::snprintf(rec, sizeof rec,
                      "push.v -1 %d\npush.e 0\nsle.i.v\nbf more\ncall.i %d 0\nret.v\n"
                      "more:\npush.v -1 %d\npush.e 1\nsub.i.v\ncall.i 100000 1\nret.v",
                      argument0, probe, argument0);
        vm.AddScript(0, rec, "rec");
        char outer[128];
        std::snprintf(outer, sizeof outer, "push.v -1 %d\ncall.i 100000 1\nret.v", argument0);
        vm.AddScript(1, outer, "outer");
        char program[64];
        // push.i and not push.e, as in the other tests with a depth of 3000; it takes 8 bytes, so
        // the run resumes at 8 + 4 + 8 = 20.
        std::snprintf(program, sizeof program, "push.i %d\nconv.i.v\ncall.i 100001 1", row.depth);
        VMRun run = vm.Run(program);
        EXPECT_EQ(run.error, "") << row.depth;
        EXPECT_EQ(run.value, row.frames) << row.depth;
    }
}

// What a call resolved is asked again on the next run: the service may answer
// another code for the same script by then.
TEST(VMCalls, ACallFindsTheScriptTheServiceAnswersNow) {
    VMHarness vm;
    vm.AddScript(0, "push.e 1\nconv.i.v\nret.v", "one");
    vm.AddScript(1, "call.i 100000 0\nret.v", "caller");
    vm.AddScript(2, "push.e 2\nconv.i.v\nret.v", "two");
    EXPECT_EQ(vm.Run("call.i 100001 0").value, "1");
    // The replacing lambda can capture nothing, so the old service is kept in a static. It has to
    // be stored before the service is replaced, or the lambda would call itself.
    static bool (*answer)(int32_t, CCode**) = nullptr;
    answer = g_VMServices.scriptCode;
    g_VMServices.scriptCode = [](int32_t index, CCode** out) { return answer(index == 0 ? 2 : index, out); };
    EXPECT_EQ(vm.Run("call.i 100001 0").value, "2");
    g_VMServices.scriptCode = answer;
    EXPECT_EQ(vm.Run("call.i 100001 0").value, "1");
}

// However a script leaves, what it left on its stack is released and its
// result lands on top of what the caller had beneath the call.
TEST(VMCalls, EveryWayOfLeavingAScriptGivesTheCallerItsResult) {
    struct Row {
        const char* script;
        const char* value;
    };
    const Row rows[] = {
        {"push.s \"left\"\nconv.s.v\npush.e 1\nconv.i.v\nret.v", "1"},
        {"push.s \"left\"\npush.e 7\nret.i", "7"},
        {"push.s \"left\"\nconv.s.v\npush.d 2.5\nret.d", "2.5"},
        {"push.e 3\npush.s \"t\"\nret.s", "\"t\""},
        {"push.s \"left\"\nconv.s.v\npush.e 4\nexit.i", "0"},
        {"push.s \"left\"\nconv.s.v", "0"},
    };
    for (const Row& row : rows) {
        VMHarness vm;
        vm.AddScript(0, row.script);
        // One value lies beneath the call and one is its argument. Only the argument may be taken;
        // the result goes on top of the other.
        VMRun run = vm.Run("push.s \"under\"\nconv.s.v\npush.e 1\nconv.i.v\ncall.i 100000 1");
        EXPECT_EQ(run.error, "") << row.script;
        EXPECT_EQ(run.value, row.value) << row.script;
    }
}

// Script 1 exists but has no code and answers 0, its text argument still being taken off the
// stack. Script 9 does not exist, and calling it is an error.
TEST(VMCalls, AScriptWithoutReturnGivesZeroAndOneWithoutCodeToo) {
    VMHarness vm;
    vm.AddScript(0, "push.e 5\npopz.i");
    vm.AddScript(1, nullptr);
    EXPECT_EQ(vm.Run("push.e 1\nconv.i.v\ncall.i 100000 1").value, "0");
    EXPECT_EQ(vm.Run("push.s \"x\"\nconv.s.v\ncall.i 100001 1").value, "0");
    EXPECT_EQ(vm.Run("call.i 100009 0").error, "call to non-existent script\n");
}

// The registry's argument0, registered as the game does when missing.
int32_t ArgumentZero() {
    int32_t id = Variable_BuiltIn_Find("argument0");
    if (id < 0) {
        Variable_BuiltIn_Add(
            "argument0", [](CInstance*, int32_t, VMValue* out) {
                Value_Copy(out, &ScriptArguments[0]);
                return true;
            },
            nullptr);
        id = Variable_BuiltIn_Find("argument0");
    }
    return id;
}

// The sum is 3000 * 3001 / 2 = 4501500. Each level reads argument0 again after the inner call has
// returned, so a slot that was not given back, or a frame lost when the stack moved, changes the
// total.
TEST(VMCalls, DeepRecursionGrowsTheStackAndKeepsReturningRightValues) {
    VMHarness vm;
    // sum(n) = n <= 0 ? 0 : n + sum(n - 1), on full values in argument0.
    int32_t argument0 = ArgumentZero();
    char script[512];
    std::snprintf(script, sizeof script,
                  "push.v -1 %d\npush.e 0\nsle.i.v\nbf more\npush.e 0\nconv.i.v\nret.v\n"
                  "more:\npush.v -1 %d\npush.e 1\nsub.i.v\ncall.i 100000 1\npush.v -1 %d\nadd.v.v\nret.v",
                  argument0, argument0, argument0);
    vm.AddScript(0, script);
    VMRun run = vm.Run("push.i 3000\nconv.i.v\ncall.i 100000 1");
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.value, "4501500");
}

// Reads of argument0 taken together with what follows them (a comparison and
// its branch, an operation with a constant, a return) and a return of an
// operation: where the argument is no plain real, or the script is the run's
// own code, the instructions run one by one with the general results and errors.
TEST(VMCalls, RunsFromAnArgumentGiveTheResultsAndErrorsOfTheGeneralRules) {
    struct Row {
        const char* script;  // %d: argument0's id
        const char* argument;
        const char* value;
        const char* error;
    };
    const Row rows[] = {
        {"push.v -1 %d\npush.e 2\nslt.i.v\nbf big\npush.e 1\nconv.i.v\nret.v\nbig:\npush.e 2\nconv.i.v\nret.v",
         "push.d 1.5\nconv.d.v", "1", ""},
        {"push.v -1 %d\npush.e 2\nslt.i.v\nbf big\npush.e 1\nconv.i.v\nret.v\nbig:\npush.e 2\nconv.i.v\nret.v",
         "push.e 2\nconv.i.v", "2", ""},
        {"push.v -1 %d\npush.e 2\nslt.i.v\nbt small\npush.e 2\nconv.i.v\nret.v\nsmall:\npush.e 1\nconv.i.v\nret.v",
         "push.d 1.9999999999\nconv.d.v", "2", ""},
        {"push.v -1 %d\npush.e 2\nslt.i.v\nbf big\npush.e 1\nconv.i.v\nret.v\nbig:\npush.e 2\nconv.i.v\nret.v",
         "push.s \"a\"\nconv.s.v", "", "DoSet :: Invalid comparison type"},
        // if (argument0 < 2) return argument0: the return taken with the test, or its way on.
        {"push.v -1 %d\npush.e 2\nslt.i.v\nbf big\npush.v -1 %d\nret.v\nbig:\npush.e 7\nconv.i.v\nret.v",
         "push.d 1.5\nconv.d.v", "1.5", ""},
        {"push.v -1 %d\npush.e 2\nslt.i.v\nbf big\npush.v -1 %d\nret.v\nbig:\npush.e 7\nconv.i.v\nret.v",
         "push.e 5\nconv.i.v", "7", ""},
        {"push.v -1 %d\npush.e 2\nslt.i.v\nbt small\npush.v -1 %d\nret.v\nsmall:\npush.e 7\nconv.i.v\nret.v",
         "push.e 5\nconv.i.v", "5", ""},
        {"push.v -1 %d\npush.e 2\nslt.i.v\nbt small\npush.v -1 %d\nret.v\nsmall:\npush.e 7\nconv.i.v\nret.v",
         "push.e 1\nconv.i.v", "7", ""},
        {"push.v -1 %d\npush.e 2\nslt.i.v\nbf big\npush.v -1 %d\nret.v\nbig:\npush.e 7\nconv.i.v\nret.v",
         "push.s \"a\"\nconv.s.v", "", "DoSet :: Invalid comparison type"},
        {"push.v -1 %d\npush.e 1\nsub.i.v\nret.v", "push.e 5\nconv.i.v", "4", ""},
        {"push.v -1 %d\npush.e 4\nmod.i.v\nret.v", "push.d -7.5\nconv.d.v", "-3.5", ""},
        {"push.v -1 %d\npush.e 0\nmod.i.v\nret.v", "push.e 5\nconv.i.v", "", "DoMod :: Divide by zero"},
        {"push.v -1 %d\npush.e 1\nsub.i.v\nret.v", "push.s \"a\"\nconv.s.v", "",
         "DoSub :: Execution Engine - Cannot operate on string type"},
        {"push.v -1 %d\npush.e 3\nmul.i.v\nret.v", "push.s \"ab\"\nconv.s.v", "", "DoMul :: Execution Error"},
        {"push.v -1 %d\nret.v", "push.d 2.5\nconv.d.v", "2.5", ""},
        {"push.v -1 %d\nret.v", "push.s \"t\"\nconv.s.v", "\"t\"", ""},
        {"push.s \"left\"\nconv.s.v\npush.v -1 %d\nret.v", "push.e 6\nconv.i.v", "6", ""},
        {"push.v -1 %d\npush.v -1 %d\nadd.v.v\nret.v", "push.e 6\nconv.i.v", "12", ""},
        {"push.v -1 %d\npush.v -1 %d\nadd.v.v\nret.v", "push.s \"ab\"\nconv.s.v", "\"abab\"", ""},
        {"push.v -1 %d\npush.v -1 %d\ndiv.v.v\nret.v", "push.e 0\nconv.i.v", "", "DoDiv :: Divide by zero"},
        {"push.s \"left\"\nconv.s.v\npush.v -1 %d\npush.v -1 %d\nsub.v.v\nret.v", "push.e 6\nconv.i.v", "0", ""},
    };
    const int32_t argument0 = ArgumentZero();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        VMHarness vm;
        char script[512];
        // Rows name argument0 once or twice; printf formats ignore arguments left over, so two are
        // passed for all of them.
        std::snprintf(script, sizeof script, row.script, argument0, argument0);
        vm.AddScript(0, script);
        VMRun run = vm.Run(std::string(row.argument) + "\ncall.i 100000 1");
        if (*row.error == 0) {
            EXPECT_EQ(run.error, "");
            EXPECT_EQ(run.value, row.value);
        } else {
            // Searched for as a part, since the reported text may hold more than the message.
            EXPECT_NE(run.error.find(row.error), std::string::npos) << run.error;
        }
    }
    // Returns from the run's own code, whose argument slots hold the real 0.
    for (const char* own : {"push.v -1 %d\nret.v", "push.v -1 %d\npush.v -1 %d\nadd.v.v\nret.v",
                            "push.v -1 %d\npush.e 2\nslt.i.v\nbf out\npush.v -1 %d\nret.v\nout:\npush.e 5\nconv.i.v\nret.v"}) {
        VMHarness vm;
        char program[128];
        std::snprintf(program, sizeof program, own, argument0, argument0);
        VMRun run = vm.Run(program);
        EXPECT_EQ(run.error, "") << own;
        EXPECT_EQ(run.value, "0") << own;
    }
}

// A call on argument0 op K goes to the callee in one step where it can; the
// callee's result, the caller's argument after the return, and the errors
// are those of the general rules, also where the step must fall back.
TEST(VMCalls, CallsOnAnArgumentsResultGiveTheResultsAndErrorsOfTheGeneralRules) {
    struct Row {
        const char* callee;  // script 0; %d: argument0's id
        const char* caller;  // script 1
        const char* run;
        const char* value;
        const char* error;
    };
    // Two recursive calls in one body, so the first result has to stay on the stack while the
    // second call runs, and argument0 must be back for the second subtraction. fib(10) is 55. 2.5
    // is split into 1.5 and 0.5, which are both below 2 and return themselves, 2 in all.
    const char* fib =
        "push.v -1 %d\npush.e 2\nslt.i.v\nbf deeper\npush.v -1 %d\nret.v\ndeeper:\n"
        "push.v -1 %d\npush.e 1\nsub.i.v\ncall.i 100000 1\npush.v -1 %d\npush.e 2\nsub.i.v\ncall.i 100000 1\n"
        "add.v.v\nret.v";
    const char* identity = "push.v -1 %d\nret.v";
    // Calls script 0 with twice its argument and adds its own argument after the return: 5 * 2 + 5
    // = 15. A slot left at the callee's 10 would give 20.
    const char* twice = "push.v -1 %d\npush.e 2\nmul.i.v\ncall.i 100000 1\npush.v -1 %d\nadd.v.v\nret.v";
    // Recursions whose returns are texts, leave a local behind, or leave
    // entries on the stack: each return gives the caller its slot back.
    const char* texts =
        "push.v -1 %d\npush.e 1\nslt.i.v\nbf deeper\npush.s \"x\"\nconv.s.v\nret.v\ndeeper:\n"
        "push.v -1 %d\npush.e 1\nsub.i.v\ncall.i 100000 1\npush.s \"y\"\nconv.s.v\nadd.v.v\nret.v";
    // Keeps the argument in a local and reads the local, not the slot, after the inner call. For 4
    // the sum is 0 + 1 + 2 + 3 + 4 = 10, which holds only if each level has a local of its own.
    const char* withLocal =
        "push.v -1 %d\npop.v.v -7 100001\npush.v -1 %d\npush.e 1\nslt.i.v\nbf deeper\npush.v -7 100001\nret.v\n"
        "deeper:\npush.v -1 %d\npush.e 1\nsub.i.v\ncall.i 100000 1\npush.v -7 100001\nadd.v.v\nret.v";
    // The last level leaves a 9 under the value it returns. Were it still there after the return,
    // the caller's addition or what follows would meet it; the right total for 4 is 10.
    const char* leftOver =
        "push.v -1 %d\npush.e 1\nslt.i.v\nbf deeper\npush.e 9\nconv.i.v\npush.v -1 %d\nret.v\ndeeper:\n"
        "push.v -1 %d\npush.e 1\nsub.i.v\ncall.i 100000 1\npush.v -1 %d\nadd.v.v\nret.v";
    const Row rows[] = {
        {fib, "", "push.e 10\nconv.i.v\ncall.i 100000 1", "55", ""},
        {fib, "", "push.d 2.5\nconv.d.v\ncall.i 100000 1", "2", ""},
        {fib, "", "push.s \"a\"\nconv.s.v\ncall.i 100000 1", "", "DoSet :: Invalid comparison type"},
        {identity, twice, "push.e 5\nconv.i.v\ncall.i 100001 1", "15", ""},
        {identity, twice, "push.s \"ab\"\nconv.s.v\ncall.i 100001 1", "", "DoMul :: Execution Error"},
        {identity, "push.v -1 %d\npush.e 0\ndiv.i.v\ncall.i 100000 1\nret.v", "push.e 5\nconv.i.v\ncall.i 100001 1",
         "", "DoDiv :: Divide by zero"},
        // A caller with two arguments in use: the call keeps both for it.
        {identity, twice, "push.e 7\nconv.i.v\npush.e 5\nconv.i.v\ncall.i 100001 2", "15", ""},
        {texts, "", "push.e 3\nconv.i.v\ncall.i 100000 1", "\"xyyy\"", ""},
        {texts, "", "push.d 2.5\nconv.d.v\ncall.i 100000 1", "\"xyy\"", ""},
        {withLocal, "", "push.e 4\nconv.i.v\ncall.i 100000 1", "10", ""},
        {leftOver, "", "push.e 4\nconv.i.v\ncall.i 100000 1", "10", ""},
    };
    const int32_t argument0 = ArgumentZero();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.caller) + " / " + row.run);
        VMHarness vm;
        char callee[512], caller[512];
        // The longest callee names argument0 four times; values beyond what a row's format uses
        // are ignored.
        std::snprintf(callee, sizeof callee, row.callee, argument0, argument0, argument0, argument0, argument0);
        std::snprintf(caller, sizeof caller, row.caller, argument0, argument0);
        vm.AddScript(0, callee);
        // Recursive rows have no caller: their run starts script 0 directly.
        if (*row.caller != 0) vm.AddScript(1, caller);
        VMRun run = vm.Run(row.run);
        if (*row.error == 0) {
            EXPECT_EQ(run.error, "");
            EXPECT_EQ(run.value, row.value);
        } else {
            EXPECT_NE(run.error.find(row.error), std::string::npos) << run.error;
        }
    }
}

// What decoded code worked out from a built-in variable's entry is made again
// when the registry changes under it.
TEST(VMCalls, AnArgumentReadFollowsTheRegistryWhenItIsRemade) {
    struct Saved {
        std::string name;
        BuiltinVariableGetter getter;
        BuiltinVariableSetter setter;
    };
    const int32_t argument0 = ArgumentZero();
    // The names are copied as strings, since the entries they come from go away with the registry.
    std::vector<Saved> registry;
    for (int32_t i = 0; i < BuiltinVariableCount; ++i)
        registry.push_back({BuiltinVariableTable[i].name, BuiltinVariableTable[i].getter, BuiltinVariableTable[i].setter});
    {
        VMHarness vm;
        char script[64];
        std::snprintf(script, sizeof script, "push.v -1 %d\nret.v", argument0);
        vm.AddScript(0, script);
        EXPECT_EQ(vm.Run("push.e 5\nconv.i.v\ncall.i 100000 1").value, "5");
        // The same id now names another variable.
        Variable_Shutdown();
        // Ids follow the order of adding, so one entry more than argument0's number is needed for
        // that id to exist again. The setters are null because the script only reads.
        for (int32_t i = 0; i <= argument0; ++i)
            Variable_BuiltIn_Add(("other" + std::to_string(i)).c_str(), [](CInstance*, int32_t, VMValue* out) {
                Value_SetReal(out, 42);
                return true;
            }, nullptr);
        EXPECT_EQ(vm.Run("push.e 5\nconv.i.v\ncall.i 100000 1").value, "42");
    }
    // The harness is gone by now, so none of its code runs against the registry while it is
    // remade. Adding the saved entries in their old order gives them their old ids, on which later
    // tests depend.
    Variable_Shutdown();
    for (const Saved& e : registry) Variable_BuiltIn_Add(e.name.c_str(), e.getter, e.setter);
}

// Replaces script 0's code, as a recompile does, while code runs.
void ReplaceScriptZero(VMValue*, CInstance*, CInstance*, int32_t, VMValue*) {
    CCode* code = nullptr;
    ASSERT_TRUE(g_VMServices.scriptCode(0, &code));
    delete code->m_pVMCode;
    code->m_pVMCode = vmasm::Assemble("push.e 2\nconv.i.v\nret.v").release();
}

// A call site that kept a script's decoded code runs the new code once the
// script's code is replaced, within the same run.
TEST(VMCalls, ACallSiteRunsAScriptsNewCodeAfterItIsReplaced) {
    VMHarness vm;
    int32_t replace = Code_Function_Register("replace_script_zero", ReplaceScriptZero, 0) - 1;
    vm.AddScript(0, "push.e 1\nconv.i.v\nret.v", "replaced");
    vm.AddScript(1, "call.i 100000 0\nret.v", "caller");
    char program[160];
    std::snprintf(program, sizeof program,
                  "call.i 100001 0\ncall.i %d 0\npopz.v\ncall.i 100001 0\npush.e 10\nmul.i.v\nadd.v.v", replace);
    VMRun run = vm.Run(program);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.value, "21");
}

// A script whose code names no local of its own gets its list when it first
// uses one (here with the instance code on the stack): its own, gone when it
// returns, and never the caller's.
TEST(VMCalls, AScriptGetsItsLocalsWhenItFirstUsesOne) {
    VMHarness vm;
    vm.AddScript(0, "push.e 7\nconv.i.v\npop.i.v -7 100001\npush.i -7\npush.v * 100001\nret.v", "late");
    vm.AddScript(1, "push.e 1\nconv.i.v\ncall.i 100000 1\npush.i -7\npush.v * 100001\nadd.v.v\nret.v", "outer");
    const char* program =
        "push.e 3\npop.v.i -7 100001\n"
        "push.e 1\nconv.i.v\ncall.i 100000 1\npush.e 1\nconv.i.v\ncall.i 100001 1\nadd.v.v\n"
        "push.v -7 100001\nadd.v.v";
    // The second run goes through code that has run before and must start without the locals of
    // the first.
    for (int i = 0; i < 2; ++i) {
        VMRun run = vm.Run(program);
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.value, "17");  // 7, then 7 + 0 in the outer script, then the run's own 3
    }
}

// Each level passes a text on, so the overflow comes with thousands of held texts. The run ends
// with a message box and not with the end of the program, and the argument count must be back at
// 0, that of the run's own code.
TEST(VMCalls, RunawayRecursionStopsWithTheOverflowBoxAndReturns) {
    VMHarness vm;
    // Static because the hook captures nothing; cleared for a repeated test, so that an old text
    // cannot satisfy the check.
    static std::string box;
    box.clear();
    Shim_SetMessageBoxHook([](const std::string& text, const std::string& caption, unsigned) {
        box = text + "|" + caption;
        return SHIM_IDOK;
    });
    vm.AddScript(0, "push.s \"held\"\nconv.s.v\ncall.i 100000 1\nret.v", "runaway");
    VMRun run = vm.Run("push.e 1\nconv.i.v\ncall.i 100000 1");
    EXPECT_EQ(box, "Stack overflow...\nat runaway|runaway") << "the place, as every run-time error gives it";
    EXPECT_FALSE(run.exited);
    EXPECT_EQ(ScriptArgumentCount, 0);
}

// The overflow box names the place of the call that overflowed, with its
// line and source line, as every run-time error report does.
TEST(VMCalls, TheOverflowBoxNamesTheLineOfTheRecursion) {
    VMHarness vm;
    static std::string box;
    box.clear();
    Shim_SetMessageBoxHook([](const std::string& text, const std::string&, unsigned) {
        box = text;
        return SHIM_IDOK;
    });
    // Line 2 (from offset 8) holds the call.
    static const char* source = "var a;\nreturn scr_again(a);";
    static int32_t pairs[] = {0, 0, 8, 7};
    vm.AddScript(0, "push.e 1\nconv.i.v\npush.s \"held\"\nconv.s.v\ncall.i 100000 1\nret.v", "scr_again");
    CCode* script = nullptr;
    g_VMServices.scriptCode(0, &script);
    script->m_pDebugInfo = new VMBuffer(reinterpret_cast<const uint8_t*>(pairs), sizeof pairs);
    script->m_pSourceCopy = source;
    VMRun run = vm.Run("push.e 1\nconv.i.v\ncall.i 100000 1");
    // The hook is global and is taken out as soon as the run is over.
    Shim_SetMessageBoxHook(nullptr);
    EXPECT_EQ(box, "Stack overflow...\n at scr_again (line 2) - return scr_again(a);");
    EXPECT_FALSE(run.exited);
}

// The built-in starts a run of its own from within script 0. Its result, 5, comes back through the
// script's return, the current context must be the script's again, and the argument count seen
// there is the script's 1.
TEST(VMCalls, NestedRunsRestoreTheOuterContext) {
    VMHarness vm;
    VMHarness::NestedProgram() = "push.e 5\nconv.i.v";
    char script[128];
    std::snprintf(script, sizeof script, "call.i %d 0\nret.v", VMHarness::Builtin("nested"));
    vm.AddScript(0, script);
    VMRun run = vm.Run("push.e 1\nconv.i.v\ncall.i 100000 1");
    EXPECT_EQ(run.value, "5");
    EXPECT_TRUE(VMHarness::NestedRestoredContext());
    EXPECT_EQ(VMHarness::NestedArgumentCountSeen(), 1);
}

// ---------------------------------------------------------------------------
// Variables.

TEST(VMVariables, GlobalSelfOtherAndLocalReadsAndWrites) {
    VMHarness vm;
    CInstance self, other;
    // The test makes the variable lists and deletes them itself at the end; the results are
    // checked with EXPECT, which goes on after a failure and so reaches the deletes.
    self.m_pVariables = new CVariableList;
    other.m_pVariables = new CVariableList;
    VMRun run = vm.Run(
        "push.e 4\npop.v.i -5 100001\n"    // global.a = 4
        "push.e 5\npop.v.i -1 100001\n"    // self.a = 5
        "push.e 6\npop.v.i -2 100001\n"    // other.a = 6
        "push.e 7\npop.v.i -7 100001\n"    // local a = 7
        "push.v -5 100001\npush.v -1 100001\nadd.v.v\npush.v -2 100001\nadd.v.v\npush.v -7 100001\nadd.v.v\n"
        "push.v -4 100001\nadd.v.v",
        &self, &other);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.value, "22");
    delete self.m_pVariables;
    delete other.m_pVariables;
}

// An element is named by the entries on the stack: the instance first, then the index, and for a
// write the value on top. The read afterwards pushes the same instance and index.
TEST(VMVariables, ArrayElementsThroughTheStack) {
    VMHarness vm;
    CInstance self;
    self.m_pVariables = new CVariableList;
    VMRun run = vm.Run(
        "push.e -1\npush.e 3\npush.s \"x\"\npop.i.s * 100002 []\n"
        "push.e -1\npush.e 3\npush.v * 100002 []",
        &self);
    EXPECT_EQ(run.value, "\"x\"");
    delete self.m_pVariables;
}

// Only the start of each message is compared, by asking for the expected text at position 0,
// because the rest names the variable.
TEST(VMVariables, FailedAccessesReportTheVariable) {
    VMHarness vm;
    // Raised for the first read alone; the later programs must fail for other reasons than an
    // unset variable.
    Variable_UninitialisedIsError = true;
    CInstance self;
    self.m_pVariables = new CVariableList;
    VMRun run = vm.Run("push.v -1 100001", &self);
    EXPECT_EQ(run.error.rfind("Push :: Execution Error - Variable Get -1.", 0), 0u) << run.error;
    Variable_UninitialisedIsError = false;
    run = vm.Run("push.e 1\npop.v.i -4 100001", &self);
    EXPECT_EQ(run.error.rfind("Pop :: Execution Error - Variable references invalid object (-4).", 0), 0u) << run.error;
    // Writing index 3 makes a row of four elements, hence the bounds [1,4] in the message when
    // index 9 is read.
    run = vm.Run("push.e -1\npush.e 3\npush.e 1\npop.i.i * 100001 []\npush.e -1\npush.e 9\npush.v * 100001 []", &self);
    EXPECT_EQ(run.error.rfind("Push :: Execution Error - Variable Index [0,9] out of range [1,4] - -1.", 0), 0u)
        << run.error;
    run = vm.Run("push.e -1\npush.e -5\npush.e 1\npop.i.i * 100001 []", &self);
    EXPECT_EQ(run.error.rfind("Pop :: Execution Error - Variable index out of range ", 0), 0u) << run.error;
    delete self.m_pVariables;
}

// A null setter is what makes a built-in variable read-only. The name is looked up before it is
// added, so a repeated test does not register it twice.
TEST(VMVariables, ReadOnlyBuiltinVariable) {
    VMHarness vm;
    if (Variable_BuiltIn_Find("test_readonly") < 0)
        Variable_BuiltIn_Add("test_readonly", [](CInstance*, int32_t, VMValue* out) { out->real = 1; return true; },
                             nullptr);
    int32_t id = Variable_BuiltIn_Find("test_readonly");
    CInstance self;
    char program[128];
    std::snprintf(program, sizeof program, "push.e 1\npop.v.i -1 %d", id);
    EXPECT_EQ(vm.Run(program, &self).error,
              "Pop :: Execution Error - Variable set failed test_readonly - read only variable?");
}

// ---------------------------------------------------------------------------
// With blocks.

struct WithWorld {
    CInstance inst[4];
    std::vector<CInstance*> visited;
};
WithWorld* g_world = nullptr;

void Visit(VMValue*, CInstance* self, CInstance*, int32_t, VMValue*) { g_world->visited.push_back(self); }

class VMWith : public ::testing::Test {
protected:
    void SetUp() override {
        g_world = &world;
        visit = Code_Function_Register("visit", Visit, 0) - 1;
        // The codes 1, 2 and 3 stand for objects with that many instances, and other codes for
        // none. The answer is the full number even when the list given is too short, so no more
        // than capacity entries are written.
        g_VMServices.collectInstances = [](int32_t code, CInstance** out, int32_t capacity) -> int32_t {
            int32_t n = code == 3 ? 3 : code == 2 ? 2 : code == 1 ? 1 : 0;
            for (int32_t i = 0; i < n && i < capacity; ++i) out[i] = &g_world->inst[i];
            return n;
        };
        // Only id 100003 is found, so any other id stands for an instance that no longer exists.
        g_VMServices.findActiveInstance = [](int32_t id) -> CInstance* {
            return id == 100003 ? &g_world->inst[3] : nullptr;
        };
    }
    // The code inside a with block: it records self and drops the result, so that each pass leaves
    // the stack as it found it.
    std::string Body() {
        char text[128];
        std::snprintf(text, sizeof text, "call.i %d 0\npopz.v\n", visit);
        return text;
    }
    VMHarness vm;
    WithWorld world;
    int32_t visit = -1;
};

// The order depends on the number: three instances are visited from the last to the first, two
// from the first to the last. Scripts can see this order, so both are fixed here.
TEST_F(VMWith, ThreeOrMoreRunInReverseTwoInOrder) {
    VMRun run = vm.Run("push.e 3\npushenv end\nstart:\n" + Body() + "end:\npopenv start", &world.inst[3]);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(world.visited, (std::vector<CInstance*>{&world.inst[2], &world.inst[1], &world.inst[0]}));
    world.visited.clear();
    vm.Run("push.e 2\npushenv end\nstart:\n" + Body() + "end:\npopenv start", &world.inst[3]);
    EXPECT_EQ(world.visited, (std::vector<CInstance*>{&world.inst[0], &world.inst[1]}));
}

// The targets lead to no instance in different ways, among them an object with none, noone and an
// id that is not found. In each case pushenv has to pass over the body without an error.
TEST_F(VMWith, SkipsEmptySetsNooneAndMissingInstances) {
    for (const char* code : {"push.e 0", "push.e -4", "push.i 100009", "push.e -9"}) {
        world.visited.clear();
        VMRun run = vm.Run(std::string(code) + "\npushenv end\nstart:\n" + Body() + "end:\npopenv start");
        EXPECT_EQ(run.error, "") << code;
        EXPECT_TRUE(world.visited.empty()) << code;
    }
}

// Each run gives its instances at different places, so the visits tell which was taken: other is
// 1, the id leads to 3, and self is 2 in the last run.
TEST_F(VMWith, SelfOtherAndInstanceIds) {
    vm.Run("push.e -2\npushenv end\nstart:\n" + Body() + "end:\npopenv start", &world.inst[0], &world.inst[1]);
    vm.Run("push.i 100003\npushenv end\nstart:\n" + Body() + "end:\npopenv start", &world.inst[0]);
    vm.Run("push.e -1\npushenv end\nstart:\n" + Body() + "end:\npopenv start", &world.inst[2]);
    EXPECT_EQ(world.visited, (std::vector<CInstance*>{&world.inst[1], &world.inst[3], &world.inst[2]}));
}

// The normal end reaches popenv, which closes the block, and then jumps past popenv.leave; only
// the way out by a branch runs it. The visits are 2, the first of the three in reverse order, and
// then 3, the self from before the block.
TEST_F(VMWith, LeavingEarlyRestoresSelfAndFreesTheList) {
    // break out of the first iteration, then read self through the recorder.
    VMRun run = vm.Run("push.e 3\npushenv end\nstart:\n" + Body() +
                           "b out\nend:\npopenv start\nb done\nout:\npopenv.leave\ndone:\n" + Body(),
                       &world.inst[3]);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(world.visited, (std::vector<CInstance*>{&world.inst[2], &world.inst[3]}));
}

// Global and local scope are no instances, so pushenv stops on them with a message of their own
// and does not pass over them as it does for noone.
TEST_F(VMWith, GlobalAndLocalAreRefused) {
    EXPECT_EQ(vm.Run("push.e -5\npushenv end\nend:\npopenv end").error, "Cannot use global in with statement");
    EXPECT_EQ(vm.Run("push.e -7\npushenv end\nend:\npopenv end").error, "Cannot use local in with statement");
}

TEST_F(VMWith, ExitInsideAWithBlockReleasesItsList) {
    VMRun run = vm.Run("push.e 3\npushenv end\nstart:\nexit.i\nend:\npopenv start");
    EXPECT_EQ(run.error, "");  // the sanitizer catches a leaked list
}

// ---------------------------------------------------------------------------
// Errors: suppressed output stops only the running code.

TEST(VMErrors, SuppressedErrorsStopTheCodeAndSetTheFlag) {
    VMHarness vm;
    // With output suppressed, an error sets CodeErrorFlag and ends this code, but does not ask the
    // program to exit. Both globals are put back at the end so that later tests report their
    // errors again.
    SuppressErrorOutput = 1;
    CodeErrorFlag = 0;
    VMRun run = vm.Run("push.s \"a\"\nconv.s.v\npush.e 1\nsub.i.s");
    EXPECT_FALSE(run.exited);
    EXPECT_EQ(CodeErrorFlag, 1);
    SuppressErrorOutput = 0;
    CodeErrorFlag = 0;
}


// The arithmetic and comparison instructions give, bit for bit, what the
// general rules give for every mix of double, int32 and real full values:
// signs of zero, NaN and infinities included; a zero divisor keeps its error.
class VMRealArithmetic : public ::testing::Test {
protected:
    // real has a meaning only when ok is true; otherwise error tells why, or is empty when the
    // code left a value of another kind.
    struct Outcome {
        bool ok = false;
        double real = 0;
        std::string error;
    };
    // Runs code that leaves a full value (a real) and reads it back whole.
    Outcome Run(const std::string& text) {
        std::string error;
        // A text that does not assemble fails the test here and gives an outcome with ok false, so
        // the caller's own check stops it too.
        auto code = vmasm::Assemble(text, &error);
        EXPECT_NE(code, nullptr) << error;
        Outcome o;
        if (!code) return o;
        ErrorOccurred = 0;
        ErrorQuitting = 0;
        VMValue result{};
        // An undefined start lets ok tell a run that left no value from one that left 0.
        result.kind = VALUE_UNDEFINED;
        VMRunCode("test", nullptr, nullptr, code.get(), &result, nullptr, nullptr);
        o.error = testsupport::LastErrorMessage();
        o.ok = (result.kind == VALUE_REAL || result.kind == VALUE_INT32) && o.error.empty();
        // An int32 fits a double exactly, so rows that give an int32 can be compared as numbers as
        // well.
        o.real = result.kind == VALUE_INT32 ? result.v32 : result.real;
        Value_Free(&result);
        ErrorQuitting = 0;
        return o;
    }
    // Seventeen significant digits bring a double back exactly from text, which the bit
    // comparisons need. Type v pushes the double and makes a full value of it. For i, b and l the
    // number is cast, so the caller must pass one that fits that type.
    static std::string Push(double v, char type) {
        char text[80];
        if (type == 'i') std::snprintf(text, sizeof text, "push.i %d\n", int(v));
        else if (type == 'b') std::snprintf(text, sizeof text, "push.b %d\n", int(v));
        else if (type == 'l') std::snprintf(text, sizeof text, "push.l %lld\n", static_cast<long long>(v));
        else if (type == 'v') std::snprintf(text, sizeof text, "push.d %.17g\nconv.d.v\n", v);
        else std::snprintf(text, sizeof text, "push.d %.17g\n", v);
        return text;
    }
    // Compares bytes because == cannot do the job: it calls 0.0 and -0.0 equal, and a NaN unequal
    // to itself.
    static bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
    VMHarness m_vm;
};

TEST_F(VMRealArithmetic, MatchesTheLibraryForEveryTypeMix) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double pairs[][2] = {
        {7, 3}, {-7, 3}, {7, -3}, {-7, -3}, {-14, 7}, {14, -7}, {-0.0, 5}, {0.0, -5}, {-3, -1}, {5.5, 2},
        {-5.5, 2}, {7, 2.5}, {1e300, 7}, {9007199254740993.0, 3}, {-9007199254740992.0, 7}, {4, 0.5},
        {inf, 3}, {3, inf}, {-inf, 2}, {nan, 2}, {2, nan}, {1, 1e-11}, {1, 0}, {1, -0.0}, {2147483647, -1},
        // Around the edges of 32-bit whole numbers, and zeros that keep the dividend's sign.
        {-2147483648.0, -1}, {-2147483648.0, 7}, {2147483648.0, 7}, {-8, 4}, {-1, 2147483647}, {-2147483647, -2147483648.0},
        // Whole numbers just below 2^53, where a quotient rounded up would show.
        {9007199254740991.0, 7}, {-9007199254740991.0, 3}, {9007199254740990.0, 9007199254740991.0},
        {9007199254740991.0, 4503599627370496.0}, {-9007199254740991.0, -2}, {9007199254740991.0, 1e15 + 1},
    };
    struct Op {
        const char* mnemonic;
        double (*apply)(double, double);
        const char* zeroError;  // for a divisor below 1e-10 in magnitude
    };
    const Op ops[] = {
        {"add", [](double a, double b) { return a + b; }, nullptr},
        {"sub", [](double a, double b) { return a - b; }, nullptr},
        {"mul", [](double a, double b) { return a * b; }, nullptr},
        {"div", [](double a, double b) { return a / b; }, "DoDiv :: Divide by zero"},
        {"mod", [](double a, double b) { return std::fmod(a, b); }, "DoMod :: Divide by zero"},
    };
    // Left and right types; an int32 side takes only whole values in range.
    const char* mixes[] = {"vv", "dd", "vd", "dv", "iv", "vi", "id", "di"};
    for (const Op& op : ops) {
        for (const auto& p : pairs) {
            for (const char* mix : mixes) {
                // An int32 cannot hold a fraction, an infinity, a NaN or the sign of a negative
                // zero, so such pairs skip the mixes with i on that side. The limit of 2e9 keeps
                // the cast in Push within range; 2147483647 is thus tried only as a double.
                auto wholeInt = [](double v) {
                    return std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 2e9 && !(v == 0 && std::signbit(v));
                };
                if ((mix[0] == 'i' && !wholeInt(p[0])) || (mix[1] == 'i' && !wholeInt(p[1]))) continue;
                // The mnemonic names the right operand's type first, the reverse of the order in
                // which the two are pushed.
                std::string text = Push(p[0], mix[0]) + Push(p[1], mix[1]) + op.mnemonic + "." + mix[1] + "." + mix[0] + "\n";
                // With a full value on either side the result is a full value already; two bare
                // numbers give a bare double, which must be converted before it can be returned.
                if (mix[0] != 'v' && mix[1] != 'v') text += "conv.d.v\n";
                SCOPED_TRACE(text);
                Outcome o = Run(text);
                // A divisor counts as zero by its size: 1e-11, 0 and -0.0 all give the error,
                // though the library would divide by 1e-11.
                if (op.zeroError && std::fabs(p[1]) < 1e-10) {
                    EXPECT_EQ(o.error, op.zeroError);
                    continue;
                }
                ASSERT_TRUE(o.ok) << o.error;
                double want = op.apply(p[0], p[1]);
                EXPECT_TRUE(SameBits(o.real, want)) << o.real << " instead of " << want;
            }
        }
    }
}

// Whole numbers of every size up to 2^53 and both signs, against the library.
TEST_F(VMRealArithmetic, WholeNumberRemaindersMatchTheLibraryBitForBit) {
    // A fixed seed gives the same numbers on each run, so a failure can be repeated. The top 53
    // bits are used, as a double holds such whole numbers exactly.
    uint64_t state = 12345;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 11;  // 53 bits
    };
    for (int n = 0; n < 400; ++n) {
        // The shift by 0 to 52 bits spreads the sizes; without it nearly all numbers would be
        // close to 2^53.
        double a = double(next() >> (next() % 53)), b = double(next() >> (next() % 53));
        if (b == 0) continue;
        // The two lowest bits of n choose the signs, so four rounds in a row cover the four
        // combinations.
        if (n & 1) a = -a;
        if (n & 2) b = -b;
        std::string text = Push(a, 'v') + Push(b, 'v') + "mod.v.v\n";
        SCOPED_TRACE(text);
        Outcome o = Run(text);
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_TRUE(SameBits(o.real, std::fmod(a, b))) << o.real << " instead of " << std::fmod(a, b);
    }
}

// A whole constant divisor: dividends in and just past 32 bits, against the library.
TEST_F(VMRealArithmetic, RemaindersByAWholeConstantMatchTheLibraryBitForBit) {
    uint64_t state = 54321;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 31;  // 33 bits
    };
    for (int n = 0; n < 300; ++n) {
        // The remainder by 2000000000 keeps the divisor inside an int32, which it is pushed as.
        // The dividend has up to 33 bits and so falls on both sides of the 32-bit limit.
        double a = double(next() >> (next() % 33)), b = double((next() >> (next() % 33)) % 2000000000);
        if (b == 0) b = 1;
        if (n & 1) a = -a;
        if (n & 2) b = -b;
        // Every seventh dividend gets a half, so that one which is no whole number meets the same
        // constant divisor.
        if (n % 7 == 0) a += 0.5;
        std::string text = Push(a, 'v') + Push(b, 'i') + "mod.i.v\n";
        SCOPED_TRACE(text);
        Outcome o = Run(text);
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_TRUE(SameBits(o.real, std::fmod(a, b))) << o.real << " instead of " << std::fmod(a, b);
    }
}

// Puts the comparison epsilon back however the test ends.
struct KeepEpsilon {
    double saved = CompareEpsilon;
    ~KeepEpsilon() { CompareEpsilon = saved; }
};

// At an epsilon of 0 as well: a difference of 0 is equal there too, where
// the strict bounds alone would make a real unequal to itself. The same
// value is equal whatever the epsilon: an infinity too, though infinity
// minus infinity is no number.
TEST_F(VMRealArithmetic, ComparisonsUseTheEpsilonForEveryTypeMix) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const double pairs[][2] = {{1, 2},   {2, 1},     {1, 1},       {1, 1.000001}, {1.00002, 1}, {-0.0, 0.0},
                               {nan, 1}, {1, nan},   {nan, nan},   {inf, inf},    {-inf, -inf}, {inf, -inf},
                               {inf, 1}, {-inf, 1}};
    const char* names[] = {"slt", "sle", "seq", "sne", "sge", "sgt"};
    // ASSERT_TRUE leaves the test function at once; the destructor puts the epsilon back on that
    // way out too.
    const KeepEpsilon keep;
    for (double e : {keep.saved, 0.0}) {
        CompareEpsilon = e;
        for (int h = 0; h < 6; ++h) {
            for (const auto& p : pairs) {
                for (const char* mix : {"vv", "dd", "vd", "dv", "vi", "iv"}) {
                    // Negative zero may pass as an int32 here, unlike in the arithmetic test,
                    // since a comparison does not see the sign of zero.
                    auto whole = [](double v) { return std::isfinite(v) && v == std::trunc(v); };
                    if ((mix[0] == 'i' && !whole(p[0])) || (mix[1] == 'i' && !whole(p[1]))) continue;
                    std::string text = Push(p[0], mix[0]) + Push(p[1], mix[1]) + names[h] + "." + mix[1] + "." +
                                       mix[0] + "\nconv.b.v\n";
                    SCOPED_TRACE(text + "epsilon " + std::to_string(e));
                    // Equal values are given a difference of 0 outright, because infinity minus
                    // infinity is a NaN and would make every answer false.
                    double d = p[0] == p[1] ? 0.0 : p[0] - p[1];
                    // The answers stand in the order of names, and h picks from both. At an
                    // epsilon of 0 the test -e < d < e holds for no number, so equality needs the
                    // added d == 0. With a NaN each condition is false, the one for sne too, as it
                    // asks for less or greater and not for the opposite of equal.
                    bool want[] = {d < -e, d <= e, (-e < d && d < e) || d == 0, d < -e || d > e, d >= -e, d > e};
                    Outcome o = Run(text);
                    ASSERT_TRUE(o.ok) << o.error;
                    EXPECT_EQ(o.real, want[h] ? 1.0 : 0.0);
                }
            }
        }
    }
}

// A NaN on either side answers every comparison false, sne included,
// whatever the other side's kind: against a boolean too, where the
// difference is otherwise cut to an int32.
TEST_F(VMRealArithmetic, ANaNAnswersEveryComparisonFalseAgainstEveryKind) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Other {
        char type;
        double value;
    };
    const Other others[] = {{'b', 0}, {'b', 1}, {'i', 0},   {'i', -1},  {'l', 0},   {'l', 4294967296.0},
                            {'d', 0}, {'d', 1}, {'d', nan}, {'d', inf}, {'v', 0.5}, {'v', nan}};
    const char* names[] = {"slt", "sle", "seq", "sne", "sge", "sgt"};
    for (const char* h : names) {
        for (char side : {'d', 'v'}) {
            for (const Other& o : others) {
                for (bool nanLeft : {true, false}) {
                    // The NaN takes one side and the other value the opposite one; types and
                    // values are swapped together, so each pair is tried in both orders.
                    const char lt = nanLeft ? side : o.type, rt = nanLeft ? o.type : side;
                    const double lv = nanLeft ? nan : o.value, rv = nanLeft ? o.value : nan;
                    std::string text =
                        Push(lv, lt) + Push(rv, rt) + h + "." + std::string(1, rt) + "." + lt + "\nconv.b.v\n";
                    SCOPED_TRACE(text);
                    Outcome out = Run(text);
                    ASSERT_TRUE(out.ok) << out.error;
                    EXPECT_EQ(out.real, 0.0);
                }
            }
        }
    }
}

// The quotient is cut toward zero and the remainder keeps the sign of the left side: -7 by 3 gives
// -2 and -1, 7 by -3 gives -2 and 1. The smallest int32 divided by -1 does not fit and must wrap
// to itself with remainder 0; the plain C++ operators leave that case undefined, so it needs a
// path of its own.
TEST_F(VMRealArithmetic, Int32DivisionAndRemainderTruncateAndWrap) {
    struct Row {
        int32_t a, b;
        double div, mod;
    };
    const Row rows[] = {
        {7, 3, 2, 1}, {-7, 3, -2, -1}, {7, -3, -2, 1}, {-7, -3, 2, -1},
        {INT32_MIN, -1, INT32_MIN, 0}, {INT32_MIN, 1, INT32_MIN, 0}, {0, -5, 0, 0},
    };
    for (const Row& r : rows) {
        for (int div = 0; div < 2; ++div) {
            std::string text = Push(r.a, 'i') + Push(r.b, 'i') + (div ? "div" : "mod") + ".i.i\nconv.i.v\n";
            SCOPED_TRACE(text);
            Outcome o = Run(text);
            ASSERT_TRUE(o.ok) << o.error;
            EXPECT_EQ(o.real, div ? r.div : r.mod);
        }
    }
    // Nothing is converted after these operations, because the run stops at the zero divisor.
    EXPECT_EQ(Run(Push(5, 'i') + Push(0, 'i') + "mod.i.i").error, "DoMod :: Divide by zero");
    EXPECT_EQ(Run(Push(5, 'i') + Push(0, 'i') + "div.i.i").error, "DoDiv :: Divide by zero");
}

}  // namespace
