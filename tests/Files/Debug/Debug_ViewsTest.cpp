// What the debugger reads and changes of the running game: value encodings,
// data-structure windows and setters, the breakpoint table, the instance
// view's physics block, the update body outside code, and address tokens.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Code/VM.h"
#include "Files/Debug/DebugWireReader.h"
#include "Files/Debug/PlacedStructure.h"
#include "Files/Debug/Debug_Views.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Support/DS_Common.h"
#include "Files/Support/DS_Grid.h"
#include "Files/Support/DS_List.h"
#include "Files/Support/DS_Map.h"
#include "Files/Support/DS_Priority.h"
#include "Files/Support/DS_Queue.h"
#include "Files/Support/DS_Stack.h"
#include "support/ConsoleCapture.h"

namespace {

using debugtest::Golden;
using debugtest::Placed;
using debugtest::Reader;
using debugtest::ReplyBuffer;

// The zeroed kind is 0, which is VALUE_REAL, so setting the number is enough.
VMValue Real(double d) {
    VMValue v{};
    v.real = d;
    return v;
}
// The string belongs to the value, so a test that makes one calls Value_Free on it, also after
// handing it to a structure, which keeps a copy.
VMValue Text(const char* s) {
    VMValue v{};
    Value_SetString(&v, s);
    return v;
}

// Entry i holds the number i, so a value read back tells which position it came from.
CDS_List* ListOf(int n) {
    auto* list = new CDS_List();
    for (int i = 0; i < n; ++i) {
        VMValue v = Real(i);
        list->Add(&v);
    }
    return list;
}

std::vector<uint8_t> Write(void (*writer)(IBuffer*, int32_t, int32_t), int32_t index, int32_t start) {
    ReplyBuffer out;
    writer(&out.buffer, index, start);
    return out.Bytes();
}

// ---------------------------------------------------------------------------

TEST(DebugValues, EachKindSendsItsKindWordAndPayload) {
    Golden real, text, null, i64, i32, undef, marked;
    // 0x4004 is exponent 0x400, a factor of 2, and fraction .25, so 1.25 * 2 = 2.5.
    real.U32(0).U64(0x4004000000000000);  // 2.5
    text.U32(1).Str("hi");
    null.U32(1).Str("<null>");
    i64.U32(3).U64(0x123456789A);
    i32.U32(4).U32(0xFFFFFFF9);
    undef.U32(5);
    // 3 is 1.5 * 2, hence 0x4008. A real's kind is 0, so with the flag set the word is the flag
    // itself.
    marked.U32(VALUE_MARK_MAP).U64(0x4008000000000000);  // a map handle 3 keeps its flag
    VMValue v2 = Real(2.5), vt = Text("hi"), vn{}, v64{}, v32{}, vu{}, vm = Real(3);
    // The zeroed string pointer stays null, which is sent as the word null in angle brackets.
    vn.kind = VALUE_STRING;
    v64.kind = VALUE_INT64, v64.v64 = 0x123456789A;
    v32.kind = VALUE_INT32, v32.v32 = -7;
    vu.kind = VALUE_UNDEFINED;
    vm.kind |= VALUE_MARK_MAP;
    const std::pair<VMValue*, Golden*> rows[] = {{&v2, &real}, {&vt, &text}, {&vn, &null}, {&v64, &i64},
                                                 {&v32, &i32}, {&vu, &undef}, {&vm, &marked}};
    for (const auto& [value, golden] : rows) {
        ReplyBuffer out;
        Debug_WriteValue(value, &out.buffer);
        EXPECT_EQ(out.Bytes(), golden->bytes) << "kind " << value->kind;
    }
    Value_Free(&vt);
}

TEST(DebugValues, AnArraySendsATokenThatResolvesOnlyWhileItLives) {
    // Tracking is global, so it is on before the first array is made and goes off again after the
    // last is freed.
    Debug_TrackArrays(true);
    VMValue a{};
    VMValue one = Real(1);
    Array_SetElement(&a, &one, 0);
    ASSERT_EQ(Value_Kind(&a), VALUE_ARRAY);
    ReplyBuffer out;
    Debug_WriteValue(&a, &out.buffer);
    Reader r(out.Bytes());
    EXPECT_EQ(r.U32(), VALUE_ARRAY);
    uint64_t token = r.U64();
    EXPECT_NE(token, 0u);
    EXPECT_NE(token, uint64_t(reinterpret_cast<uintptr_t>(a.arr))) << "never the record's address";
    EXPECT_EQ(Debug_ResolveArray(token), a.arr);
    EXPECT_EQ(Debug_ArrayAddress(a.arr), token) << "stable while it lives";
    Value_Free(&a);
    EXPECT_EQ(Debug_ResolveArray(token), nullptr) << "a freed array's token is dead";
    // A new array in the same memory gets a new token.
    VMValue b{};
    VMValue two = Real(2);
    Array_SetElement(&b, &two, 0);
    // If tokens were derived from the memory or reused, a debugger holding the old one would see b
    // in place of a.
    EXPECT_NE(Debug_ArrayAddress(b.arr), token);
    for (uint64_t bad : {uint64_t(0), uint64_t(12345678), ~uint64_t(0)}) EXPECT_EQ(Debug_ResolveArray(bad), nullptr);
    Value_Free(&b);
    Debug_TrackArrays(false);
}

// ---------------------------------------------------------------------------

TEST(DebugWindows, ASequenceSendsAtMostFiftyEntriesFromItsStart) {
    struct Row {
        int size, start, count, first;
    };
    // Start -1 asks for the whole: 30 entries are sent, 51 give none and leave the reader to ask
    // by position. From 40, 51 - 40 = 11 remain; from 0, 120 are cut to 50; a start at or past the
    // size gives none. The size is sent in each case.
    const Row rows[] = {{30, -1, 30, 0}, {51, -1, 0, 0}, {51, 40, 11, 40}, {51, 60, 0, 0},
                        {120, 0, 50, 0}, {120, 100, 20, 100}, {0, -1, 0, 0}, {51, 51, 0, 0}};
    for (const Row& row : rows) {
        Placed<CDS_List> list(DS_ListTable, ListOf(row.size));
        Reader r(Write(Debug_WriteList, list.index(), row.start));
        EXPECT_EQ(r.U32(), uint32_t(row.size));
        ASSERT_EQ(r.U32(), uint32_t(row.count)) << row.size << " from " << row.start;
        for (int i = 0; i < row.count; ++i) {
            EXPECT_EQ(r.U32(), VALUE_REAL);
            EXPECT_EQ(r.F64(), row.first + i);
        }
        EXPECT_EQ(r.Left(), 0u);
    }
}

TEST(DebugWindows, MissingStructuresSendAllOnes) {
    // An empty list sends size 0 and count 0, so all ones lets a reader tell a missing structure
    // from an empty one.
    const std::vector<uint8_t> missing = Golden{}.U32(0xFFFFFFFF).bytes;
    Placed<CDS_List> list(DS_ListTable, ListOf(1));
    for (auto writer : {Debug_WriteList, GetDSMap, Debug_WriteStack, Debug_WriteQueue, Debug_WritePriority,
                        Debug_WriteGrid})
        for (int32_t index : {-1, 1000, INT32_MIN}) EXPECT_EQ(Write(writer, index, 0), missing);
    // A freed slot below the table's count.
    int32_t freed = list.index();
    Placed<CDS_List> other(DS_ListTable, ListOf(1));
    CDS_List* held = DS_ListTable.slots[freed];
    DS_ListTable.slots[freed] = nullptr;
    EXPECT_EQ(Write(Debug_WriteList, freed, 0), missing);
    // Put back before list goes out of scope, as its Placed still refers to this slot.
    DS_ListTable.slots[freed] = held;
}

TEST(DebugWindows, StackCountsFromTheTopAndQueueFromTheHead) {
    auto* stack = new CDS_Stack();
    auto* queue = new CDS_Queue();
    for (double d : {1.0, 2.0, 3.0}) {
        VMValue v = Real(d);
        stack->Push(&v);
        queue->Enqueue(&v);
    }
    queue->Dequeue();  // head moves past 1
    Placed<CDS_Stack> s(DS_StackTable, stack);
    Placed<CDS_Queue> q(DS_QueueTable, queue);
    Reader rs(Write(Debug_WriteStack, s.index(), 0));
    EXPECT_EQ(rs.U32(), 3u);
    ASSERT_EQ(rs.U32(), 3u);
    for (double d : {3.0, 2.0, 1.0}) {
        rs.U32();
        EXPECT_EQ(rs.F64(), d);
    }
    // Position 1 is counted from the moved head: 2 and 3 are left, so the reply holds a total of 2
    // and the single entry 3.
    Reader rq(Write(Debug_WriteQueue, q.index(), 1));
    EXPECT_EQ(rq.U32(), 2u);
    ASSERT_EQ(rq.U32(), 1u);
    rq.U32();
    EXPECT_EQ(rq.F64(), 3.0);
}

TEST(DebugWindows, PrioritySendsEachValueWithItsPriority) {
    auto* pq = new CDS_Priority();
    VMValue a = Text("a"), pa = Real(7), b = Real(4), pb = Real(-1);
    pq->Add(&a, &pa);
    pq->Add(&b, &pb);
    Placed<CDS_Priority> p(DS_PriorityTable, pq);
    Reader r(Write(Debug_WritePriority, p.index(), -1));
    EXPECT_EQ(r.U32(), 2u);
    ASSERT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), VALUE_STRING);
    EXPECT_EQ(r.String(), "a");
    // A priority is a bare double without a kind word. Entries come in the order added, 7 before
    // -1, not sorted.
    EXPECT_EQ(r.F64(), 7.0);
    EXPECT_EQ(r.U32(), VALUE_REAL);
    EXPECT_EQ(r.F64(), 4.0);
    EXPECT_EQ(r.F64(), -1.0);
    Value_Free(&a);
}

TEST(DebugWindows, MapSendsKeyValuePairsInIterationOrder) {
    auto* map = new CDS_Map();
    for (int i = 0; i < 60; ++i) {
        VMValue k = Real(i), v = Real(i * 10);
        map->Add(&k, &v);
    }
    // The hash decides the order, so the expected one is taken from the same iterator rather than
    // assumed to be 0 to 59.
    std::vector<double> order;
    CHashIterator<DSMapEntry> it;
    // Only read here: the iterator walks a table the map keeps const.
    for (DSMapEntry* e = const_cast<CHash<DSMapEntry>*>(map->GetHash())->Begin(it); e; e = it.Next())
        order.push_back(e->key.real);
    Placed<CDS_Map> m(DS_MapTable, map);
    Reader r(Write(GetDSMap, m.index(), 55));
    EXPECT_EQ(r.U32(), 60u);
    ASSERT_EQ(r.U32(), 5u);
    for (int i = 55; i < 60; ++i) {
        r.U32();
        EXPECT_EQ(r.F64(), order[size_t(i)]);
        r.U32();
        EXPECT_EQ(r.F64(), order[size_t(i)] * 10);
    }
    EXPECT_EQ(r.Left(), 0u);
}

TEST(DebugWindows, GridSendsAWholeSmallGridOrOneColumn) {
    struct Row {
        int width, height, start, columns, first;
    };
    // A negative start asks for the whole grid: 20 x 20 = 400 cells are sent, 21 x 20 = 420 are
    // not, and -7 acts like -1. In the 21-wide grid start 5 names a single column, and 21 or 900
    // gives none. Width and height are sent regardless.
    const Row rows[] = {{20, 20, -1, 20, 0}, {21, 20, -1, 0, 0}, {21, 20, 5, 1, 5},
                        {21, 20, 21, 0, 0}, {21, 20, 900, 0, 0}, {3, 2, -7, 3, 0}};
    for (const Row& row : rows) {
        auto* grid = new CDS_Grid(row.width, row.height);
        for (int x = 0; x < row.width; ++x)
            for (int y = 0; y < row.height; ++y) {
                // Column and row can be read off the value: cell 5, 3 holds 503.
                VMValue v = Real(x * 100 + y);
                grid->CellOperation(0, DS_OP_SET, x, y, &v);
            }
        Placed<CDS_Grid> g(DS_GridTable, grid);
        Reader r(Write(Debug_WriteGrid, g.index(), row.start));
        EXPECT_EQ(r.U32(), uint32_t(row.width));
        EXPECT_EQ(r.U32(), uint32_t(row.height));
        ASSERT_EQ(r.U32(), uint32_t(row.columns)) << row.width << "x" << row.height << " from " << row.start;
        for (int x = row.first; x < row.first + row.columns; ++x)
            for (int y = 0; y < row.height; ++y) {
                r.U32();
                ASSERT_EQ(r.F64(), x * 100 + y);
            }
        EXPECT_EQ(r.Left(), 0u);
    }
}

// ---------------------------------------------------------------------------

TEST(DebugSetters, StoreOnlyAtExistingPositionsAndReleaseTheOldValue) {
    auto* list = ListOf(3);
    auto* stack = new CDS_Stack();
    auto* queue = new CDS_Queue();
    auto* pq = new CDS_Priority();
    auto* map = new CDS_Map();
    for (double d : {1.0, 2.0, 3.0}) {
        VMValue old = Text("old");  // every entry holds a text that the setter must free
        VMValue key = Real(d);
        stack->Push(&old);
        queue->Enqueue(&old);
        pq->Add(&old, &key);
        map->Add(&key, &old);
        list->Set(int(d) - 1, &old);
        Value_Free(&old);
    }
    // Leaves two entries, so position 1 is the last valid one and 2 is refused.
    queue->Dequeue();
    Placed<CDS_List> l(DS_ListTable, list);
    Placed<CDS_Stack> s(DS_StackTable, stack);
    Placed<CDS_Queue> q(DS_QueueTable, queue);
    Placed<CDS_Priority> p(DS_PriorityTable, pq);
    Placed<CDS_Map> m(DS_MapTable, map);
    Placed<CDS_Grid> g(DS_GridTable, new CDS_Grid(4, 2));
    VMValue value = Text("new");
    struct Row {
        int kind, index, position, y;
        bool stored;
    };
    // Each kind gets a valid position and the one just past its end. For a grid, position is x and
    // y is its own field: 4 x 2 takes 3, 1 and refuses x = 4, y = 2 and y = -1. 9 is no structure
    // kind.
    const Row rows[] = {
        {DEBUG_DS_LIST, l.index(), 2, 0, true},      {DEBUG_DS_LIST, l.index(), 3, 0, false},
        {DEBUG_DS_LIST, l.index(), -1, 0, false},    {DEBUG_DS_LIST, 999, 0, 0, false},
        {DEBUG_DS_STACK, s.index(), 0, 0, true},     {DEBUG_DS_STACK, s.index(), 3, 0, false},
        {DEBUG_DS_QUEUE, q.index(), 1, 0, true},     {DEBUG_DS_QUEUE, q.index(), 2, 0, false},
        {DEBUG_DS_PRIORITY, p.index(), 2, 0, true},  {DEBUG_DS_PRIORITY, p.index(), 3, 0, false},
        {DEBUG_DS_MAP, m.index(), 1, 0, true},       {DEBUG_DS_MAP, m.index(), 3, 0, false},
        {DEBUG_DS_GRID, g.index(), 3, 1, true},      {DEBUG_DS_GRID, g.index(), 4, 0, false},
        {DEBUG_DS_GRID, g.index(), 0, 2, false},     {DEBUG_DS_GRID, g.index(), 0, -1, false},
        {9, 0, 0, 0, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Debug_SetDataStructureValue(row.kind, row.index, row.position, row.y, &value), row.stored)
            << "kind " << row.kind << " position " << row.position << "," << row.y;
    // Freed before the checks below, so the structures cannot be leaning on the caller's string
    // when they are read.
    Value_Free(&value);
    // The stored copies are the structures' own.
    EXPECT_STREQ(list->Get(2)->str, "new");
    EXPECT_STREQ(stack->Top()->str, "new");
    EXPECT_STREQ(queue->Tail()->str, "new");
    EXPECT_STREQ(pq->GetValues()[2].str, "new");
    EXPECT_EQ(pq->GetPriorities()[2].real, 3.0) << "its priority kept";
    EXPECT_STREQ(g.get()->Get(3, 1)->str, "new");
    // Map position 1 is the second entry in iteration order, so one Next after Begin reaches it.
    CHashIterator<DSMapEntry> it;
    DSMapEntry* e = const_cast<CHash<DSMapEntry>*>(map->GetHash())->Begin(it);
    e = it.Next();
    EXPECT_STREQ(e->value.str, "new");
    EXPECT_EQ(Value_Kind(&e->key), VALUE_REAL) << "its key kept";
}

// ---------------------------------------------------------------------------

class DebugBreakpoints : public ::testing::Test {
protected:
    // The breakpoint table is global and holds addresses into m_code. It is emptied here for a
    // known start, and in TearDown before m_code goes away with the fixture.
    void SetUp() override {
        VM_ClearAllBreakpoints();
        // Distinct words, so one put back in the wrong place shows in the comparison.
        for (uint32_t i = 0; i < kWords; ++i) m_code[i] = 0x1000 + i;
    }
    void TearDown() override { VM_ClearAllBreakpoints(); }
    int Used() const {
        int n = 0;
        for (const VMBreakpoint& b : VMBreakpoints) n += b.address != nullptr;
        return n;
    }
    // More words than the table has room for, so the limit can be reached.
    static constexpr uint32_t kWords = 300;
    uint32_t m_code[kWords];
};

TEST_F(DebugBreakpoints, TwoHundredFiftyFiveDistinctAddressesFitAndDuplicatesAreOne) {
    VM_AddBreakpoint(&m_code[0]);
    VM_AddBreakpoint(&m_code[0]);
    EXPECT_EQ(Used(), 1);
    // With word 0 this offers 260 distinct addresses; words 0 to 254 fill slots 0 to 254 and the
    // last five are dropped.
    for (uint32_t i = 1; i < 260; ++i) VM_AddBreakpoint(&m_code[i]);
    EXPECT_EQ(Used(), 255);
    EXPECT_EQ(VMBreakpoints[255].address, nullptr) << "the last slot never takes one";
    VM_ClearBreakpoint(&m_code[7]);
    VM_ClearBreakpoint(&m_code[299]);  // not held: nothing changes
    EXPECT_EQ(Used(), 254);
    // Word 256 was refused earlier; it fits now, in slot 7, which word 7 left.
    VM_AddBreakpoint(&m_code[256]);
    EXPECT_EQ(VMBreakpoints[7].address, &m_code[256]) << "the first free slot is reused";
    VM_ClearAllBreakpoints();
    EXPECT_EQ(Used(), 0);
}

TEST_F(DebugBreakpoints, ApplyAndRemoveLeaveTheCodeAsCompiled) {
    uint32_t before[kWords];
    std::memcpy(before, m_code, sizeof before);
    for (uint32_t i : {3u, 4u, 100u}) VM_AddBreakpoint(&m_code[i]);
    VM_ApplyBreakpoints();
    for (uint32_t i : {3u, 4u, 100u}) EXPECT_EQ(m_code[i], VM_WORD_BREAKPOINT);
    EXPECT_EQ(m_code[5], before[5]);
    VM_RemoveBreakpoints();
    EXPECT_EQ(std::memcmp(before, m_code, sizeof before), 0);
    // A breakpoint cleared while lifted is not planted again.
    VM_ClearBreakpoint(&m_code[4]);
    VM_ApplyBreakpoints();
    EXPECT_EQ(m_code[4], before[4]);
    VM_RemoveBreakpoints();
    EXPECT_EQ(std::memcmp(before, m_code, sizeof before), 0);
}

TEST_F(DebugBreakpoints, AClearWhilePlantedPutsTheCompiledWordBack) {
    uint32_t before[kWords];
    std::memcpy(before, m_code, sizeof before);
    VM_AddBreakpoint(&m_code[9]);
    VM_AddBreakpoint(&m_code[10]);
    VM_ApplyBreakpoints();
    VM_ClearBreakpoint(&m_code[9]);  // as the dialog poll thread may, words planted
    EXPECT_EQ(m_code[9], before[9]);
    // Word 9 has left the table by now, so this restores word 10 alone.
    VM_RemoveBreakpoints();
    EXPECT_EQ(std::memcmp(before, m_code, sizeof before), 0);
}

// ---------------------------------------------------------------------------

TEST(DebugTokens, CodeTokensResolveOnlyToAlignedWordsOfLivePackageCode) {
    // No package code is loaded in this program: every code token is dead.
    for (uint64_t token : {uint64_t(0), Debug_CodeAddress(0, 0), Debug_CodeAddress(5, 8), ~uint64_t(0),
                           uint64_t(0x12345678)})
        EXPECT_EQ(Debug_ResolveCodeAddress(token), nullptr) << std::hex << token;
    // The high half of a token is the index plus one and the low half the byte offset: index 2,
    // offset 12 gives 3 << 32 | 12. Index -1 thus leaves a high half of 0.
    EXPECT_EQ(Debug_CodeAddress(-1, 12), 12u) << "code without an index never names a package word";
    EXPECT_EQ(Debug_CodeAddress(2, 12) >> 32, 3u);
}

// ---------------------------------------------------------------------------

TEST(DebugInstance, WithoutPhysicsTheBlockIsSeventyTwoZeroBytes) {
    CInstance in;
    in.i_id = 100123;
    in.i_x = 5;
    in.i_timelinerunning = true;
    ReplyBuffer out;
    Debug_WriteInstance(&out.buffer, &in);
    Reader r(out.Bytes());
    EXPECT_EQ(r.U32(), 100123u);
    EXPECT_EQ(r.S32(), -1);
    EXPECT_EQ(r.F32(), 5.0f);
    // Three fields are read above, and 38 words of four bytes bring the position to 41 * 4 = 164,
    // where the physics block starts.
    r.Take(4 * 38);  // fields 4 to 41
    // The block is zeroed, not left out, so the timeline index follows at 164 + 72 = 236.
    EXPECT_EQ(r.Take(72), std::vector<uint8_t>(72, 0));
    EXPECT_EQ(r.S32(), -1);  // timeline index
    EXPECT_EQ(r.U32(), 1u);  // running
    r.Take(12);
    EXPECT_EQ(r.U32(), 0u);  // no variables
    EXPECT_EQ(r.Left(), 0u);
}

TEST(DebugUpdate, OutsideRunningCodeTheBodyStartsWithAllOnesAndEndsWithTheTexts) {
    ASSERT_EQ(CurrentContext, nullptr);
    ReplyBuffer out;
    Debug_WriteUpdateBody(&out.buffer, true, nullptr, nullptr);
    Reader r(out.Bytes());
    // All ones stands where the running code's address would be. The code position and ids that
    // follow an address are left out, so the globals count comes next.
    EXPECT_EQ(r.U64(), ~uint64_t(0));
    for (uint32_t n = r.U32(); n > 0; --n) r.U32(), r.Take(0);  // globals: none here
    EXPECT_EQ(r.String(), "");
    r.Take(24);
    EXPECT_EQ(r.U32(), 0u) << "no room, no instances";
    EXPECT_EQ(r.String(), "");
    EXPECT_EQ(r.Left(), 0u);
}

TEST(DebugUpdate, DataStructureCountsIncludeFreedSlots) {
    Placed<CDS_List> a(DS_ListTable, ListOf(0));
    Placed<CDS_List> b(DS_ListTable, ListOf(0));
    // The slot is emptied by hand while count stays as it was, then refilled at the end before a
    // goes out of scope.
    CDS_List* held = DS_ListTable.slots[a.index()];
    DS_ListTable.slots[a.index()] = nullptr;
    ReplyBuffer out;
    Debug_WriteDataStructureCounts(&out.buffer);
    Reader r(out.Bytes());
    EXPECT_EQ(r.U32(), uint32_t(DS_ListTable.count));
    // count reaches one past b's slot and is not the number of live lists, so a debugger may ask
    // for a freed index and gets all ones for it.
    EXPECT_EQ(uint32_t(DS_ListTable.count), uint32_t(b.index() + 1));
    DS_ListTable.slots[a.index()] = held;
}

TEST(DebugCallStack, WithoutAContextBothListsAreEmpty) {
    ReplyBuffer out;
    Debug_WriteCallStack(&out.buffer, nullptr);
    // The first zero counts the arguments, the second the callers.
    EXPECT_EQ(out.Bytes(), (Golden{}.U32(0).U32(0).bytes));
}

}  // namespace
