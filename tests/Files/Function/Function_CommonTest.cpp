// The frame every built-in family shares: integer and flag reading, result
// writers, binding of calls to table entries, and the instance selector walk.
#include "Files/Function/Function_Common.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Files/Code/Code_Exec.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_Math.h"
#include "Files/Function/Ulox_Digest.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Main.h"
#include "support/ModelFixture.h"
#include "Platform/Hash.h"
#include "support/ScriptHarness.h"
#include "support/VMHarness.h"

using testsupport::HeldValue;
using testsupport::ScriptHarness;
using testsupport::ValueForm;

namespace {

// Ties go to the even neighbour, so 2.5 gives 2 while 3.5 gives 4. A NaN, an infinity and a value
// outside the 32-bit range give INT32_MIN. The range is judged after rounding: 2147483647.5 lies
// halfway to 2147483648, which no longer fits, so it gives INT32_MIN too.
TEST(RoundToInt, HalvesGoToTheEvenNeighbour) {
    struct Case {
        double in;
        int32_t out;
    } cases[] = {
        {2.5, 2},   {3.5, 4},   {-2.5, -2}, {-3.5, -4}, {0.5, 0},   {-0.5, 0},        {1.5, 2},
        {0.49, 0},  {2.51, 3},  {-2.7, -3}, {7, 7},     {2147483647.0, 2147483647}, {-2147483648.0, INT32_MIN},
        {NAN, INT32_MIN}, {3e9, INT32_MIN}, {-3e9, INT32_MIN}, {INFINITY, INT32_MIN}, {2147483647.5, INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(Real_RoundToInt32(c.in), c.out) << c.in;
    // This is 2^52 + 1, where neighbouring doubles are 1 apart. Rounding by adding 0.5 and
    // flooring would land on 4503599627370498 here, so the exact value must come back untouched.
    EXPECT_EQ(Real_RoundToInt64(4503599627370497.0), 4503599627370497);
    // At 64 bits a value out of range gives the smallest value, and a NaN
    // -2147483648, as at 32 bits.
    EXPECT_EQ(Real_RoundToInt64(1e19), INT64_MIN);
    EXPECT_EQ(Real_RoundToInt64(-INFINITY), INT64_MIN);
    EXPECT_EQ(Real_RoundToInt64(NAN), INT32_MIN);
    EXPECT_EQ(Real_TruncToInt64(NAN), INT32_MIN);
}

// One array holds a value of each sort, and every reader is asked for a slot by position. Numbers
// of different widths convert, while a text or an undefined value reads as 0 and raises nothing.
TEST(ArgumentReading, KindsOtherThanNumbersReadAsZero) {
    // The zeroed kind counts as a real, which is why slot 0 gets only its number and no kind.
    VMValue args[5] = {};
    args[0].real = 2.5;
    args[1].v32 = -7;
    args[1].kind = VALUE_INT32;
    args[2].v64 = 5000000000;
    args[2].kind = VALUE_INT64;
    Value_SetString(&args[3], "12");
    args[4].kind = VALUE_UNDEFINED;
    EXPECT_EQ(Arg_Real(args, 0), 2.5);
    EXPECT_EQ(Arg_Real(args, 1), -7.0);
    EXPECT_EQ(Arg_Real(args, 2), 5000000000.0);
    EXPECT_EQ(Arg_Real(args, 3), 0.0) << "a text is not read through its address";
    EXPECT_EQ(Arg_Real(args, 4), 0.0);
    EXPECT_EQ(Arg_Int(args, 0), 2);
    EXPECT_EQ(Arg_Int(args, 1), -7);
    EXPECT_STREQ(Arg_Text(args, 3), "12");
    // The text reader answers a number with null and does not convert it, so a caller has to be
    // ready for null.
    EXPECT_EQ(Arg_Text(args, 0), nullptr);
    // Exactly 0.5 separates the two flag readers: Arg_Flag includes the threshold, Arg_FlagAbove
    // needs a value beyond it.
    args[0].real = 0.5;
    EXPECT_TRUE(Arg_Flag(args, 0));
    EXPECT_FALSE(Arg_FlagAbove(args, 0));
    args[0].real = 2.4999999;
    EXPECT_EQ(Arg_IntFromFloat(args, 0), 2);
    args[0].real = 2.49999999999;  // 2.5 once narrowed to a float
    EXPECT_EQ(Arg_IntFromFloat(args, 0), 2);
    // This is the value that tells the two roundings apart. As a double it lies below 3.5 and
    // would round to 3; narrowed to a float first it becomes 3.5, and the tie goes to 4.
    args[0].real = 3.49999999999;
    EXPECT_EQ(Arg_IntFromFloat(args, 0), 4) << "3.5 as a float rounds to even";
    Value_Free(&args[3]);
}

// Truncation drops the fraction on both sides of zero, so 3.9 gives 3 and -3.9 gives -3 where
// rounding would give 4 and -4. NaN and 3e9 still give INT32_MIN, as in the rounding conversion.
TEST(ArgumentReading, TruncatingReadsGoTowardZero) {
    const struct {
        double in;
        int32_t out;
    } cases[] = {{3.9, 3}, {-3.9, -3}, {2.5, 2}, {-0.5, 0}, {NAN, INT32_MIN}, {3e9, INT32_MIN}};
    for (const auto& c : cases) {
        VMValue v = {};
        Value_SetReal(&v, c.in);
        EXPECT_EQ(Arg_IntTrunc(&v, 0), c.out) << c.in;
    }
    // A text is not parsed: "7" reads as 0, the same as for the other numeric readers.
    VMValue text = {};
    Value_SetString(&text, "7");
    EXPECT_EQ(Arg_IntTrunc(&text, 0), 0);
    Value_Free(&text);
}

// A single result is written over and over without being freed in between, so each writer has to
// release the string or array that it finds there. The block count taken at the start shows at the
// end whether one of them did not.
TEST(ResultWriters, EachReplacesWhatTheResultHeld) {
    int64_t blocks = MemoryManager::BlocksInUse();
    VMValue r = {};
    // An array and not a literal, because the text is changed after the call to show that the
    // result has its own copy.
    char source[] = "text";
    Result_String(&r, source);
    source[0] = 'n';
    ASSERT_EQ(Value_Kind(&r), VALUE_STRING);
    EXPECT_STREQ(r.str, "text") << "a copy, not the caller's text";
    EXPECT_NE(r.str, source);
    // The length counts characters to copy: 3 of the 6, with a terminator added after them.
    Result_StringN(&r, "abcdef", 3);
    EXPECT_STREQ(r.str, "abc");
    // A null text is stored as an empty string, so the result still has text that can be read.
    Result_String(&r, nullptr);
    EXPECT_STREQ(r.str, "");

    // The array is made as one row of real cells. It starts with one reference, and its owner is
    // the address of the result it was written to.
    MakeRealArray(&r, {1.5, -2, 3});
    ASSERT_EQ(Value_Kind(&r), VALUE_ARRAY);
    ASSERT_EQ(r.arr->rowCount, 1);
    ASSERT_EQ(r.arr->rows[0].length, 3);
    EXPECT_EQ(r.arr->refCount, 1);
    EXPECT_EQ(r.arr->owner, &r);
    EXPECT_EQ(r.arr->rows[0].cells[1].real, -2.0);
    EXPECT_EQ(Value_Kind(&r.arr->rows[0].cells[2]), VALUE_REAL);

    // The pointer leads to a local variable, so the writer that comes after must drop it without
    // freeing what it points at.
    int marker = 0;
    Result_Pointer(&r, &marker);
    EXPECT_EQ(Value_Kind(&r), VALUE_PTR);
    EXPECT_EQ(r.ptr, &marker);
    Result_Bool(&r, true);
    EXPECT_EQ(r.real, 1.0);
    EXPECT_EQ(Value_Kind(&r), VALUE_REAL);
    // The last value is a real, which holds no block, so the count must be back at its starting
    // value.
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks) << "earlier results were released";
}

// --- calls from game code -----------------------------------------------------

int g_replacedCalls = 0;

// Each routine exposes one part of the frame to script code. The last argument of a registration
// is the number of arguments the routine takes, and -1 leaves the number open.
void InitProbeFunctions() {
    // The integer goes back as a real, so a script can compare what Arg_Int made of its argument.
    Code_Function_Register("probe_int", [](VMValue* r, CInstance*, CInstance*, int32_t, VMValue* a) {
        Result_Real(r, Arg_Int(a, 0));
    }, 1);
    Code_Function_Register("probe_flag", [](VMValue* r, CInstance*, CInstance*, int32_t, VMValue* a) {
        Result_Bool(r, Arg_Flag(a, 0));
    }, 1);
    Code_Function_Register("probe_three", [](VMValue* r, CInstance*, CInstance*, int32_t, VMValue*) {
        Result_Real(r, 3);
    }, 3);
    // Reads a slot past the one argument it was given.
    Code_Function_Register("probe_second", [](VMValue* r, CInstance*, CInstance*, int32_t, VMValue* a) {
        // Adding 100 tells a padded slot from a missing one: a real 0 in the second slot gives
        // 100, and a slot of another kind gives -1.
        Result_Real(r, Value_Kind(&a[1]) == VALUE_REAL ? a[1].real + 100 : -1);
    }, -1);
    Code_Function_Register("probe_name", [](VMValue* r, CInstance*, CInstance*, int32_t, VMValue*) {
        // CurrentBuiltin is read while the call runs. If it were null the answer would be the
        // empty text, which the test would see as a wrong name.
        Result_String(r, CurrentBuiltin != nullptr ? CurrentBuiltin->name : "");
    }, 0);
    Code_Function_Register("probe_array", [](VMValue* r, CInstance*, CInstance*, int32_t, VMValue*) {
        MakeRealArray(r, {4, 5});
    }, 0);
}

// It has the signature of a built-in, so it can take the place of probe_three. The 42 differs from
// the 3 of the first routine, and the counter shows how often it was reached.
void ReplacedRoutine(VMValue* r, CInstance*, CInstance*, int32_t, VMValue*) {
    ++g_replacedCalls;
    Result_Real(r, 42);
}

// Every test of this fixture runs twice, once per engine: true runs the bytecode, false walks the
// tree.
class FrameCalls : public ::testing::TestWithParam<bool> {
protected:
    // Each test gets a harness of its own, built with the probe functions as its table.
    ScriptHarness h{{InitProbeFunctions}};
    bool bytecode() const { return GetParam(); }
};

// The same rules as in the direct reader tests, now through a whole script call. A flag is not a
// test for nonzero: -1 and 0.49 are false, 0.5 and 7 are true.
TEST_P(FrameCalls, IntegersRoundHalfEvenAndFlagsStartAtAHalf) {
    struct Case {
        const char* expression;
        double result;
    } cases[] = {
        {"probe_int(2.5)", 2},   {"probe_int(3.5)", 4},     {"probe_int(-2.5)", -2},
        {"probe_int(2.51)", 3},  {"probe_flag(0.5)", 1},    {"probe_flag(0.49)", 0},
        {"probe_flag(-1)", 0},   {"probe_flag(7)", 1},
    };
    for (const Case& c : cases) {
        HeldValue r = h.Eval(c.expression, bytecode());
        // The kind is checked along with the number, because a flag also comes back as a real 1 or
        // 0.
        EXPECT_EQ(r.kind(), VALUE_REAL) << c.expression;
        EXPECT_EQ(r.real(), c.result) << c.expression;
    }
}

TEST_P(FrameCalls, RoutinesKnowTheirEntryAndBuildArrays) {
    EXPECT_EQ(h.Eval("probe_name()", bytecode()).text(), "probe_name");
    // The digits show the order of the cells as well as their values: 4 * 10 + 5 is 45, and
    // swapped cells would give 54.
    ASSERT_TRUE(h.Run("a = probe_array(); r = a[0] * 10 + a[1]", bytecode())) << h.error;
    EXPECT_EQ(h.Var("r").real(), 45);
}

// The code is compiled once and executed twice, with the replacement between the two runs. A call
// therefore has to find its routine through the table entry when it runs; a routine address fixed
// at compile time would give 3 again.
TEST_P(FrameCalls, ReplacingARoutineReachesCallsAlreadyCompiled) {
    CCode* code = h.Compile("r = probe_three(1, 2, 3)");
    ASSERT_NE(code, nullptr) << h.compileError;
    ASSERT_TRUE(h.Execute(code, bytecode()));
    EXPECT_EQ(h.Var("r").real(), 3);
    // The counter is a global that outlives the test, and the test runs once per engine, so it
    // starts from 0 here.
    g_replacedCalls = 0;
    Code_Function_Replace("probe_three", ReplacedRoutine);
    ASSERT_TRUE(h.Execute(code, bytecode()));
    EXPECT_EQ(h.Var("r").real(), 42);
    EXPECT_EQ(g_replacedCalls, 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, FrameCalls, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Bytecode" : "Tree"; });

// A string value without text (game_guid is one) is the empty text to the
// routines that read a text, on both engines: each call gives what it gives
// with "" in that place, the same value and the same report. Before, the
// URL routines stopped the process on it and the rest took it for no text.
class StringWithoutText : public ::testing::TestWithParam<bool> {
protected:
    // game_guid is a built-in variable: registered here when no earlier test
    // left the table filled, and taken away again by the test that made it.
    void SetUp() override {
        // A negative index means that the name is not registered. The answer is remembered because
        // TearDown may only remove a table that this fixture made.
        m_madeVariables = Variable_BuiltIn_Find("game_guid") < 0;
        if (m_madeVariables) Variable_BuiltIn_Init();
    }
    void TearDown() override {
        // The map programs leave their maps behind, so the tables are emptied after each test.
        DS_FreeAllTables();
        if (m_madeVariables) Variable_Shutdown();
    }
    bool m_madeVariables = false;
    // The value of r and the first line of the report, with `t` in place of @.
    std::string Answer(std::string program, const char* t) {
        // Each @ is replaced until none is left. The text put in its place must not contain an @
        // itself, or the loop would never end.
        for (size_t at; (at = program.find('@')) != std::string::npos;) program.replace(at, 1, t);
        // A failed run is not an error here: its report becomes part of the answer, and two
        // programs that fail alike count as equal.
        h.Run(program, GetParam());
        // A program that does not compile would leave r unset with either text, and the two
        // answers would then agree without having tested anything.
        EXPECT_EQ(h.compileError, "") << program;
        // The value and the report are joined, so one comparison covers both. With no error the
        // part after the bar is empty, as in "10 | ".
        return ValueForm(h.Var("r").v) + " | " + h.error.substr(0, h.error.find('\n'));
    }
    ScriptHarness h{{InitMathFunctions, InitUloxDigestFunctions, InitDSFunctions}};
};

TEST_P(StringWithoutText, IsTheEmptyTextToTheRoutinesThatReadOne) {
    // This checks the premise: is_string gives 1 and the length is 0, hence 1 * 10 + 0. If
    // game_guid were not a string of length 0, the comparisons below would prove nothing, so the
    // test stops here.
    ASSERT_EQ(Answer("r = is_string(@) * 10 + string_length(@)", "game_guid"), "10 | ") << "game_guid has no text";
    const char* programs[] = {
        "r = url_open(@)", "r = url_open_ext(@, \"_blank\")", "r = url_open_full(@, \"_blank\", \"\")",
        "r = Ulox_OpenURL(@)", "r = Ulox_OpenURL_ext(@, 0)", "r = Ulox_OpenURL_full(@, 0, 0)",
        "r = md5_string_utf8(@)", "r = md5_string_unicode(@)", "r = sha1_string_utf8(@)",
        "r = sha1_string_unicode(@)", "r = base64_encode(@)", "r = base64_decode(@)", "r = md5_file(@)",
        "r = string_insert(\"ab\", @, 1)", "r = string_insert(@, \"cd\", 2)", "r = string_copy(@, 1, 2)",
        "r = string_char_at(@, 1)", "r = string_byte_at(@, 1)", "r = string_set_byte_at(@, 1, 65)",
        "r = string_upper(@) + string_lower(@)", "r = string_replace_all(@, \"a\", \"b\")",
        "r = string_replace(\"abc\", \"b\", @)", "r = string_pos(@, \"abc\")", "r = string_count(\"a\", @)",
        "r = string_delete(@, 1, 1)", "r = string_repeat(@, 3)", "r = string_digits(@) + string_letters(@)",
    };
    // Each program is measured against itself with "" in place of the variable, so no expected
    // answers need to be written out for the routines.
    for (const char* program : programs) EXPECT_EQ(Answer(program, "game_guid"), Answer(program, "\"\"")) << program;
}

// Where a routine's own rule tells a missing text from the empty one, it is
// kept: reading a structure from a missing text does nothing, where the
// empty text empties a map.
TEST_P(StringWithoutText, ARoutineWithItsOwnRuleForItKeepsThatRule) {
    // The map starts with one key, so its size tells the two cases apart: 1 means that the read
    // left it alone, 0 that it was emptied. Neither case leaves a report.
    const char* read = "m = ds_map_create(); ds_map_add(m, \"k\", 7); ds_map_read(m, @); r = ds_map_size(m)";
    EXPECT_EQ(Answer(read, "game_guid"), "1 | ");
    EXPECT_EQ(Answer(read, "\"\""), "0 | ");
}

INSTANTIATE_TEST_SUITE_P(Engines, StringWithoutText, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Bytecode" : "Tree"; });

// The count is checked when the program is compiled, so the harness has a compile error to show
// and the routine is not reached.
TEST(FrameCompile, ACountThatDiffersFromTheRegisteredOneDoesNotCompile) {
    ScriptHarness h{{InitProbeFunctions}};
    EXPECT_FALSE(h.Run("r = probe_three(1, 2)", true));
    EXPECT_NE(h.compileError.find("Wrong number of arguments to function or script."), std::string::npos)
        << h.compileError;
    // probe_second is registered with -1 and takes an open number of arguments, yet 17 of them are
    // still refused with the same message.
    EXPECT_FALSE(h.Run("r = probe_second(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17)", true));
    EXPECT_NE(h.compileError.find("Wrong number of arguments to function or script."), std::string::npos);
}

// The call passes one argument and the routine looks at the second. The result is 0 + 100, so the
// slot held a real 0; an unset kind would have given -1.
TEST(FrameCompile, TheTreeInterpreterPadsMissingArgumentsWithZero) {
    ScriptHarness h{{InitProbeFunctions}};
    EXPECT_EQ(h.Eval("probe_second(1)", false).real(), 100);
}

TEST(FrameCompile, AScriptOfTheSameNameHidesTheBuiltin) {
    ScriptHarness h{{InitProbeFunctions}};
    // Both sets of hooks are globals. They are copied here and put back at the end, or later tests
    // would find a script where they expect the built-in.
    FunctionNameLookups saved = CodeFunctionLookups;
    CodeExecServices savedExec = g_CodeExecServices;
    // Only probe_three is known as a script, with index 4; -1 stands for a name that is no script.
    CodeFunctionLookups.scriptFind = [](const char* name) { return std::string(name) == "probe_three" ? 4 : -1; };
    // The result carries both the index and the count: script 4 called with two arguments gives 4
    // * 1000 + 2. The built-in would have given 3.
    g_CodeExecServices.scriptPerform = [](int32_t index, CInstance*, CInstance*, int32_t argc, VMValue* result,
                                          VMValue*) {
        Value_SetReal(result, index * 1000 + argc);
        return true;
    };
    // Scripts take any count, so two arguments compile.
    EXPECT_EQ(h.Eval("probe_three(1, 2)", false).real(), 4002);
    CodeFunctionLookups = saved;
    g_CodeExecServices = savedExec;
}

// --- instance selectors -------------------------------------------------------

class Selectors : public testsupport::ModelFixture {
protected:
    // The base is set up first because Object and Instance build on its model. The instances are
    // then added in the order in which the tests expect to see them, with a second child after the
    // unrelated loner, so that a walk over the family has to step past one that does not belong.
    void SetUp() override {
        ModelFixture::SetUp();
        m_hash = new CHash<CInstance>(64, HASH_KEEP);
        g_InstanceHash = m_hash;
        parent = Object("parent");
        child = Object("child", parent);
        grandchild = Object("grandchild", child);
        loner = Object("loner");
        p1 = Add(parent);
        c1 = Add(child);
        g1 = Add(grandchild);
        l1 = Add(loner);
        c2 = Add(child);
    }
    void TearDown() override {
        // The global is cleared before the table is deleted, so it does not point at freed memory.
        g_InstanceHash = nullptr;
        delete m_hash;
        ModelFixture::TearDown();
    }
    // Besides creating the instance, this enters it under its id in the table that g_InstanceHash
    // points to. Tests add instances through here so that they can be found by id as well.
    CInstance* Add(int32_t object) {
        CInstance* inst = Instance(object);
        m_hash->Insert(inst->i_id, inst);
        return inst;
    }
    // Runs the walk with c1 as self and l1 as other, and collects what it visits. Each call also
    // checks Instance_SelectFirst against the walk: it must give the first instance visited, or
    // null when there is none.
    std::vector<CInstance*> Select(int32_t selector, SelfOther mode = SelfOther::AsObject) {
        std::vector<CInstance*> out;
        for (CInstance* inst : InstanceSelection(selector, c1, l1, mode)) out.push_back(inst);
        CInstance* first = Instance_SelectFirst(selector, c1, l1, mode);
        EXPECT_EQ(first, out.empty() ? nullptr : out.front()) << selector;
        return out;
    }

    int32_t parent = 0, child = 0, grandchild = 0, loner = 0;
    // c1 and l1 have a second role as self and other in Select, so marking one of them also
    // changes what those selectors give.
    CInstance *p1 = nullptr, *c1 = nullptr, *g1 = nullptr, *l1 = nullptr, *c2 = nullptr;
    CHash<CInstance>* m_hash = nullptr;
};

// One number can stand for a special code, an object index or an instance id. An object index also
// selects the instances of its descendants, and the result keeps the order of creation and is not
// grouped by object.
TEST_F(Selectors, EachCodeSelectsItsInstancesInListOrder) {
    using V = std::vector<CInstance*>;
    EXPECT_EQ(Select(SELECTOR_ALL), (V{p1, c1, g1, l1, c2}));
    EXPECT_EQ(Select(parent), (V{p1, c1, g1, c2})) << "descendants join their ancestors' walk";
    EXPECT_EQ(Select(child), (V{c1, g1, c2}));
    EXPECT_EQ(Select(loner), (V{l1}));
    EXPECT_EQ(Select(g1->i_id), (V{g1}));
    EXPECT_EQ(Select(SELECTOR_SELF, SelfOther::Direct), (V{c1}));
    EXPECT_EQ(Select(SELECTOR_OTHER, SelfOther::ById), (V{l1}));
    // Self and other appear here as well because the default mode, AsObject, selects nothing for
    // them; Direct or ById is needed. The plain numbers belong to no object or instance of this
    // model.
    for (int32_t nothing : {SELECTOR_SELF, SELECTOR_OTHER, SELECTOR_NOONE, SELECTOR_GLOBAL, SELECTOR_LOCAL, -6, 99,
                            99999, 100000, 123456})
        EXPECT_TRUE(Select(nothing).empty()) << nothing;
}

// The flags count however the instance is selected: by all, by object or by its own id. The
// exception is Direct, which hands over self without looking at them, while ById skips a destroyed
// self.
TEST_F(Selectors, DestroyedAndDeactivatedInstancesAreSkipped) {
    using V = std::vector<CInstance*>;
    c1->i_marked = true;       // destroyed earlier in the step: still listed
    l1->i_deactivated = true;
    EXPECT_EQ(Select(SELECTOR_ALL), (V{p1, g1, c2}));
    EXPECT_EQ(Select(child), (V{g1, c2}));
    EXPECT_TRUE(Select(c1->i_id).empty());
    EXPECT_TRUE(Select(loner).empty());
    EXPECT_TRUE(Select(SELECTOR_SELF, SelfOther::ById).empty()) << "self is destroyed";
    EXPECT_EQ(Select(SELECTOR_SELF, SelfOther::Direct), (V{c1})) << "taken as it is";
}

// Code inside a walk may destroy and create instances. The walk has to behave as if its members
// were fixed at the start, while the destroyed mark is still looked at when each one is reached.
TEST_F(Selectors, ChangesDuringAWalkDoNotDerailIt) {
    std::vector<CInstance*> seen;
    int32_t created = 0;
    // Self and other may be null here, since selecting by object does not use them.
    for (CInstance* inst : InstanceSelection(child, nullptr, nullptr)) {
        seen.push_back(inst);
        if (inst == c1) {
            g1->i_marked = true;  // destroyed by an earlier visit: skipped
            Add(child);           // created during the walk: not visited
            ++created;
        }
    }
    EXPECT_EQ(seen, (std::vector<CInstance*>{c1, c2}));
    // Shows that the branch ran once, so the missing visits above are not due to the changes never
    // having been made.
    EXPECT_EQ(created, 1);
}

TEST_F(Selectors, LargeSelectionsGrowPastTheInlineSlots) {
    // With the five from SetUp this makes 105 instances.
    for (int i = 0; i < 100; ++i) Add(loner);
    InstanceSelection all(SELECTOR_ALL, nullptr, nullptr);
    EXPECT_EQ(all.Count(), 105);
    int32_t n = 0;
    // Walking the selection must give as many instances as Count reports, and none of them null.
    for (CInstance* inst : all) n += inst != nullptr;
    EXPECT_EQ(n, 105);
}

}  // namespace

namespace {

// Package code is not checked by the compiler: a call may pass fewer values
// than the routine was registered with. The routine gets the count the call
// carries, and the places past it, up to the registered count, read as real 0.
TEST(FrameBytecode, ACallWithFewerArgumentsThanRegisteredReadsRealZeroPastThem) {
    testsupport::VMHarness vm;
    // Static, because the routine below is a lambda without captures and can only reach a variable
    // that needs no capturing.
    static std::string s_seen;
    // Registration returns one more than the index that call.i expects, hence the - 1.
    int32_t id = Code_Function_Register("reads_four", [](VMValue* r, CInstance*, CInstance*, int32_t argc, VMValue* a) {
        s_seen = std::to_string(argc) + ":";
        // All four places are read whatever count was passed, so the text shows the padding too.
        for (int i = 0; i < 4; ++i) s_seen += " " + testsupport::ValueText(a[i]);
        Result_Real(r, argc);
    }, 4) - 1;
    // Arguments are pushed last first, so the value pushed last is a[0]: pushing 1, 2, 3, 4 is
    // seen as "4 3 2 1", and pushing "t" and then 2 as 2 followed by "t".
    struct Case {
        const char* what;
        const char* program;  // ends with a call of the routine
        const char* seen;
    } const cases[] = {
        {"one of four", "push.d 4\nconv.d.v\ncall.i %d 1", "1: 4 0 0 0"},
        {"none of four", "call.i %d 0", "0: 0 0 0 0"},
        {"a text passed on", "push.s \"t\"\nconv.s.v\npush.d 2\nconv.d.v\ncall.i %d 2", "2: 2 \"t\" 0 0"},
        // A number entry beneath leaves the values at an odd unit.
        {"values at an odd unit", "push.e 9\npush.d 3\nconv.d.v\ncall.i %d 1\nret.v", "1: 3 0 0 0"},
        {"all four", "push.d 1\nconv.d.v\npush.d 2\nconv.d.v\npush.d 3\nconv.d.v\npush.d 4\nconv.d.v\ncall.i %d 4",
         "4: 4 3 2 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char program[256];
        // The table entry is itself the format: its %d takes the index of the routine, which is
        // known only after registration.
        std::snprintf(program, sizeof program, c.program, id);
        // Cleared for each case, so a program that never reaches the routine cannot pass on the
        // text of the case before.
        s_seen.clear();
        testsupport::VMRun run = vm.Run(program);
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(s_seen, c.seen);
    }
}

}  // namespace
