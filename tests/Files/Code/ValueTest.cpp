/*
 * Exercises script values through their public calls: release, copying, array access, equality,
 * and the two text forms. The helpers build values on the stack, and the tests then inspect the
 * shared array records directly, since owner, reference count and row lengths decide whether a
 * write lands in place or in a private copy. An array's owner is the address of the variable
 * holding it, so tests on sharing depend on which variable reads, writes or is freed first. Index
 * errors, the comparison epsilon and the error flags are global, so tests reset or restore them
 * around their checks. The fixture requires the number of tracked blocks to be the same after each
 * test as before.
 */
#include "Files/Code/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Files/Base/Console.h"
#include "support/ConsoleCapture.h"
#include "Files/Code/Code_Error.h"
#include "Shim/Win32/Shim_ErrorDialog.h"
#include "Shim/Win32/Win32Shim.h"

namespace {

// Every test must give back every tracked block: refcount leaks and double
// frees of texts, cells and records show up here.
class ValueTest : public ::testing::Test {
protected:
    void SetUp() override { m_blocks = MemoryManager::BlocksInUse(); }
    void TearDown() override { EXPECT_EQ(MemoryManager::BlocksInUse(), m_blocks) << "tracked blocks leaked"; }

private:
    int64_t m_blocks = 0;
};

VMValue Real(double d) {
    VMValue v = {};
    v.real = d;
    return v;
}

VMValue Str(const char* text) {
    VMValue v = {};
    Value_SetString(&v, text);
    return v;
}

VMValue Int32(int32_t n) {
    VMValue v = {};
    v.v32 = n;
    v.kind = VALUE_INT32;
    return v;
}

VMValue Int64(int64_t n) {
    VMValue v = {};
    v.v64 = n;
    v.kind = VALUE_INT64;
    return v;
}

// Goes through the general store, so a target that is not an array becomes one, and a target that
// shares an array without owning it gets its own copy first.
void Set(VMValue* target, int32_t index, double d) {
    VMValue v = Real(d);
    Array_SetElement(target, &v, index);
}

// Expects a successful read of a real and frees the copy it was given. The source is not const
// because a read may make it the owner of an ownerless array.
double Get(VMValue* source, int32_t index) {
    VMValue out = {};
    EXPECT_TRUE(Array_GetElement(&out, source, index));
    EXPECT_EQ(Value_Kind(&out), VALUE_REAL);
    double d = out.real;
    Value_Free(&out);
    return d;
}

// Starts without a buffer and lets the append allocate one. A value with no text may leave it
// null, which counts as empty. The length comes from the cursor, and the buffer goes back to the
// manager that tracks it.
std::string Text(const VMValue* v) {
    char* buffer = nullptr;
    char* cursor = nullptr;
    int capacity = 0;
    Value_AppendText(&cursor, &buffer, &capacity, v);
    std::string s = buffer != nullptr ? std::string(buffer, static_cast<size_t>(cursor - buffer)) : std::string();
    MemoryManager::Free(buffer);
    return s;
}

using testsupport::CaptureConsole;

std::string Dump(const VMValue* v) {
    CaptureConsole console;
    Value_Dump(&console, v);
    return console.out;
}

// Folds a row and a column into the single index that the array calls take. With a stride of
// 32000, row 2 and column 5 give 64005.
int32_t Idx(int32_t i, int32_t j) { return i * ARRAY_ROW_STRIDE + j; }

// --- record and release -----------------------------------------------------

TEST_F(ValueTest, RecordIsSixteenBytesAndZeroIsRealZero) {
    VMValue v;
    std::memset(&v, 0, sizeof v);
    EXPECT_EQ(sizeof(VMValue), 16u);
    EXPECT_EQ(Value_Kind(&v), VALUE_REAL);
    EXPECT_EQ(v.real, 0.0);
}

TEST_F(ValueTest, FreeLeavesUndefinedWithMarksClearedForEveryKind) {
    VMValue values[] = {Real(2), Str("abc"), Int32(7), Int64(-9), Real(4)};
    values[4].kind = VALUE_REAL | VALUE_MARK_MAP;
    VMValue arr = {};
    Set(&arr, 0, 1);
    for (VMValue* v : {&values[0], &values[1], &values[2], &values[3], &values[4], &arr}) {
        Value_Free(v);
        // Compares the whole kind word and not the masked kind, so a mark left behind, as on the
        // map handle in values[4], would fail here.
        EXPECT_EQ(v->kind, VALUE_UNDEFINED);
        EXPECT_EQ(v->v64, 0);
    }
}

TEST_F(ValueTest, PointerKeepsAllEightBytes) {
    VMValue a = {}, b = {};
    // The two addresses share their low 32 bits and are never dereferenced; a copy or comparison
    // that worked on half the payload would take them for the same pointer.
    a.ptr = reinterpret_cast<void*>(uintptr_t{0x1234567800000010});
    a.kind = VALUE_PTR;
    Value_Copy(&b, &a);
    EXPECT_EQ(b.ptr, a.ptr);
    b.ptr = reinterpret_cast<void*>(uintptr_t{0x0000000000000010});
    EXPECT_FALSE(Value_Equal(&a, &b)) << "pointers that differ only above 32 bits must differ";
}

// --- copy -------------------------------------------------------------------

TEST_F(ValueTest, CopyKeepsMarksAndKindWord) {
    VMValue list = Real(3);
    list.kind = VALUE_REAL | VALUE_MARK_LIST;
    VMValue dst = {};
    Value_Copy(&dst, &list);
    EXPECT_EQ(dst.kind, VALUE_REAL | VALUE_MARK_LIST);
    EXPECT_EQ(dst.real, 3.0);
    EXPECT_EQ(Value_Kind(&dst), VALUE_REAL);
}

TEST_F(ValueTest, StringCopyReusesLargeEnoughBlockAndFreesOtherwise) {
    VMValue dst = Str("a fairly long text");
    // The block address is remembered to tell reuse from replacement, as the text alone would look
    // the same either way.
    char* block = dst.str;
    VMValue shorter = Str("short");
    Value_Copy(&dst, &shorter);
    EXPECT_EQ(dst.str, block) << "a large enough block is reused";
    EXPECT_STREQ(dst.str, "short");

    VMValue longer = Str("a text that is much longer than the first one");
    Value_Copy(&dst, &longer);
    EXPECT_STREQ(dst.str, "a text that is much longer than the first one");

    VMValue nullText = {};
    // A null text over a real one must release the old block and keep the string kind, not fall
    // back to undefined or to an empty text.
    nullText.kind = VALUE_STRING;
    Value_Copy(&dst, &nullText);
    EXPECT_EQ(dst.str, nullptr);
    EXPECT_EQ(Value_Kind(&dst), VALUE_STRING);

    // A scalar over a text releases the text instead of losing it.
    VMValue text = Str("will be replaced");
    VMValue five = Real(5);
    Value_Copy(&text, &five);
    EXPECT_EQ(text.real, 5.0);

    Value_Free(&shorter);
    Value_Free(&longer);
}

TEST_F(ValueTest, ArrayCopySharesAndDeepCopyDuplicatesTopLevelOnly) {
    VMValue inner = {};
    Set(&inner, 0, 1);
    VMValue outer = {};
    Array_SetElement(&outer, &inner, 0);

    VMValue shared = {};
    Value_Copy(&shared, &outer);
    EXPECT_EQ(shared.arr, outer.arr);
    // Two holders: the outer variable and its copy. The copy only adds a reference, while the deep
    // copy below gets a record of its own.
    EXPECT_EQ(outer.arr->refCount, 2);

    VMValue deep = {};
    Value_DeepCopy(&deep, &outer);
    ASSERT_NE(deep.arr, outer.arr);
    EXPECT_EQ(deep.arr->owner, &deep);
    // The duplicate's cell points to the same inner record, so a deep copy goes one level down and
    // no further.
    EXPECT_EQ(deep.arr->rows[0].cells[0].arr, inner.arr) << "nested arrays stay shared";

    for (VMValue* v : {&inner, &outer, &shared, &deep}) Value_Free(v);
}

// --- element access and copy on write --------------------------------------

TEST_F(ValueTest, WriteGrowsRowZeroWithRealZeroCells) {
    VMValue a = {};
    Set(&a, 3, 9);
    ASSERT_EQ(Value_Kind(&a), VALUE_ARRAY);
    EXPECT_EQ(a.arr->rowCount, 1);
    // The highest index written is 3, so the row is 4 long and cells 0 to 2 are filled in as real
    // 0.
    EXPECT_EQ(a.arr->rows[0].length, 4);
    EXPECT_EQ(a.arr->owner, &a);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(Get(&a, j), 0.0);
    EXPECT_EQ(Get(&a, 3), 9.0);
    Value_Free(&a);
}

TEST_F(ValueTest, TwoDimensionalWriteLeavesEmptyRowsThatFailToRead) {
    VMValue a = {};
    Set(&a, Idx(2, 5), 7);
    EXPECT_EQ(a.arr->rowCount, 3);
    EXPECT_EQ(a.arr->rows[0].length, 0);
    EXPECT_EQ(a.arr->rows[1].length, 0);
    EXPECT_EQ(Get(&a, Idx(2, 5)), 7.0);

    // The error record is global and keeps its last content, so it is cleared first to show that
    // this read sets it.
    ArrayIndexError = {};
    // Begins as a text so that the failed read has something to release before it stores real 0; a
    // lost text would show up as a leaked block.
    VMValue out = Str("old");
    EXPECT_FALSE(Array_GetElement(&out, &a, Idx(0, 0)));
    EXPECT_EQ(Value_Kind(&out), VALUE_REAL);
    EXPECT_EQ(out.real, 0.0);
    EXPECT_TRUE(ArrayIndexError.flag);
    EXPECT_EQ(ArrayIndexError.i, 0);
    EXPECT_EQ(ArrayIndexError.j, 0);
    EXPECT_EQ(ArrayIndexError.rowCount, 3);
    EXPECT_EQ(ArrayIndexError.rowLength, 0);
    Value_Free(&a);
}

TEST_F(ValueTest, CellsAndRowsALongerArrayTakesInReadAsZero) {
    // Blocks grow ahead of the length; what a later write takes in must read
    // as real 0 whatever the spare room held, so the cells written first are
    // texts (a stale text pointer would read back as one).
    struct Step {
        int32_t write;
        std::vector<int32_t> zeros;  // indices that must read as real 0 afterwards
    };
    // The steps build on each other. Row 0 starts with 4 cells, so writing 4 only appends, while 7
    // takes in 5 and 6. Writing row 5 creates rows 2 to 4 as empty ones, and the later write at
    // row 3, column 1 fills in column 0 of such a row.
    const std::vector<Step> steps = {
        {4, {}},
        {7, {5, 6}},
        {40, {8, 20, 39}},
        {Idx(1, 0), {}},
        {Idx(5, 3), {Idx(5, 0), Idx(5, 2)}},
        {Idx(3, 1), {Idx(3, 0)}},
        {Idx(9, 0), {}},
    };
    VMValue a = {};
    VMValue text = Str("a text");
    for (int32_t j = 0; j < 4; ++j) Array_SetElement(&a, &text, j);
    for (const Step& s : steps) {
        Array_SetElement(&a, &text, s.write);
        for (int32_t z : s.zeros) EXPECT_EQ(Get(&a, z), 0.0) << "index " << z << " after writing " << s.write;
    }
    // Rows taken in without a write are empty.
    for (int32_t r : {2, 4, 6, 7, 8}) EXPECT_EQ(a.arr->rows[r].length, 0) << "row " << r;
    // Row 9 is the highest one written, which makes 10 rows.
    EXPECT_EQ(a.arr->rowCount, 10);
    Value_Free(&text);
    Value_Free(&a);
}

TEST_F(ValueTest, OwnersStoreRealsInPlaceOrAppendWithinTheBlockOnly) {
    // The interpreter's store for an array's owner: it must do what
    // Array_SetElement does or leave the store to it, never write past a block.
    VMValue a = {};
    for (int32_t j = 0; j < 5; ++j) Set(&a, j, j);  // row 0: 5 cells in a block of 8
    Set(&a, Idx(1, 1), 11);                          // row 1: 2 cells in a block of 2
    VMValue text = Str("t");
    Array_SetElement(&a, &text, 2);
    Value_Free(&text);
    // The in-place store takes the record itself and not the variable, so making sure that the
    // caller owns it is left to the caller.
    VMArray* record = a.arr;
    ASSERT_EQ(record->rows[0].length, 5);
    ASSERT_GE(record->rows[0].capacity, 6);
    // Expected result and row lengths after each attempt. The cases share one array and their
    // order matters: storing at 5 makes row 0 six long, which is why 7 then leaves a gap at 6.
    struct Case {
        int32_t index;
        bool stored;
        int32_t row0Length, row1Length;
    };
    const Case cases[] = {
        {0, true, 5, 2},           // a cell holding a real
        {2, false, 5, 2},          // a cell holding a text: released by the general store
        {5, true, 6, 2},           // just past the end of row 0, inside its block
        {7, false, 6, 2},          // past the end with a gap: the gap must be cleared
        {Idx(1, 0), true, 6, 2},   // a later row's cell
        {Idx(1, 2), false, 6, 2},  // just past row 1's end, whose block is full
        {Idx(2, 0), false, 6, 2},  // a row the array does not have
        {-5, false, 6, 2},
        {ARRAY_WHOLE_VALUE, false, 6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(Array_StoreRealOwned(record, c.index, 42), c.stored);
        EXPECT_EQ(record->rows[0].length, c.row0Length);
        EXPECT_EQ(record->rows[1].length, c.row1Length);
        if (c.stored) {
            EXPECT_EQ(Get(&a, c.index), 42.0);
        }
    }
    // Rows are written without a separator, so the 42 that ends row 0 and the 42 that starts row 1
    // run together as 4242. The refused stores have left the text in cell 2 as it was.
    EXPECT_EQ(Text(&a), "{ 42,1,t,3,4,4242,11 }");
    Value_Free(&a);
}

TEST_F(ValueTest, CopiesAndReadArraysHoldJustTheirCellsAndGrowFromThere) {
    // A duplicate's blocks are as long as its rows: nothing is appended in
    // place, and the general store grows the copy, not the original.
    VMValue a = {}, b = {};
    for (int32_t j = 0; j < 5; ++j) Set(&a, j, j);
    Array_SetElement(&b, &a, ARRAY_WHOLE_VALUE);  // b = a, a keeps ownership
    Set(&b, 5, 50);                                // b copies, then grows its copy
    ASSERT_NE(b.arr, a.arr);
    EXPECT_EQ(a.arr->rows[0].length, 5);
    EXPECT_EQ(b.arr->rows[0].length, 6);
    EXPECT_EQ(Text(&a), "{ 0,1,2,3,4 }");
    EXPECT_EQ(Text(&b), "{ 0,1,2,3,4,50 }");

    VMValue c = {};
    Value_DeepCopy(&c, &a);
    EXPECT_FALSE(Array_StoreRealOwned(c.arr, 5, 1)) << "a duplicate's block holds just its cells";
    // Each write lands one past the end, so the copy grows from 5 cells to 40 by the general
    // store, and the original must stay at 5.
    for (int32_t j = 5; j < 40; ++j) Set(&c, j, j);
    EXPECT_EQ(Get(&c, 39), 39.0);
    EXPECT_EQ(a.arr->rows[0].length, 5);
    Value_Free(&a);
    Value_Free(&b);
    Value_Free(&c);
}

TEST_F(ValueTest, AVariableWhoseTextKeepsGrowingIsNotReplacedOnEveryStep) {
    VMValue var = Str("");
    std::string text;
    // Counts how often the text's block changes address. Growing by one byte at a time could move
    // it on nearly every step; doubling from a single byte passes 2001 bytes after 11 moves, so
    // the limit of 16 leaves room for other growth rates as long as they are proportional.
    int moves = 0;
    for (int i = 0; i < 2000; ++i) {
        text += 'x';
        VMValue longer = Str(text.c_str());
        char* before = var.str;
        Array_SetElement(&var, &longer, ARRAY_WHOLE_VALUE);
        if (var.str != before) ++moves;
        Value_Free(&longer);
    }
    EXPECT_EQ(std::string(var.str), text);
    EXPECT_LE(moves, 16);
    Value_Free(&var);
}

TEST_F(ValueTest, OutOfRangeAndNegativeIndices) {
    // The row and column that the error reports, with a row length of -1 when the row itself does
    // not exist.
    struct Case {
        int32_t index;
        int32_t i, j, rowLength;
    };
    VMValue a = {};
    Set(&a, Idx(0, 1), 1);  // one row of two cells
    // The split into row and column rounds toward zero and keeps the sign: -5 is row 0, column -5,
    // while -32000 is row -1, column 0. The first therefore still reports row 0's length of 2.
    const Case cases[] = {
        {-32000, -1, 0, -1},  // a[-1, 0]
        {-5, 0, -5, 2},
        {2, 0, 2, 2},
        {Idx(1, 0), 1, 0, -1},
    };
    for (const Case& c : cases) {
        ArrayIndexError = {};
        VMValue out = {};
        EXPECT_FALSE(Array_GetElement(&out, &a, c.index)) << c.index;
        EXPECT_EQ(ArrayIndexError.i, c.i) << c.index;
        EXPECT_EQ(ArrayIndexError.j, c.j) << c.index;
        EXPECT_EQ(ArrayIndexError.rowCount, 1) << c.index;
        EXPECT_EQ(ArrayIndexError.rowLength, c.rowLength) << c.index;
    }

    ArrayIndexError = {};
    // A text is used so that a refused write which had already copied its value would also show as
    // a leak.
    VMValue text = Str("not stored");
    Array_SetElement(&a, &text, -5);
    EXPECT_TRUE(ArrayIndexError.flag);
    EXPECT_EQ(a.arr->rows[0].length, 2) << "a negative write stores nothing";
    Array_SetElement(&a, &text, -32000);
    EXPECT_EQ(a.arr->rowCount, 1);
    Value_Free(&text);
    Value_Free(&a);
}

TEST_F(ValueTest, NonOwnerWriteCopiesAndOwnerWriteIsSeenBySharers) {
    VMValue a = {}, b = {};
    Set(&a, 0, 10);
    // Whole assignment shares the record and leaves the owner alone. The writes below depend on
    // that: the same call on a and on b has different effects because only a is the owner.
    Array_SetElement(&b, &a, ARRAY_WHOLE_VALUE);  // b = a
    EXPECT_EQ(b.arr, a.arr);
    EXPECT_EQ(a.arr->owner, &a) << "a whole-value assignment does not move ownership";

    // Owner writes in place: b sees it.
    Set(&a, 0, 11);
    EXPECT_EQ(Get(&b, 0), 11.0);

    // Non-owner write: b gets a private copy, a is untouched.
    Set(&b, 0, 1);
    EXPECT_NE(b.arr, a.arr);
    EXPECT_EQ(b.arr->owner, &b);
    EXPECT_EQ(Get(&a, 0), 11.0);
    EXPECT_EQ(Get(&b, 0), 1.0);
    // b's write gave up its share of the record, so a is the single holder again.
    EXPECT_EQ(a.arr->refCount, 1);

    // And afterwards a's writes no longer reach b.
    Set(&a, 0, 2);
    EXPECT_EQ(Get(&b, 0), 1.0);
    Value_Free(&a);
    Value_Free(&b);
}

TEST_F(ValueTest, OwnerlessArrayIsAdoptedByNextReaderOrWriter) {
    VMValue a = {}, b = {}, c = {};
    Set(&a, 0, 5);
    VMArray* record = a.arr;
    Array_SetElement(&b, &a, ARRAY_WHOLE_VALUE);
    Array_SetElement(&c, &a, ARRAY_WHOLE_VALUE);
    // Freeing the owner while others still hold the record clears the owner field and does not
    // pass it on; b and c remain as the two holders.
    Value_Free(&a);
    EXPECT_EQ(record->owner, nullptr);
    EXPECT_EQ(record->refCount, 2);

    EXPECT_EQ(Get(&b, 0), 5.0);
    EXPECT_EQ(record->owner, &b) << "a read adopts";
    // The read just above made b the owner, so this write goes in place and c, which still shares
    // the record, sees 6. Without that read, the write would have met an ownerless record with two
    // holders.
    Set(&b, 0, 6);
    EXPECT_EQ(b.arr, record) << "the adopter writes in place";
    EXPECT_EQ(Get(&c, 0), 6.0);
    // Leaves c as the single holder of a record that has no owner again.
    Value_Free(&b);

    // Sole holder without owner: a write adopts instead of copying.
    Set(&c, 1, 7);
    EXPECT_EQ(c.arr, record);
    EXPECT_EQ(record->owner, &c);
    Value_Free(&c);
}

TEST_F(ValueTest, WholeAssignmentOfAnOwnerlessArrayGivesItToTheSource) {
    VMValue a = {}, b = {}, c = {};
    Set(&a, 0, 1);
    Array_SetElement(&b, &a, ARRAY_WHOLE_VALUE);
    Value_Free(&a);
    // b holds an ownerless array here. Assigning it on makes b the owner and not the new holder c,
    // so a later write through c would copy.
    Array_SetElement(&c, &b, ARRAY_WHOLE_VALUE);
    EXPECT_EQ(c.arr->owner, &b);
    Value_Free(&b);
    Value_Free(&c);
}

TEST_F(ValueTest, WritesOfValuesThatLiveInsideTheTarget) {
    VMValue a = {};
    VMValue s = Str("cell text");
    Array_SetElement(&a, &s, 0);
    Value_Free(&s);
    // The source cell moves when row 0 grows; the write must not read freed memory.
    Array_SetElement(&a, &a.arr->rows[0].cells[0], 5000);
    EXPECT_STREQ(a.arr->rows[0].cells[5000].str, "cell text");
    // Whole assignment from one's own cell, and of a value to itself.
    Array_SetElement(&a, &a, ARRAY_WHOLE_VALUE);
    EXPECT_EQ(Value_Kind(&a), VALUE_ARRAY);
    // Releasing the array also releases the cell being assigned, so the text must be secured
    // before the old value goes.
    Array_SetElement(&a, &a.arr->rows[0].cells[0], ARRAY_WHOLE_VALUE);
    ASSERT_EQ(Value_Kind(&a), VALUE_STRING);
    EXPECT_STREQ(a.str, "cell text");
    Value_Free(&a);
}

TEST_F(ValueTest, WriteOverAScalarOrTextMakesAnArray) {
    VMValue v = Str("text");
    Set(&v, 1, 3);
    ASSERT_EQ(Value_Kind(&v), VALUE_ARRAY);
    EXPECT_EQ(Get(&v, 1), 3.0);
    Value_Free(&v);
}

TEST_F(ValueTest, IndexingANonArrayIsAnErrorThatYieldsTheWholeValue) {
    VMValue five = Real(5);
    VMValue out = {};
    // Takes the quiet path first: the error then only raises CodeErrorFlag, and the read still
    // succeeds and hands back the whole value.
    SuppressErrorOutput = 1;
    CodeErrorFlag = 0;
    EXPECT_TRUE(Array_GetElement(&out, &five, 3));
    EXPECT_EQ(CodeErrorFlag, 1);
    EXPECT_EQ(out.real, 5.0);
    SuppressErrorOutput = 0;
    CodeErrorFlag = 0;

    std::string shown;
    int exitCode = -1;
    // Thrown from the exit hook to get control back to the test, as code that ends the process
    // does not expect the call to return.
    struct Exited {};
    Shim_SetErrorDialogHook([&](const std::string& text, bool) {
        shown = text;
        return 1;
    });
    Shim_SetExitProcessHook([&](int code) {
        exitCode = code;
        throw Exited{};
    });
    // Cleared before the loud error and again after it, so that neither an earlier quit in
    // progress nor this one affects what follows. The hooks are removed for the same reason; they
    // refer to locals of this test.
    ErrorQuitting = 0;
    EXPECT_THROW(Array_GetElement(&out, &five, 3), Exited);
    ErrorQuitting = 0;
    Shim_SetErrorDialogHook(nullptr);
    Shim_SetExitProcessHook(nullptr);
    EXPECT_NE(shown.find("trying to index variable that is not an array"), std::string::npos) << shown;
    EXPECT_EQ(exitCode, -1) << "an error that ends the process never reads as a normal end";
}

TEST_F(ValueTest, LongNestedChainFreesWithoutRecursion) {
    VMValue chain = {};
    // Each round puts the chain so far into cell 0 of a new array and drops the variable's own
    // share, so the cell is its last holder. The plain struct assignment then hands the wrapper's
    // reference over without counting it. Freeing the outermost array releases 200000 levels,
    // which would exhaust the stack if each took a nested call.
    for (int n = 0; n < 200000; ++n) {
        VMValue wrapper = {};
        Array_SetElement(&wrapper, &chain, 0);
        Value_Free(&chain);
        chain = wrapper;
    }
    Value_Free(&chain);
}

// --- equality ---------------------------------------------------------------

TEST_F(ValueTest, EqualityTable) {
    VMValue nullText = {};
    nullText.kind = VALUE_STRING;
    VMValue undefined = {};
    undefined.kind = VALUE_UNDEFINED;
    VMValue marked = Real(0.5);
    marked.kind |= VALUE_MARK_LIST;
    struct Case {
        VMValue a, b;
        bool equal;
    };
    // The first two rows bracket the default epsilon: a difference of 0.000009 counts as equal and
    // 0.00002 does not. Values of different kinds are unequal even when their numbers agree, as
    // with the 32-bit 1 and the real 1.
    Case cases[] = {
        {Real(0.5), Real(0.500009), true},
        {Real(0.5), Real(0.50002), false},
        {Real(NAN), Real(NAN), false},
        {Real(INFINITY), Real(INFINITY), true},  // though infinity minus infinity is no number
        {Real(-INFINITY), Real(-INFINITY), true},
        {Real(INFINITY), Real(-INFINITY), false},
        {Real(0.5), marked, true},  // marks do not change the kind
        {Str("ab"), Str("ab"), true},
        {Str("ab"), Str("abc"), false},
        {Str(""), nullText, false},
        {nullText, nullText, true},
        {Int64(int64_t{1} << 40), Int64((int64_t{1} << 40) + 1), false},
        {Int64(-3), Int64(-3), true},
        {Int32(4), Int32(4), true},
        {Int32(1), Real(1), false},
        {undefined, undefined, true},
    };
    for (Case& c : cases) {
        EXPECT_EQ(Value_Equal(&c.a, &c.b), c.equal) << Text(&c.a) << " vs " << Text(&c.b);
        Value_Free(&c.a);
        Value_Free(&c.b);
    }
    VMValue a = {};
    Set(&a, 0, 1);
    EXPECT_FALSE(Value_Equal(&a, &a)) << "an array is not equal even to itself";
    Value_Free(&a);
}

TEST_F(ValueTest, EqualityFollowsTheEpsilon) {
    // The epsilon is global to all comparisons, so it is put back before the last check, which
    // also shows that the difference of 0.05 was accepted only because of the wider setting.
    double saved = CompareEpsilon;
    CompareEpsilon = 0.1;
    VMValue a = Real(1.0), b = Real(1.05);
    EXPECT_TRUE(Value_Equal(&a, &b));
    CompareEpsilon = saved;
    EXPECT_FALSE(Value_Equal(&a, &b));
}

// At an epsilon of 0 a real still equals itself (and -0 equals 0); only
// different reals are unequal.
TEST_F(ValueTest, AtEpsilonZeroARealStillEqualsItself) {
    const double saved = CompareEpsilon;
    CompareEpsilon = 0;
    // The row with 3.0000000000000004 holds the next double after 3, the smallest difference that
    // can be told apart there.
    const struct {
        double a, b;
        bool equal;
    } rows[] = {{3, 3, true}, {-0.0, 0.0, true}, {1e300, 1e300, true}, {INFINITY, INFINITY, true},
                {3, 3.0000000000000004, false},
                {1, 1.000001, false}, {std::nan(""), std::nan(""), false}};
    for (const auto& r : rows) {
        VMValue a = Real(r.a), b = Real(r.b);
        EXPECT_EQ(Value_Equal(&a, &b), r.equal) << r.a << " vs " << r.b;
    }
    CompareEpsilon = saved;
}

// --- text forms -------------------------------------------------------------

TEST_F(ValueTest, TextFormTable) {
    VMValue nullText = {};
    nullText.kind = VALUE_STRING;
    VMValue undefined = {};
    undefined.kind = VALUE_UNDEFINED;
    // An array kind with a null record prints like an array without cells, so the writer must not
    // follow the pointer.
    VMValue noRecord = {};
    noRecord.kind = VALUE_ARRAY;
    struct Case {
        VMValue v;
        const char* text;
    };
    // Whole reals print without decimals, even at 1e15, and others are rounded to two places, so
    // -0.126 becomes -0.13.
    Case cases[] = {
        {Real(3.0), "3"},
        {Real(2.5), "2.50"},
        {Real(-0.126), "-0.13"},
        {Real(1e15), "1000000000000000"},
        {Real(NAN), "NaN"},
        {Str("héllo"), "héllo"},
        {nullText, ""},
        {Int64(-5000000000), "-5000000000"},
        {Int32(-7), "-7"},
        {undefined, "undefined"},
        {noRecord, "{  }"},
    };
    for (Case& c : cases) {
        EXPECT_EQ(Text(&c.v), c.text);
        Value_Free(&c.v);
    }
}

// Whole numbers are written without the formatter; the digits must be the
// ones "%lld" gives, at the edges of the 64-bit range as well.
TEST_F(ValueTest, WholeNumberTextsMatchTheIntegerFormat) {
    auto RealText = [](double d) {
        VMValue v = Real(d);
        return Text(&v);
    };
    // The expected text is made from the double and not from the literal: 9007199254740993 has no
    // double of its own and becomes ...992. The last two are the largest double below 2^63 and
    // -2^63 itself, the outermost values that still fit the integer form.
    const double reals[] = {0.0, -0.0, 1, -1, 9, 10, -10, 99, 100, 199999, 1e15, -1e15, 9007199254740993.0,
                            -9007199254740992.0, 1e18, 9223372036854774784.0, -9223372036854775808.0};
    for (double d : reals) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%lld", static_cast<long long>(d));
        EXPECT_EQ(RealText(d), expected) << d;
    }
    // INT64_MIN has no positive counterpart in 64 bits, so digits cannot be produced by simply
    // negating it first.
    const int64_t ints[] = {0, -1, 7, INT64_MAX, INT64_MIN, INT64_MIN + 1, 1000000000000000000};
    for (int64_t i : ints) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%lld", static_cast<long long>(i));
        VMValue v = Int64(i);
        EXPECT_EQ(Text(&v), expected) << i;
    }
    // Past the 64-bit range, fractions, NaN and infinities keep their own forms.
    char huge[64];
    // 2^63 is one past the largest 64-bit integer, so it must take the formatter's path and not be
    // converted. The negative value below is the next double under -2^63.
    std::snprintf(huge, sizeof huge, "%.2f", 9223372036854775808.0);
    EXPECT_EQ(RealText(9223372036854775808.0), huge);
    char neg[64];
    std::snprintf(neg, sizeof neg, "%.2f", -9223372036854777856.0);
    EXPECT_EQ(RealText(-9223372036854777856.0), neg);
    EXPECT_EQ(RealText(-0.5), "-0.50");
    EXPECT_EQ(RealText(NAN), "NaN");
    char inf[16];
    std::snprintf(inf, sizeof inf, "%.2f", INFINITY);
    EXPECT_EQ(RealText(INFINITY), inf);
}

TEST_F(ValueTest, ArrayTextHasNoSeparatorBetweenRows) {
    VMValue a = {};
    Set(&a, Idx(0, 0), 1);
    Set(&a, Idx(0, 1), 2);
    Set(&a, Idx(1, 0), 3);
    Set(&a, Idx(1, 1), 4);
    // The 2 that ends row 0 is followed directly by the 3 that starts row 1.
    EXPECT_EQ(Text(&a), "{ 1,23,4 }");
    VMValue nested = {};
    VMValue s = Str("x");
    Array_SetElement(&nested, &s, 0);
    Array_SetElement(&nested, &a, 1);
    EXPECT_EQ(Text(&nested), "{ x,{ 1,23,4 } }");
    Value_Free(&s);
    Value_Free(&nested);
    Value_Free(&a);
}

TEST_F(ValueTest, AppendGrowsTheCallersBufferAndKeepsEarlierText) {
    // Four bytes hold "abc" and its terminator with nothing to spare, so the second append has to
    // replace the buffer and move the cursor with it. The result needs 13 bytes: 12 characters and
    // the terminator.
    int capacity = 4;
    // Allocated from the tracked manager because the append may release this block when it grows.
    char* buffer = static_cast<char*>(MEM_ALLOC(4));
    char* cursor = buffer;
    VMValue a = Str("abc"), b = Str("defghijkl");
    Value_AppendText(&cursor, &buffer, &capacity, &a);
    Value_AppendText(&cursor, &buffer, &capacity, &b);
    EXPECT_STREQ(buffer, "abcdefghijkl");
    EXPECT_EQ(cursor - buffer, 12);
    EXPECT_GE(capacity, 13);
    // The capacity reported back may not exceed the real block, or a later append would trust room
    // that is not there.
    EXPECT_LE(capacity, MemoryManager::GetSize(buffer));
    MemoryManager::Free(buffer);
    Value_Free(&a);
    Value_Free(&b);
}

TEST_F(ValueTest, AnArrayThatHoldsItselfHasAFiniteText) {
    VMValue a = {};
    Set(&a, 0, 1);
    Array_SetElement(&a, &a, 1);  // a[1] = a: the owner writes in place
    EXPECT_EQ(Text(&a), "{ 1,{ ... } }");
    EXPECT_EQ(Dump(&a), "{ { 1 ,{ ... }},   }");
    Set(&a, 1, 0);  // break the cycle so the record can be freed
    Value_Free(&a);
}

TEST_F(ValueTest, DumpForms) {
    VMValue undefined = {};
    undefined.kind = VALUE_UNDEFINED;
    struct Case {
        VMValue v;
        const char* text;
    };
    // The dump differs from the text form in two ways seen here: fractions get six decimals
    // instead of two, and texts are quoted.
    Case cases[] = {
        {Real(3.0), "3"},
        {Real(-2.0), "-2"},
        {Real(2.5), "2.500000"},
        {Real(1e10), "10000000000"},
        {Str("ab"), "\"ab\""},
        {Int64(1) , "1"},
        {Int32(-7), "-7"},
        {undefined, "undefined"},
    };
    for (Case& c : cases) {
        EXPECT_EQ(Dump(&c.v), c.text);
        Value_Free(&c.v);
    }
    VMValue a = {};
    Set(&a, Idx(0, 0), 1);
    Set(&a, Idx(0, 1), 2);
    Set(&a, Idx(1, 0), 3);
    EXPECT_EQ(Dump(&a), "{ { 1 ,2},  { 3},   }");
    Value_Free(&a);
}

TEST_F(ValueTest, DumpElidesBeyondThirtyRowsAndCells) {
    VMValue a = {};
    // Index 30 is the 31st cell, one more than the dump shows, and the write at row 30 does the
    // same for rows.
    Set(&a, Idx(0, 30), 1);  // row 0: 31 cells
    Set(&a, Idx(30, 0), 2);  // 31 rows
    std::string text = Dump(&a);
    // Builds the expected first row: one leading 0, 29 more with separators, and then the mark for
    // the cell left out.
    std::string row0 = "{ 0";
    for (int c = 1; c < 30; ++c) row0 += " ,0";
    row0 += " ... },  ";
    EXPECT_EQ(text.substr(0, 2 + row0.size()), "{ " + row0);
    // Checks only the last seven characters, where the mark for the omitted row must stand before
    // the closing brace.
    EXPECT_EQ(text.substr(text.size() - 7), " ...  }");
    Value_Free(&a);
}

}  // namespace
