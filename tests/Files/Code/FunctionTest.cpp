/*
 * Checks the table of built-in functions, from registering and finding names to replacing routines
 * and freeing, and the helpers that read a routine's arguments. A built-in's id is its position in
 * the table, while script ids start at 100000 and extension ids at 500000, and a name is sought in
 * scripts, then extensions, then built-ins. The table, the lookup hooks and the error flags are
 * globals, so the fixture empties the table and puts the hooks back around each test, and compares
 * memory block counts to catch leaks. The argument tests turn process exit into an exception so
 * that they can go on after a fatal error.
 */
#include "Files/Code/Code_Function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "Files/Code/Code_Error.h"
#include "Shim/Win32/Shim_ErrorDialog.h"
#include "Shim/Win32/Win32Shim.h"

namespace {

// The tests use these two for their addresses. The bodies differ because a linker that merges
// identical functions could give both the same address, and the routine checks would then prove
// nothing.
void RoutineA(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) { Value_SetReal(result, 1); }
void RoutineB(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) { Value_SetReal(result, 2); }

// Stands in for the script lookup: a match returns an index that the table adds to 100000, and -1
// passes the search on.
int FindScriptNamedDraw(const char* name) { return std::string(name) == "draw_text" ? 7 : -1; }
// Claims draw_text as well as ext_call, so draw_text can be contested by all three sources.
int FindExtensionNamedExt(const char* name) { return std::string(name) == "ext_call" || std::string(name) == "draw_text" ? 3 : -1; }
int LastExtensionAsked = -99;
// Records the index it was given, which shows whether the 500000 base was taken off before the
// call.
int ExtensionArgCount(int index) {
    LastExtensionAsked = index;
    return index == 0 ? 2 : -100;
}

class FunctionTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = CodeFunctionLookups;
        // The table is emptied before the blocks are counted, so entries left from earlier do not
        // enter the baseline.
        Code_Function_Free();
        m_blocks = MemoryManager::BlocksInUse();
    }
    void TearDown() override {
        // Freeing comes before the block count below, or the test's own table would look like a
        // leak.
        Code_Function_Free();
        CodeFunctionLookups = m_saved;
        CurrentBuiltin = nullptr;
        EXPECT_EQ(MemoryManager::BlocksInUse(), m_blocks);
    }
    FunctionNameLookups m_saved{};
    int64_t m_blocks = 0;
};

TEST_F(FunctionTableTest, RegisterReturnsCountAndFirstNameWins) {
    EXPECT_EQ(Code_Function_Register("draw_text", RoutineA, 3), 1);
    EXPECT_EQ(Code_Function_Register("abs", RoutineA, 1), 2);
    // A duplicate name still takes a slot, so the count goes to 3 and the new entry has id 2,
    // though a search keeps giving id 0.
    EXPECT_EQ(Code_Function_Register("draw_text", RoutineB, 5), 3);
    int32_t id = 0;
    ASSERT_TRUE(Code_Function_Find("draw_text", &id));
    EXPECT_EQ(id, 0);
    EXPECT_EQ(Code_Function_GetArgCount(0), 3);
    EXPECT_EQ(BuiltinFunctionTable[0].callCount, -1);
    EXPECT_FALSE(Code_Function_Find("Draw_Text", &id)) << "lookups are case-sensitive";
    // A failed search overwrites the id with -1; it held 0 from the search before.
    EXPECT_EQ(id, -1);
    EXPECT_FALSE(Code_Function_Find("", &id));
    EXPECT_FALSE(Code_Function_Find(nullptr, &id));

    Code_Function_Replace("draw_text", RoutineB);
    EXPECT_EQ(BuiltinFunctionTable[0].routine, RoutineB);
    // Replacing reaches every entry of that name, not just the one a search finds.
    EXPECT_EQ(BuiltinFunctionTable[2].routine, RoutineB);
    Code_Function_Replace("missing", RoutineA);  // no entry, no change
}

TEST_F(FunctionTableTest, ScriptsThenExtensionsThenBuiltins) {
    Code_Function_Register("draw_text", RoutineA, 3);
    Code_Function_Register("ext_call", RoutineA, 3);
    CodeFunctionLookups.extensionFind = FindExtensionNamedExt;
    int32_t id = 0;
    ASSERT_TRUE(Code_Function_Find("ext_call", &id));
    // 500000 plus the extension's index 3. The built-in of the same name, at id 1, is hidden.
    EXPECT_EQ(id, 500003);
    ASSERT_TRUE(Code_Function_Find("draw_text", &id));
    EXPECT_EQ(id, 500003);
    CodeFunctionLookups.scriptFind = FindScriptNamedDraw;
    ASSERT_TRUE(Code_Function_Find("draw_text", &id));
    EXPECT_EQ(id, 100007) << "a script hides the built-in and the extension";
}

TEST_F(FunctionTableTest, ArgCountAcrossIdSpaces) {
    Code_Function_Register("f", RoutineA, 4);
    Code_Function_Register("g", RoutineA, -1);
    CodeFunctionLookups.extensionArgCount = ExtensionArgCount;
    struct Case {
        // Ids 0 and 1 are the two registered entries; 2, -1 and 99999 lie outside the table and
        // give -100. The whole script range gives -1 without a script having to exist. Id 500000
        // asks the extension hook for index 0 and gets 2, and 500001 asks for index 1 and gets
        // -100.
        int32_t id, count;
    } cases[] = {{0, 4}, {1, -1}, {2, -100}, {-1, -100}, {99999, -100}, {100000, -1}, {499999, -1}, {500000, 2}, {500001, -100}};
    for (const Case& c : cases) EXPECT_EQ(Code_Function_GetArgCount(c.id), c.count) << c.id;
    EXPECT_EQ(LastExtensionAsked, 1);
}

TEST_F(FunctionTableTest, TableGrowsBy500AndKeepsIds) {
    // Exactly fills the first step of 500, so the next registration is the one that must grow the
    // table.
    for (int i = 0; i < 500; ++i) Code_Function_Register(("fn" + std::to_string(i)).c_str(), RoutineA, i % 7);
    EXPECT_EQ(BuiltinFunctionCapacity, 500);
    EXPECT_EQ(Code_Function_Register("fn500", RoutineB, 2), 501);
    EXPECT_EQ(BuiltinFunctionCapacity, 1000);
    int32_t id = 0;
    ASSERT_TRUE(Code_Function_Find("fn123", &id));
    EXPECT_EQ(id, 123);
    EXPECT_EQ(Code_Function_GetArgCount(123), 123 % 7);
    EXPECT_EQ(Code_Function_Get(500)->routine, RoutineB);
    // Index 501 is within the capacity of 1000 but past the 501 entries in use, so the count is
    // the limit.
    EXPECT_EQ(Code_Function_Get(501), nullptr);
}

TEST_F(FunctionTableTest, ReservedRoomComesInWholeStepsAndNamesSurviveEveryGrowth) {
    // 620 is rounded up to two steps of 500.
    Code_Function_Reserve(620);
    EXPECT_EQ(BuiltinFunctionCapacity, 1000);
    Code_Function_Reserve(10);
    EXPECT_EQ(BuiltinFunctionCapacity, 1000) << "a reservation never shrinks the table";
    // Each name twice, the copy registered after the table and its index grew: the first stays the one found.
    for (int i = 0; i < 900; ++i) Code_Function_Register(("name_" + std::to_string(i)).c_str(), RoutineA, 1);
    // These copies take ids 900 to 1799, which carries the table past 1000 entries and on to 2000.
    for (int i = 0; i < 900; ++i) Code_Function_Register(("name_" + std::to_string(i)).c_str(), RoutineB, 2);
    EXPECT_EQ(BuiltinFunctionCapacity, 2000);
    for (int i = 0; i < 900; ++i) {
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(("name_" + std::to_string(i)).c_str(), &id)) << i;
        EXPECT_EQ(id, i);
    }
    int32_t id = 0;
    // Near misses: one number too high, a bare prefix, a trailing space and a lost first letter.
    for (const char* absent : {"name_900", "name_", "name_1 ", "ame_1"}) EXPECT_FALSE(Code_Function_Find(absent, &id)) << absent;
}

TEST_F(FunctionTableTest, OverlongNamesAreCutToTheSlot) {
    std::string longName(100, 'n');
    Code_Function_Register(longName.c_str(), RoutineA, 0);
    EXPECT_EQ(std::string(BuiltinFunctionTable[0].name), longName.substr(0, 63));
    int32_t id = 0;
    EXPECT_FALSE(Code_Function_Find(longName.c_str(), &id)) << "found by more than its slot holds";
    ASSERT_TRUE(Code_Function_Find(longName.substr(0, 63).c_str(), &id));
    EXPECT_EQ(id, 0);
}

TEST_F(FunctionTableTest, AFreedTableForgetsItsNames) {
    Code_Function_Register("first", RoutineA, 1);
    Code_Function_Register("second", RoutineA, 2);
    Code_Function_Free();
    // The name second moves from id 1 to id 0, the place first had, so a name index that outlived
    // the table would give a wrong id for either name.
    Code_Function_Register("second", RoutineB, 3);
    int32_t id = 0;
    EXPECT_FALSE(Code_Function_Find("first", &id));
    ASSERT_TRUE(Code_Function_Find("second", &id));
    EXPECT_EQ(id, 0);
    EXPECT_EQ(Code_Function_GetArgCount(id), 3);
    Code_Function_Replace("first", RoutineA);  // gone: must not touch entry 0
    EXPECT_EQ(BuiltinFunctionTable[0].routine, RoutineB);
}

// --- argument helpers -------------------------------------------------------

VMValue Real(double d) {
    VMValue v = {};
    v.real = d;
    return v;
}

VMValue Kind(uint32_t kind, int64_t payload) {
    VMValue v = {};
    v.v64 = payload;
    v.kind = kind;
    return v;
}

TEST_F(FunctionTableTest, ArgumentHelpersAcceptedKinds) {
    VMValue args[] = {Real(-2.7), Kind(VALUE_INT64, 0x100000005), Kind(VALUE_INT32, -9), Real(3e10), Real(NAN),
                      Kind(VALUE_PTR, 0x7F0012345678)};
    // Truncation is toward zero, so -2.7 gives -2 and not -3.
    EXPECT_EQ(Arg_GetInt32(args, 0), -2);
    EXPECT_EQ(Arg_GetInt32(args, 1), 5) << "the low 32 bits";
    EXPECT_EQ(Arg_GetInt32(args, 2), -9);
    EXPECT_EQ(Arg_GetInt32(args, 3), INT32_MIN) << "out of range is defined";
    EXPECT_EQ(Arg_GetInt32(args, 4), INT32_MIN);
    EXPECT_EQ(Arg_GetPointerOrInt(args, 0), -2);
    EXPECT_EQ(Arg_GetPointerOrInt(args, 1), 0x100000005) << "never cut to 32 bits";
    EXPECT_EQ(Arg_GetPointerOrInt(args, 2), -9);
    EXPECT_EQ(Arg_GetPointerOrInt(args, 5), 0x7F0012345678);
    VMValue text = {};
    Value_SetString(&text, "abc");
    EXPECT_STREQ(Arg_GetString(&text, 0), "abc");
    // The helper hands back the argument's own pointer, so the caller must not free it and it
    // lasts only as long as the argument.
    EXPECT_EQ(Arg_GetString(&text, 0), text.str) << "the argument keeps its text";
    Value_Free(&text);
}

// Thrown by the exit hook, so a fatal error unwinds to the test instead of ending the process.
struct Exited {
    int code;
};

TEST_F(FunctionTableTest, ArgumentHelpersReportTheRoutineAndArgumentNumber) {
    BuiltinFunction entry = {};
    std::snprintf(entry.name, sizeof entry.name, "%s", "string_length");
    CurrentBuiltin = &entry;
    VMValue text = {};
    Value_SetString(&text, "abc");
    // The first element names the same string as text, so it is released once, through args[0] at
    // the end.
    VMValue args[] = {text, Real(1), Kind(VALUE_PTR, 0x1000), Kind(VALUE_UNDEFINED, 0)};

    std::string shown;
    Shim_SetErrorDialogHook([&](const std::string& t, bool) {
        shown = t;
        return 1;
    });
    Shim_SetExitProcessHook([](int code) { throw Exited{code}; });
    struct Case {
        int which;  // 0 int32, 1 pointer-or-int, 2 string
        int index;
        // Indexes count from 0 and messages from 1, so index 2 is reported as argument 3.
        const char* message;
    } cases[] = {
        {0, 0, "string_length argument 1 incorrect type expecting a Number"},
        {0, 2, "string_length argument 3 incorrect type expecting a Number"},
        {1, 0, "string_length argument 1 incorrect type expecting a Number or Pointer"},
        {1, 3, "string_length argument 4 incorrect type expecting a Number or Pointer"},
        {2, 1, "string_length argument 2 incorrect type expecting a String"},
    };
    for (const Case& c : cases) {
        shown.clear();
        ErrorQuitting = 0;
        try {
            if (c.which == 0) Arg_GetInt32(args, c.index);
            if (c.which == 1) Arg_GetPointerOrInt(args, c.index);
            if (c.which == 2) Arg_GetString(args, c.index);
            // Reached only when the helper returns instead of exiting.
            ADD_FAILURE() << c.message << ": no exit";
        } catch (const Exited& e) {
            EXPECT_EQ(e.code, -1) << "an error that ends the process never reads as a normal end";
        }
        EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    }
    ErrorQuitting = 0;
    // The dialog hook holds a reference to the local string shown, so it must be removed before
    // this function returns.
    Shim_SetErrorDialogHook(nullptr);
    Shim_SetExitProcessHook(nullptr);

    // With error output suppressed the helpers return their fallbacks.
    SuppressErrorOutput = 1;
    // Cleared first, so the 1 checked below can only come from these three calls.
    CodeErrorFlag = 0;
    EXPECT_EQ(Arg_GetInt32(args, 0), 0);
    EXPECT_EQ(Arg_GetPointerOrInt(args, 0), -1);
    EXPECT_EQ(Arg_GetString(args, 1), nullptr);
    EXPECT_EQ(CodeErrorFlag, 1);
    // TearDown does not restore these two flags, so a value left here would carry into later
    // tests.
    SuppressErrorOutput = 0;
    CodeErrorFlag = 0;
    CurrentBuiltin = nullptr;
    Value_Free(&args[0]);
}

}  // namespace
